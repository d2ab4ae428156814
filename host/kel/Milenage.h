#pragma once

// The authentication functions f1 to f5* of 3GPP TS 35.206.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/KelApi.h"

namespace vesk::host {

class KEL_API Milenage {
 public:
  using Block = std::array<uint8_t, 16>;
  using Sequence = std::array<uint8_t, 6>;  // SQN, and the anonymity keys that conceal it
  using Amf = std::array<uint8_t, 2>;
  using Mac = std::array<uint8_t, 8>;

  // The functions for one challenge.
  Milenage(const Block& key, const Block& opc, const Block& rand);

  Mac macA(const Sequence& sqn, const Amf& amf) const;  // f1
  Mac macS(const Sequence& sqn, const Amf& amf) const;  // f1*
  Mac res() const;                                      // f2
  Block ck() const;                                     // f3
  Block ik() const;                                     // f4
  Sequence ak() const;                                  // f5
  Sequence akStar() const;                              // f5*

 private:
  Block encrypt(const Block& input) const;
  Block out1(const Sequence& sqn, const Amf& amf) const;
  Block out(size_t rotateBytes, uint8_t constant) const;

  Block m_key;
  Block m_opc;
  Block m_temp;
};

template <size_t Size>
std::array<uint8_t, Size> exclusiveOr(std::array<uint8_t, Size> left, const std::array<uint8_t, Size>& right) {
  for (size_t i = 0; i < Size; ++i) left[i] ^= right[i];
  return left;
}

}  // namespace vesk::host
