#pragma once

#include <array>
#include <cstdint>

#include "sigcomp/SigCompTypes.h"

namespace vesk::sigcomp {

inline constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned byte = 1; byte < table.size(); ++byte) table[byte] = lowByte(table[byte >> 1] >> 1 | byte << 7);
  return table;
}();

}  // namespace vesk::sigcomp

// The same bits in the opposite order.
constexpr uint8_t circularShift8(uint8_t byte) { return vesk::sigcomp::kReversedBytes[byte]; }
constexpr uint16_t circularShift16(uint16_t word) {
  using namespace vesk::sigcomp;
  return makeWord(circularShift8(lowByte(word)), circularShift8(highByte(word)));
}
