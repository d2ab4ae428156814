#pragma once

#include <cstdint>
#include <vector>

namespace vesk::sigcomp {

// Where the bytecode is loaded and starts.
inline constexpr uint16_t kBytecodeAddress = 320;

// The program that inflates our messages at the peer. It reads one block of fixed Huffman codes (RFC 1951) with the
// text of the RFC 3485 dictionary as history, has itself stored as a state, and asks for the first 6 bytes of that
// state's identifier as feedback.
std::vector<uint8_t> inflateBytecode();

}  // namespace vesk::sigcomp
