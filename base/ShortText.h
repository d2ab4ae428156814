#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
    if (text.size() > kInline) {
      // The new room comes first: the text may lie in the old one.
      auto heap = std::make_unique_for_overwrite<char[]>(text.size() + 1);
      std::memcpy(heap.get(), text.data(), text.size());
      heap[text.size()] = '\0';
      m_heap = std::move(heap);
    } else {
      if (!text.empty()) std::memmove(m_inline.data(), text.data(), text.size());
      m_inline[text.size()] = '\0';
      m_heap.reset();
    }
    m_size = static_cast<std::uint32_t>(text.size());
    return *this;
  }

  void clear() { *this = std::string_view(); }
  bool empty() const { return m_size == 0; }
  const char* c_str() const { return m_heap ? m_heap.get() : m_inline.data(); }
  std::string_view view() const { return {c_str(), m_size}; }

 private:
  std::unique_ptr<char[]> m_heap;
  std::uint32_t m_size = 0;
  std::array<char, kInline + 1> m_inline{};
};

}  // namespace vesk
