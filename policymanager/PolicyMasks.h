#pragma once

#include <cstdint>
#include <limits>

namespace vesk {

// Whether a mask of RATs or services names the given one.
constexpr bool maskHas(uint32_t mask, uint32_t bit) {
  return bit < std::numeric_limits<uint32_t>::digits && ((mask >> bit) & 1U) != 0;
}

}  // namespace vesk
