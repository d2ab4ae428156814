/*
 * Computes MD5 digests over data that may arrive in pieces. Init sets the starting state, Update
 * counts the bits and collects the data in a 64-byte buffer, and each full buffer goes through
 * Transform, which mixes it into the state. Final pads the data, appends the bit count, writes the
 * digest and clears the context, so a context needs Init before it is used again. md5Hex runs this
 * whole sequence for a list of texts.
 */
#include "sip/inc/syntax/RzMd5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/BoundedCopy.h"
#include "base/Text.h"

namespace {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kDigestSize = 16;
constexpr std::size_t kLengthFieldSize = 8;

// RFC 1321, 3.4: the integer parts of 2^32 * |sin(i)|, and the rotations of each round.
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The word that a round's first step takes, and how far each further step moves on.
constexpr unsigned kFirstWord[4] = {0, 1, 5, 0};
// The step counts through all 64 steps, but 16 times a stride is a multiple of 16, so earlier
// rounds shift nothing: step 17 takes word (1 + 5 * 17) % 16 = 6.
constexpr unsigned kWordStride[4] = {1, 5, 3, 7};

std::uint32_t roundFunction(unsigned round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0:
      return (x & y) | (~x & z);
    case 1:
      return (x & z) | (y & ~z);
    case 2:
      return x ^ y ^ z;
    default:
      return y ^ (x | ~z);
  }
}

// Writes the lowest byte first, whatever the byte order of the machine: 0x67452301 becomes 01 23
// 45 67.
void storeLittleEndian(std::span<const std::uint32_t> words, unsigned char* bytes) {
  for (std::size_t i = 0; i < 4 * words.size(); ++i) bytes[i] = static_cast<unsigned char>(words[i / 4] >> i % 4 * 8);
}

void hashBuffer(RzMD5Context& context) {
  std::uint32_t words[kBlockSize / 4] = {};
  for (std::size_t i = 0; i < kBlockSize; ++i) words[i / 4] |= std::uint32_t{context.buffer[i]} << i % 4 * 8;
  rzMD5Transform(context.state, words);
}

// The low count word is enough, since 2^32 bits are a whole number of blocks. After 70 bytes it
// holds 560, which gives 6.
std::size_t bufferedBytes(const RzMD5Context& context) { return context.count[0] / 8 % kBlockSize; }

}  // namespace

void rzMD5Init(RzMD5Context* context) { *context = {{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, {}, {}}; }

void rzMD5Transform(unsigned int* state, const unsigned int* block) {
  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];
#pragma GCC unroll 64
  for (unsigned step = 0; step < 64; ++step) {
    const unsigned round = step / 16;
    const std::uint32_t word = block[(kFirstWord[round] + kWordStride[round] * step) % 16];
    const std::uint32_t sum = a + roundFunction(round, b, c, d) + word + kSines[step];
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, kRotations[round][step % 4]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void rzMD5Update(RzMD5Context* context, const unsigned char* data, unsigned int length) {
  // Read before the count changes, as it is derived from the count.
  std::size_t buffered = bufferedBytes(*context);
  const std::uint64_t bits = (std::uint64_t{context->count[1]} << 32 | context->count[0]) + std::uint64_t{length} * 8;
  context->count[0] = static_cast<std::uint32_t>(bits);
  context->count[1] = static_cast<std::uint32_t>(bits >> 32);

  for (std::span rest(data, length); !rest.empty();) {
    // With 60 bytes buffered, ten new ones split into 4, which complete the block and get it
    // hashed, and 6, which wait in the buffer.
    const std::size_t count = std::min(rest.size(), kBlockSize - buffered);
    std::memcpy(context->buffer + buffered, rest.data(), count);
    rest = rest.subspan(count);
    buffered = (buffered + count) % kBlockSize;
    if (buffered == 0) hashBuffer(*context);
  }
}

void rzMD5Final(unsigned char digest[16], RzMD5Context* context) {
  unsigned char lengthField[kLengthFieldSize];
  // Taken before the padding, because Update adds the padding to the count as well.
  storeLittleEndian(context->count, lengthField);

  // A one bit, then zeroes up to where the length field completes a block.
  static constexpr unsigned char kPadding[kBlockSize] = {0x80};
  // The padding is 1 to 64 bytes long: 3 buffered bytes need 53, 55 need 1, and 56 need 64, which
  // spills into another block.
  rzMD5Update(context, kPadding, kBlockSize - (bufferedBytes(*context) + kLengthFieldSize) % kBlockSize);
  rzMD5Update(context, lengthField, kLengthFieldSize);

  storeLittleEndian(context->state, digest);
  *context = {};
}

void rzMd5CvtHex(const unsigned char digest[16], unsigned char out[33]) {
  const std::string hex = vesk::encodeHex({digest, kDigestSize});
  // The 32 digits and their terminator fill the 33 bytes exactly.
  std::memcpy(out, hex.c_str(), hex.size() + 1);
}

std::string vesk::md5Hex(std::initializer_list<std::string_view> pieces) {
  RzMD5Context context;
  rzMD5Init(&context);
  // The pieces are hashed as one run with nothing between them, so any separator must be a piece
  // itself.
  for (const std::string_view piece : pieces) rzMD5Update(&context, asBytes(piece).data(), piece.size());
  unsigned char digest[kDigestSize];
  rzMD5Final(digest, &context);
  return encodeHex(digest);
}
