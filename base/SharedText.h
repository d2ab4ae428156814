#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

namespace vesk {

// A text that several holders keep at once, in one block together with the count of its holders. Copies share it;
// the text stays where it is until the last holder lets go.
class SharedText {
 public:
  SharedText() = default;
  // The block ends with a NUL.
  explicit SharedText(std::string_view text)
      : m_block(text.empty() ? nullptr : std::make_shared<char[]>(text.size() + 1)), m_size(text.size()) {
    std::copy(text.begin(), text.end(), m_block.get());
  }

  std::string_view view() const { return {m_block.get(), m_size}; }
  const char* c_str() const { return m_block ? m_block.get() : ""; }
  bool empty() const { return m_size == 0; }

 private:
  std::shared_ptr<char[]> m_block;
  std::size_t m_size = 0;
};

}  // namespace vesk
