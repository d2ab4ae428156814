#pragma once

// What the parts of signalling compression (RFC 3320) share.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::sigcomp {

using Bytes = std::span<const uint8_t>;

// The longest text that is compressed or decompressed, and the longest message that the compressor builds.
inline constexpr size_t kMaxTextLength = 3071;
inline constexpr size_t kMaxMessageLength = 3072;

// The compartment of the static dictionary, and the one of all other states and of the feedback item.
inline constexpr uint32_t kLocalCompartment = 0;
inline constexpr uint32_t kPeerCompartment = 1;

// The message header (RFC 3320, 7).
inline constexpr uint8_t kHeaderPrefix = 0xF8;
inline constexpr uint8_t kHeaderHasFeedback = 0x04;
inline constexpr uint8_t kHeaderIdLengthMask = 0x03;
inline constexpr uint8_t kLongFeedback = 0x80;  // In a feedback item's first byte: the other bits are a length.
inline constexpr unsigned kDestinationUnit = 64;

enum class Opcode : uint8_t {
  kDecompressionFailure,
  kAnd,
  kOr,
  kNot,
  kLShift,
  kRShift,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kRemainder,
  kSortAscending,
  kSortDescending,
  kSha1,
  kLoad,
  kMultiLoad,
  kPush,
  kPop,
  kCopy,
  kCopyLiteral,
  kCopyOffset,
  kMemset,
  kJump,
  kCompare,
  kCall,
  kReturn,
  kSwitch,
  kCrc,
  kInputBytes,
  kInputBits,
  kInputHuffman,
  kStateAccess,
  kStateCreate,
  kStateFree,
  kOutput,
  kEndMessage,
};

// The addresses of the UDVM's registers.
inline constexpr uint16_t kByteCopyLeft = 64;
inline constexpr uint16_t kByteCopyRight = 66;
inline constexpr uint16_t kInputBitOrder = 68;
inline constexpr uint16_t kStackLocation = 70;

constexpr uint8_t highByte(unsigned word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t lowByte(unsigned word) { return static_cast<uint8_t>(word); }
constexpr uint16_t makeWord(unsigned high, unsigned low) { return static_cast<uint16_t>(high << 8 | low); }

}  // namespace vesk::sigcomp
