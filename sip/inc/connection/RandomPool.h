#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/KelTask.h"

namespace vesk {

// Numbers that a peer cannot predict, fetched from the platform a batch at a time.
class RandomPool {
 public:
  std::uint32_t next() {
    if (m_left == 0) {
      rzKelGetRandomBytes(m_numbers.data(), sizeof m_numbers);
      m_left = m_numbers.size();
    }
    return m_numbers[--m_left];
  }

 private:
  std::array<std::uint32_t, 64> m_numbers{};
  std::size_t m_left = 0;
};

}  // namespace vesk
