#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sigcomp/SigCompTypes.h"

namespace vesk::sigcomp {

// The memory of the virtual machine. Words are big-endian.
class UdvmMemory {
 public:
  static constexpr size_t kSize = 15000;

  // The one way to the bytes: `length` of them from `address` on, or null when they are not all there.
  uint8_t* at(size_t address, size_t length) { return address + length <= kSize ? m_bytes.data() + address : nullptr; }

  std::optional<uint16_t> word(size_t address) {
    const uint8_t* bytes = at(address, 2);
    return bytes ? std::optional(makeWord(bytes[0], bytes[1])) : std::nullopt;
  }
  uint16_t wordOrZero(size_t address) {
    const uint8_t* bytes = at(address, 2);
    return bytes ? makeWord(bytes[0], bytes[1]) : 0;
  }

  // False, and nothing is written, outside the memory.
  bool setWord(size_t address, unsigned value) {
    uint8_t* bytes = at(address, 2);
    if (!bytes) return false;
    bytes[0] = highByte(value);
    bytes[1] = lowByte(value);
    return true;
  }

 private:
  std::array<uint8_t, kSize> m_bytes{};
};

// Walks the memory by the byte copying rules (RFC 3320, 8.4, and RFC 4896, 4): a step onto byte_copy_right lands on
// byte_copy_left. The two are read once, so a copy over them does not change its own course. Each operation is false
// when it leaves the memory.
class CopyCursor {
 public:
  CopyCursor(UdvmMemory& memory, uint16_t position)
      : m_memory(memory),
        m_left(memory.wordOrZero(kByteCopyLeft)),
        m_right(memory.wordOrZero(kByteCopyRight)),
        m_position(position) {}

  uint16_t position() const { return m_position; }

  // Gives the next `length` bytes to `visit(std::span<uint8_t>)`, in as few unbroken runs as possible.
  template <typename Visitor>
  bool forEachRun(size_t length, Visitor visit) {
    while (length > 0) {
      const size_t count = std::min(length, distance(m_position, m_right));
      uint8_t* run = take(count);
      if (!run) return false;
      visit(std::span(run, count));
      length -= count;
    }
    return true;
  }

  bool read(std::span<uint8_t> out) {
    return forEachRun(out.size(),
                      [next = out.begin()](Bytes run) mutable { next = std::copy(run.begin(), run.end(), next); });
  }

  bool write(Bytes bytes) {
    return forEachRun(bytes.size(), [&bytes](std::span<uint8_t> run) {
      std::copy_n(bytes.begin(), run.size(), run.begin());
      bytes = bytes.subspan(run.size());
    });
  }

  // Byte by byte, so that an overlap repeats its pattern.
  bool copyFrom(CopyCursor source, size_t length) {
    while (length > 0) {
      const size_t count = std::min({length, distance(m_position, m_right), distance(source.m_position, m_right)});
      const uint8_t* from = source.take(count);
      uint8_t* to = take(count);
      if (!from || !to) return false;
      for (size_t i = 0; i < count; ++i) to[i] = from[i];
      length -= count;
    }
    return true;
  }

  // The cursor `offset` steps back, where a step back from byte_copy_left lands in front of byte_copy_right.
  CopyCursor back(uint16_t offset) const {
    CopyCursor cursor = *this;
    const auto toLeft = static_cast<uint16_t>(m_position - m_left);
    cursor.m_position = static_cast<uint16_t>(
        offset <= toLeft ? m_position - offset : m_right - 1 - (offset - toLeft - 1) % distance(m_left, m_right));
    return cursor;
  }

 private:
  // The steps until `to` is reached: 1 to 65,536.
  static size_t distance(uint16_t from, uint16_t to) { return static_cast<uint16_t>(to - from - 1) + size_t{1}; }

  uint8_t* take(size_t count) {
    uint8_t* run = m_memory.at(m_position, count);
    m_position = static_cast<uint16_t>(m_position + count);
    if (m_position == m_right) m_position = m_left;
    return run;
  }

  UdvmMemory& m_memory;
  uint16_t m_left;
  uint16_t m_right;
  uint16_t m_position;
};

}  // namespace vesk::sigcomp
