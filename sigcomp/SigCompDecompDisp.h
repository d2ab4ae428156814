#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/Export.h"
#include "base/Memory.h"
#include "sigcomp/BitOrder.h"
#include "sigcomp/SigCompTypes.h"

// The decompressor dispatcher of RFC 3320: turns received SigComp messages, one at a time, into the texts they carry.
// States and feedback go to the state table of the calling task.
class VESK_API SigCompDecompDisp {
 public:
  VESK_TRACKED(kSip);

  // `length` is the message's length on entry and the text's on return. The text has at most 3,071 bytes and a NUL
  // behind it, and stays valid until the next call. Null, with length 0, for any decompression failure.
  const char* deCompressMessage(const uint8_t* message, uint32_t* length);

  // What follows serves the virtual machine while it runs. A read that asks for more than is left consumes nothing.

  vesk::sigcomp::Bytes rzGetCompressedData() const { return m_message; }
  // The compressed data begins here, behind the header.
  void rzSetBytecodeOffset(size_t offset) { m_remaining = m_message.subspan(offset); }
  // Whole bytes; the rest of a partly read byte is dropped either way.
  std::optional<vesk::sigcomp::Bytes> rzGetRemMsg(size_t count);
  // Up to 16 bits, the first one in bit 15. With `pBit` each byte is read from its least significant bit.
  bool rzGetBits(uint16_t& value, unsigned count, bool pBit);
  // Appends to the text; false when that would make it too long.
  bool rzSetOutputMsg(vesk::sigcomp::Bytes bytes);
  int rzIndicateEndofmessage() const { return 1; }

 private:
  vesk::sigcomp::Bytes m_message;
  vesk::sigcomp::Bytes m_remaining;
  uint32_t m_bits = 0;  // Its low m_bitCount bits are the unread ones of the last byte taken.
  unsigned m_bitCount = 0;
  bool m_lastPBit = false;
  size_t m_outputLength = 0;
  std::array<char, vesk::sigcomp::kMaxTextLength + 1> m_output{};
};

inline bool SigCompDecompDisp::rzGetBits(uint16_t& value, unsigned count, bool pBit) {
  if (pBit != m_lastPBit) {
    m_lastPBit = pBit;
    m_bitCount = 0;
  }
  if (count > m_bitCount + 8 * m_remaining.size()) return false;

  for (; m_bitCount < count; m_bitCount += 8) {
    m_bits = m_bits << 8 | (pBit ? circularShift8(m_remaining[0]) : m_remaining[0]);
    m_remaining = m_remaining.subspan(1);
  }
  m_bitCount -= count;
  value = static_cast<uint16_t>(m_bits >> m_bitCount << (16 - count));
  return true;
}

inline bool SigCompDecompDisp::rzSetOutputMsg(vesk::sigcomp::Bytes bytes) {
  if (m_outputLength + bytes.size() > vesk::sigcomp::kMaxTextLength) return false;
  char* end = &m_output[m_outputLength];
  m_outputLength += bytes.size();
  if (bytes.size() == 1) {  // A literal, and by far the most frequent case.
    *end = static_cast<char>(bytes[0]);
  } else {
    std::memcpy(end, bytes.data(), bytes.size());
  }
  return true;
}
