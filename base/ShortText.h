#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace vesk {

// A text that its owner holds inside itself while it has at most `kInline` characters, as most have, and on the heap
// only when it is longer. It is followed by a NUL, and may be set from a view of itself.
template <std::size_t kInline>
class ShortText {
 public:
  ShortText() = default;
  ShortText(const ShortText& other) { *this = other.view(); }
  ShortText& operator=(const ShortText& other) { return *this = other.view(); }

  ShortText& operator=(std::string_view text) {
    return store(text.size(), [text](char* room) {
      if (!text.empty()) std::memmove(room, text.data(), text.size());
    });
  }

  // The parts one after the other. Only a lone part may lie in this text.
  ShortText& assignJoined(std::span<const std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    return store(size, [parts](char* room) {
      for (const std::string_view part : parts) {
        if (!part.empty()) std::memmove(room, part.data(), part.size());
        room += part.size();
      }
    });
  }

  void clear() { *this = std::string_view(); }
  bool empty() const { return m_size == 0; }
  const char* c_str() const { return m_heap ? m_heap.get() : m_inline.data(); }
  std::string_view view() const { return {c_str(), m_size}; }

 private:
  // `fill` writes the `size` characters into the room that it is given.
  template <typename Fill>
  ShortText& store(std::size_t size, Fill fill) {
    if (size > kInline) {
      // The new room comes first: the text may lie in the old one.
      auto heap = std::make_unique_for_overwrite<char[]>(size + 1);
      fill(heap.get());
      heap[size] = '\0';
      m_heap = std::move(heap);
    } else {
      fill(m_inline.data());
      m_inline[size] = '\0';
      m_heap.reset();
    }
    m_size = static_cast<std::uint32_t>(size);
    return *this;
  }

  std::unique_ptr<char[]> m_heap;
  std::uint32_t m_size = 0;
  std::array<char, kInline + 1> m_inline{};
};

}  // namespace vesk
