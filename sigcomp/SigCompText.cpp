/*
 * Copies pieces of NUL-terminated text into new blocks, whose ownership passes to the caller
 * through release().
 */
#include "sigcomp/SigCompText.h"

#include <algorithm>
#include <string_view>

#include "base/Log.h"
#include "base/Memory.h"
#include "sigcomp/SigCompTypes.h"

using vesk::MemoryCategory;

namespace {

constexpr size_t kMaxTokenLength = 127;
constexpr size_t kMaxLineLength = 511;

}  // namespace

// The NUL is tested apart because a view made from a literal ends before it.
bool isDlim(char c) { return c == '\0' || std::string_view(" :=;<>,").find(c) != std::string_view::npos; }

char* getToken(const char* text) {
  if (!text) return nullptr;
  const std::string_view rest = std::string_view(text).substr(0, kMaxTokenLength);
  // The 1 takes in the delimiter, so "a: b" gives "a: ". Without a delimiter the length is one too
  // many, and substr clips it.
  size_t length = std::find_if(rest.begin(), rest.end(), isDlim) - rest.begin() + 1;
  if (length < rest.size() && isDlim(rest[length])) ++length;
  return vesk::copyText(MemoryCategory::kSip, rest.substr(0, length)).release();
}

char* getLineCR(const char* text) {
  if (!text) return nullptr;
  const std::string_view rest = std::string_view(text).substr(0, kMaxLineLength);
  // Searching from index 1 passes over a leading CR; when none follows, substr takes all of
  // `rest`.
  return vesk::copyText(MemoryCategory::kSip, rest.substr(0, rest.find('\r', 1))).release();
}

uint16_t* strToH(const char* text, uint16_t* count) {
  if (!text || !count) return nullptr;
  *count = static_cast<uint16_t>(std::min<size_t>((std::string_view(text).size() + 1) / 2, UINT16_MAX));
  // At least one word, so that empty text gives a block with count 0.
  auto words = vesk::makeBlock<uint16_t>(MemoryCategory::kSip, std::max<size_t>(*count, 1));
  if (!words) {
    SIGCOMP_SERIOUS("strToH | Malloc Failed");
    return nullptr;
  }
  // The NUL is the low byte of an odd last character.
  for (size_t i = 0; i < *count; ++i) {
    // "abc" becomes 0x6162 and 0x6300.
    words[i] = vesk::sigcomp::makeWord(static_cast<uint8_t>(text[2 * i]), static_cast<uint8_t>(text[2 * i + 1]));
  }
  return words.release();
}
