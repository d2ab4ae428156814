#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "sigcomp/SigCompTypes.h"

namespace vesk::sigcomp {

// The memory of the virtual machine. Words are big-endian.
class UdvmMemory {
 public:
  static constexpr size_t kSize = 15000;

  // The one way to the bytes: `length` of them from `address` on, or null when they are not all there.
  const uint8_t* at(size_t address, size_t length) const {
    return address + length <= kSize ? m_bytes.data() + address : nullptr;
  }
  uint8_t* writableAt(size_t address, size_t length) {
    if (address < m_codeEnd && address + length > m_codeBegin) forgetCode();
    return const_cast<uint8_t*>(at(address, length));
  }

  std::optional<uint16_t> word(size_t address) const {
    const uint8_t* bytes = at(address, 2);
    return bytes ? std::optional(makeWord(bytes[0], bytes[1])) : std::nullopt;
  }
  uint16_t wordOrZero(size_t address) const {
    const uint8_t* bytes = at(address, 2);
    return bytes ? makeWord(bytes[0], bytes[1]) : 0;
  }

  // False, and nothing is written, outside the memory.
  bool setWord(size_t address, unsigned value) {
    uint8_t* bytes = writableAt(address, 2);
    if (!bytes) return false;
    bytes[0] = highByte(value);
    bytes[1] = lowByte(value);
    return true;
  }

  // The generation changes, and the marks go, with a write between the first and the last byte marked as code.
  void markCode(size_t begin, size_t end) {
    m_codeBegin = std::min(m_codeBegin, begin);
    m_codeEnd = std::max(m_codeEnd, end);
  }
  void forgetCode() {
    ++m_codeGeneration;
    m_codeBegin = kSize;
    m_codeEnd = 0;
  }
  uint32_t codeGeneration() const { return m_codeGeneration; }

 private:
  size_t m_codeBegin = kSize;
  size_t m_codeEnd = 0;
  uint32_t m_codeGeneration = 1;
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

  // Gives the next `length` bytes to `visit(Bytes)`, in as few unbroken runs as possible.
  template <typename Visitor>
  bool forEachRun(size_t length, Visitor visit) {
    for (size_t count = 0; length > 0; length -= count) {
      count = runLength(length);
      const uint8_t* run = m_memory.at(advance(count), count);
      if (!run) return false;
      visit(Bytes(run, count));
    }
    return true;
  }

  bool read(std::span<uint8_t> out) {
    return forEachRun(out.size(),
                      [next = out.begin()](Bytes run) mutable { next = std::copy(run.begin(), run.end(), next); });
  }

  bool write(Bytes bytes) {
    for (size_t count = 0; !bytes.empty(); bytes = bytes.subspan(count)) {
      count = runLength(bytes.size());
      uint8_t* run = m_memory.writableAt(advance(count), count);
      if (!run) return false;
      std::copy_n(bytes.begin(), count, run);
    }
    return true;
  }

  // Byte by byte, so that an overlap repeats its pattern.
  bool copyFrom(CopyCursor source, size_t length) {
    for (size_t count = 0; length > 0; length -= count) {
      count = runLength(source.runLength(length));
      const uint8_t* from = m_memory.at(source.advance(count), count);
      uint8_t* to = m_memory.writableAt(advance(count), count);
      if (!from || !to) return false;
      for (size_t i = 0; i < count; ++i) to[i] = from[i];
    }
    return true;
  }

  // The cursor `offset` steps back, where a step back from byte_copy_left lands in front of byte_copy_right.
  CopyCursor back(uint16_t offset) const {
    CopyCursor cursor = *this;
    const int size = static_cast<uint16_t>(m_right - m_left - 1) + 1;
    const auto toLeft = static_cast<uint16_t>(m_position - m_left);
    cursor.m_position =
        static_cast<uint16_t>(offset <= toLeft ? m_position - offset : m_right - 1 - (offset - toLeft - 1) % size);
    return cursor;
  }

 private:
  // From byte_copy_right on, a run leaves the memory before it could come round to there again.
  size_t runLength(size_t wanted) const {
    return m_position < m_right ? std::min<size_t>(wanted, m_right - m_position) : wanted;
  }

  // Moves over one run, and gives its start.
  uint16_t advance(size_t count) {
    const auto next = static_cast<uint16_t>(m_position + count);
    return std::exchange(m_position, next == m_right ? m_left : next);
  }

  UdvmMemory& m_memory;
  uint16_t m_left;
  uint16_t m_right;
  uint16_t m_position;
};

}  // namespace vesk::sigcomp
