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

  ShortText& operator=(std::string_view text) { return assignJoined({&text, 1}); }

  // The parts one after the other. Only a lone part may lie in this text.
  ShortText& assignJoined(std::span<const std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    if (size > kInline) {
      // The new room comes first: the text may lie in the old one.
      auto heap = std::make_unique_for_overwrite<char[]>(size + 1);
      fill(heap.get(), parts);
      m_heap = std::move(heap);
    } else {
      fill(m_inline.data(), parts);
      m_heap.reset();
    }
    m_size = static_cast<std::uint32_t>(size);
    return *this;
  }

  void clear() { *this = std::string_view(); }
  bool empty() const { return m_size == 0; }
  const char* c_str() const { return m_heap ? m_heap.get() : m_inline.data(); }
  std::string_view view() const { return {c_str(), m_size}; }

 private:
  static void fill(char* room, std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) {
      if (!part.empty()) std::memmove(room, part.data(), part.size());
      room += part.size();
    }
    *room = '\0';
  }

  std::unique_ptr<char[]> m_heap;
  std::uint32_t m_size = 0;
  std::array<char, kInline + 1> m_inline{};
};

}  // namespace vesk
