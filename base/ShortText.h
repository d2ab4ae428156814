#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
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
      m_long.assign(text.data(), text.size());
    } else {
      std::memmove(m_inline.data(), text.data(), text.size());  // first: the text may be the long one
      m_inline[text.size()] = '\0';
      m_long.clear();
    }
    m_size = text.size();
    return *this;
  }

  void clear() { *this = std::string_view(); }
  bool empty() const { return m_size == 0; }
  const char* c_str() const { return m_size > kInline ? m_long.c_str() : m_inline.data(); }
  std::string_view view() const { return {c_str(), m_size}; }

 private:
  std::array<char, kInline + 1> m_inline{};
  std::size_t m_size = 0;
  std::string m_long;
};

}  // namespace vesk
