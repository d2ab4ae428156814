/*
 * Reads one operand at a time at m_programCounter and moves the counter past it, so an
 * instruction's operands must be decoded in the order in which they are written. Literal and
 * reference operands share PlainOperand; an address operand is a multitype one counted from
 * m_instruction. A malformed operand sets m_badOperand and still yields a number, so the number
 * alone does not show the failure.
 */
#pragma once

// The machine's operand decoders (RFC 3320, 8.5). Most of its time goes here, so its source files inline them.

#include "sigcomp/RzUDVM.h"

namespace vesk::sigcomp {

inline constexpr size_t kLongestOperand = 3;

// The number of a literal or reference operand: 0nnnnnnn, 10nnnnnn nnnnnnnn, or 11xxxxxx and two bytes.
struct PlainOperand {
  // 0x81 0x02 has length 2 and gives 0x0102, or 258.
  explicit PlainOperand(const uint8_t* bytes)
      : length(bytes[0] < 0x80   ? 1
               : bytes[0] < 0xC0 ? 2
                                 : 3),
        number(length == 1   ? bytes[0]
               : length == 2 ? makeWord(bytes[0] & 0x3F, bytes[1])
                             : makeWord(bytes[1], bytes[2])) {}

  // Must stay declared before `number`, whose initialiser reads it: members are initialised in the
  // order of their declaration.
  unsigned length;
  uint16_t number;
};

}  // namespace vesk::sigcomp

inline uint16_t RzUDVM::rzDecodeLiteralOperand() {
  const uint8_t* bytes = m_iUDVMMem.at(m_programCounter, vesk::sigcomp::kLongestOperand);
  if (!bytes) return skipOutOfBounds("Literal");
  const vesk::sigcomp::PlainOperand operand(bytes);
  m_programCounter += operand.length;
  return operand.number;
}

inline RzUDVM::Reference RzUDVM::rzDecodeReferenceOperand() {
  const uint8_t* bytes = m_iUDVMMem.at(m_programCounter, vesk::sigcomp::kLongestOperand);
  if (!bytes) return {skipOutOfBounds("Reference"), 0};
  const vesk::sigcomp::PlainOperand operand(bytes);
  m_programCounter += operand.length;
  // The shorter forms count in words, so 0x23 means address 70. Three bytes hold the address
  // itself, which may be odd.
  const uint16_t address = operand.length == vesk::sigcomp::kLongestOperand ? operand.number : 2 * operand.number;
  return {address, m_iUDVMMem.wordOrZero(address)};
}

[[gnu::always_inline]] inline uint16_t RzUDVM::rzDecodeMultiTypeOperand() {
  using vesk::sigcomp::makeWord;
  const uint8_t* bytes = m_iUDVMMem.at(m_programCounter, vesk::sigcomp::kLongestOperand);
  if (!bytes) return skipOutOfBounds("MultiType");

  const unsigned first = bytes[0];
  ++m_programCounter;
  if (first < 0x40) return first;                                      // 00nnnnnn
  if (first < 0x80) return m_iUDVMMem.wordOrZero(2 * (first & 0x3F));  // 01nnnnnn
  // Tested before the 0x90 branch, which would take these bytes too. 0xFF gives 65535.
  if (first >= 0xE0) return 65504 + (first & 0x1F);                    // 111nnnnn
  if (first >= 0x90) {
    ++m_programCounter;
    // For 1001nnnn the mask leaves a tag bit in, which 0x0FFF then removes: 0x91 0x02 gives 61440
    // + 258.
    const uint16_t number = makeWord(first & 0x1F, bytes[1]);
    if (first < 0xA0) return 61440 + (number & 0x0FFF);  // 1001nnnn nnnnnnnn
    return first < 0xC0 ? number : operandWord(number);  // 101nnnnn nnnnnnnn, 110nnnnn nnnnnnnn
  }
  // Powers of two from 0x86, which is 64, to 0x8F, which is 32768.
  if (first >= 0x86) return 1U << (first & 0x0F);  // 1000011n, 10001nnn

  m_programCounter += 2;
  const uint16_t number = makeWord(bytes[1], bytes[2]);
  if (first == 0x80) return number;
  if (first == 0x81) return operandWord(number);
  // 0x82 to 0x85 encode nothing.
  m_badOperand = true;
  return 0;
}

[[gnu::always_inline]] inline uint16_t RzUDVM::rzDecodeAddressOperand() {
  // The sum wraps at 65,536, which is how an operand points backwards: 320 + 65531 gives 315.
  return static_cast<uint16_t>(m_instruction + rzDecodeMultiTypeOperand());
}

// A multitype operand that may not be written as the single byte 0.
inline uint16_t RzUDVM::decodeNonZeroOperand() {
  // Only a look ahead. A zero in a longer form, such as 0xA0 0x00, is accepted.
  const uint8_t* first = m_iUDVMMem.at(m_programCounter, 1);
  if (first && *first == 0) m_badOperand = true;
  return rzDecodeMultiTypeOperand();
}

inline uint16_t RzUDVM::operandWord(uint16_t address) {
  if (!m_iUDVMMem.at(address, 2)) m_badOperand = true;
  return m_iUDVMMem.wordOrZero(address);
}

inline bool RzUDVM::spend(uint64_t cycles) {
  // Compared first, so that a refused charge leaves the budget as it was.
  if (cycles > m_cyclesLeft) return false;
  m_cyclesLeft -= cycles;
  return true;
}
