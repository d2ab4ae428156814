/*
 * Computes SHA-1 piece by piece. SHA1Input collects bytes in the context's block and has
 * processBlock mix each full one into the hash; SHA1Result pads what is left and writes out the
 * hash. A context must pass through SHA1Reset before its first input.
 */
#include "sigcomp/Sha1.h"

#include <algorithm>
#include <bit>

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kLengthFieldSize = 8;

void processBlock(SHA1Context& context) {
  uint32_t words[16];
  for (size_t t = 0; t < 16; ++t) {
    const uint8_t* bytes = &context.block[4 * t];
    words[t] = uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  }

  auto [a, b, c, d, e] = context.hash;
#pragma GCC unroll 80
  for (size_t t = 0; t < 80; ++t) {
    uint32_t& word = words[t % 16];
    // Sixteen words serve as a ring for all 80: the indices are those of t-3, t-8 and t-14, and
    // `word` still holds t-16. At t = 16 they are 13, 8, 2 and 0.
    if (t >= 16) word = std::rotl(words[(t + 13) % 16] ^ words[(t + 8) % 16] ^ words[(t + 2) % 16] ^ word, 1);
    const uint32_t mixed = t < 20   ? ((b & c) | (~b & d)) + 0x5A827999
                           : t < 40 ? (b ^ c ^ d) + 0x6ED9EBA1
                           : t < 60 ? ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDC
                                    : (b ^ c ^ d) + 0xCA62C1D6;
    const uint32_t next = std::rotl(a, 5) + mixed + e + word;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = next;
  }
  auto& hash = context.hash;
  hash = {hash[0] + a, hash[1] + b, hash[2] + c, hash[3] + d, hash[4] + e};
}

}  // namespace

int SHA1Reset(SHA1Context* context) {
  if (!context) return 0;
  *context = {.hash = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}};
  return 1;
}

int SHA1Input(SHA1Context* context, const uint8_t* bytes, size_t length) {
  if (!context || !bytes || length == 0) return 0;
  for (size_t done = 0; done < length;) {
    // The total length also tells how full the block is, so a processed block needs no clearing.
    const size_t used = context->length % kBlockSize;
    const size_t count = std::min(length - done, kBlockSize - used);
    std::copy_n(bytes + done, count, context->block.begin() + used);
    done += count;
    context->length += count;
    if (used + count == kBlockSize) processBlock(*context);
  }
  return 1;
}

int SHA1Result(const SHA1Context* context, uint8_t* digest) {
  if (!context || !digest) return 0;

  uint8_t padding[kBlockSize + kLengthFieldSize] = {0x80};
  // From 1 to 64, so the 0x80 byte always fits in front of the length field. 3 bytes of input give
  // 53, and 56 give 64, which adds a second block.
  const size_t fill = kBlockSize - (context->length + kLengthFieldSize) % kBlockSize;
  for (size_t i = 0; i < kLengthFieldSize; ++i) {
    padding[fill + i] = static_cast<uint8_t>(context->length * 8 >> (56 - 8 * i));
  }
  // Padding a copy leaves the caller's context open for more input.
  SHA1Context padded = *context;
  SHA1Input(&padded, padding, fill + kLengthFieldSize);

  for (const uint32_t word : padded.hash) {
    for (int shift = 24; shift >= 0; shift -= 8) *digest++ = static_cast<uint8_t>(word >> shift);
  }
  return 1;
}

vesk::sigcomp::Sha1Digest vesk::sigcomp::sha1(std::initializer_list<std::span<const uint8_t>> pieces) {
  SHA1Context context;
  SHA1Reset(&context);
  // An empty piece makes SHA1Input return 0 and change nothing, so the result can be ignored.
  for (const auto piece : pieces) SHA1Input(&context, piece.data(), piece.size());
  Sha1Digest digest;
  SHA1Result(&context, digest.data());
  return digest;
}
