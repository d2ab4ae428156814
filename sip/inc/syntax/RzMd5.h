#pragma once

// MD5 (RFC 1321), which HTTP Digest authentication prescribes. For the library itself: libvesk.so does not export it.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct RzMD5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];   // bits hashed so far, low word first
  std::uint8_t buffer[64];  // the incomplete block
};

void rzMD5Init(RzMD5Context* context);
void rzMD5Update(RzMD5Context* context, const unsigned char* data, unsigned int length);
// Mixes one block of 16 words into the four words of the state.
void rzMD5Transform(unsigned int* state, const unsigned int* block);
// Writes the digest and wipes the context, which needs rzMD5Init before further use.
void rzMD5Final(unsigned char digest[16], RzMD5Context* context);
// 32 lower-case hexadecimal digits and a NUL.
void rzMd5CvtHex(const unsigned char digest[16], unsigned char out[33]);

namespace vesk {

// The digest of the pieces put together, in lower-case hexadecimal.
std::string md5Hex(std::initializer_list<std::string_view> pieces);

}  // namespace vesk
