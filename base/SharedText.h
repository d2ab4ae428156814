#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vesk {

// Bytes that several owners may hold at once and none of them changes, such as a body that is kept, sent and
// remembered: one copy in one block. They are followed by a NUL.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view bytes) : m_size(bytes.size()) {
    if (bytes.empty()) return;
    auto block = std::make_shared_for_overwrite<char[]>(bytes.size() + 1);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    m_bytes = std::move(block);
  }

  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  const char* data() const { return m_bytes ? m_bytes.get() : ""; }
  std::string_view view() const { return {data(), m_size}; }

 private:
  std::shared_ptr<const char[]> m_bytes;
  std::size_t m_size = 0;
};

}  // namespace vesk
