/*
 * Encodes bytes as Base64 text and decodes such text, skipping characters outside the alphabet.
 * Encoding builds the whole text first and then copies it out within the caller's size. Decoding
 * counts the characters that matter, works out the number of bytes from them and the padding, and
 * then gathers bits until that many bytes are written.
 */
#include "sip/inc/syntax/OvBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/BoundedCopy.h"
#include "base/Text.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kSkipped = -1;

using DecodeTable = std::array<int, 256>;

constexpr DecodeTable decodeTable(std::string_view alphabet) {
  DecodeTable table{};
  table.fill(kSkipped);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  // The pad counts as six zero bits, not as skipped, so that it helps make up a multiple of four.
  table[kPad] = 0;
  return table;
}

int valueOf(char c) {
  static constexpr DecodeTable kTable = decodeTable(kAlphabet);
  return kTable[static_cast<unsigned char>(c)];
}

// The pad characters among the trailing characters that carry no set bit.
int countPadding(std::string_view text) {
  int pads = 0;
  for (std::size_t i = text.size() - 1; i > 0 && valueOf(text[i]) <= 0; --i) pads += text[i] == kPad;
  return pads;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t start = 0; start < bytes.size(); start += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - start);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) group = group << 8 | (i < count ? bytes[start + i] : 0);
    // A single byte 0x41 makes the group 0x410000, whose first two sextets are 16 and 16; with
    // count 1 the rest become pads, giving QQ==.
    for (std::size_t i = 0; i < 4; ++i) text += i <= count ? kAlphabet[group >> (18 - 6 * i) & 0x3f] : kPad;
  }
  return text;
}

}  // namespace

char* OvBase64::EncodeBase64(const char* in, int inLength, char* out, int outSize) {
  if (!out || outSize < 0 || inLength < 0 || (!in && inLength > 0)) return nullptr;
  const std::string text = encode(vesk::asBytes({in, static_cast<std::size_t>(inLength)}));
  return vesk::boundedCopy(out, outSize, text.c_str(), text.size() + 1) ? out : nullptr;
}

// No size is passed, so out needs room for three bytes per four significant characters; no
// terminator is written.
int OvBase64::DecodeBase64(const char* in, char* out) {
  const std::string_view text = vesk::viewOf(in);
  if (text.empty() || !out) return kMissingArgument;
  const auto significant = std::count_if(text.begin(), text.end(), [](char c) { return valueOf(c) != kSkipped; });
  if (significant % 4 != 0) return kBadLength;

  const int length = static_cast<int>(significant / 4 * 3) - countPadding(text);
  int written = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  // QQ== has length 3 - 2 = 1; after two characters bits is 1040 with 12 bits held, and 1040 >> 4
  // gives 65.
  for (std::size_t i = 0; written < length; ++i) {
    const int value = valueOf(text[i]);
    if (value == kSkipped) continue;
    bits = bits << 6 | value;
    bitCount += 6;
    if (bitCount < 8) continue;
    bitCount -= 8;
    out[written++] = static_cast<char>(bits >> bitCount);
  }
  return written;
}

void Base64DecodeInit(const char* alphabet, int* table) {
  if (!table) return;
  const DecodeTable entries = decodeTable(vesk::viewOf(alphabet));
  std::copy(entries.begin(), entries.end(), table);
}
