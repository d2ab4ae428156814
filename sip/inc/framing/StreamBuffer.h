#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// The bytes of a stream that no message has taken yet. A NUL always follows them. Taking bytes off the front costs
// constant time on average, however many are held.
class StreamBuffer {
 public:
  explicit StreamBuffer(size_t capacity) { m_bytes.reserve(capacity); }

  std::string_view held() const { return std::string_view(m_bytes).substr(m_start); }
  size_t capacity() const { return m_bytes.capacity(); }

  void append(std::string_view bytes);
  void drop(size_t count) { m_start += count; }
  // Drops what may stand between two messages: the line ends of keep-alives (RFC 3261, 7.5), and NUL bytes.
  void dropFiller();
  void clear() { drop(held().size()); }

 private:
  std::string m_bytes;
  size_t m_start = 0;
};

}  // namespace vesk
