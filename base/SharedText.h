#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vesk {

// A text that several holders keep at once and none changes, in one block together with the count of its holders, such
// as a Call-ID that connections share or a body that is kept, sent and remembered. Copies share it; the text stays
// where it is until the last holder lets go. It is followed by a NUL.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string_view text) : m_size(text.size()) {
    if (text.empty()) return;
    auto block = std::make_shared_for_overwrite<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.data(), text.size());
    block[text.size()] = '\0';
    m_block = std::move(block);
  }

  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  const char* data() const { return m_block ? m_block.get() : ""; }
  std::string_view view() const { return {data(), m_size}; }

 private:
  std::shared_ptr<const char[]> m_block;
  std::size_t m_size = 0;
};

}  // namespace vesk
