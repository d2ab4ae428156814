#pragma once

// SHA-1 (RFC 3174). Each function gives 1, or 0 for a null argument or an empty input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct SHA1Context {
  std::array<uint32_t, 5> hash;
  std::array<uint8_t, 64> block;
  uint64_t length;
};

int SHA1Reset(SHA1Context* context);
int SHA1Input(SHA1Context* context, const uint8_t* bytes, size_t length);
// Writes 20 bytes.
int SHA1Result(const SHA1Context* context, uint8_t* digest);

namespace vesk::sigcomp {

using Sha1Digest = std::array<uint8_t, 20>;

// The digest of the pieces, one after the other.
Sha1Digest sha1(std::initializer_list<std::span<const uint8_t>> pieces);

}  // namespace vesk::sigcomp
