#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/KelApi.h"

namespace vesk::host {

// Keeps copies of texts in blocks that each hold many, so that keeping one seldom allocates. A block is given back
// when the last text in it has gone; the block that texts are being added to is emptied for reuse instead. The
// dispatcher keeps each message that it may repeat for about the same time, so blocks empty in the order they filled.
class KEL_API TextShelf {
  struct Block;

 public:
  // A kept text. Copies share the bytes; the last one to go gives them back. Empty by default. It must not outlive its
  // shelf.
  class Text {
   public:
    Text() = default;
    Text(const Text& other);
    Text(Text&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr)), m_data(other.m_data), m_size(other.m_size) {}
    Text& operator=(const Text& other) { return *this = Text(other); }
    Text& operator=(Text&& other) noexcept {
      if (this == &other) return *this;
      if (m_block) release(*m_block);
      m_block = std::exchange(other.m_block, nullptr);
      m_data = other.m_data;
      m_size = other.m_size;
      return *this;
    }
    ~Text() {
      if (m_block) release(*m_block);
    }

    // Empty once the text has been moved away.
    std::string_view view() const { return m_block ? std::string_view(m_data, m_size) : std::string_view(); }

   private:
    friend class TextShelf;
    Text(Block* block, const char* data, std::size_t size);

    Block* m_block = nullptr;
    const char* m_data = nullptr;
    std::size_t m_size = 0;
  };

  TextShelf() = default;
  TextShelf(const TextShelf&) = delete;
  TextShelf& operator=(const TextShelf&) = delete;
  ~TextShelf();

  Text keep(std::string_view text);

  // The blocks that the shelf holds now.
  std::size_t blocks() const { return m_blocks; }

 private:
  static void release(Block& block);

  Block* m_filling = nullptr;
  std::size_t m_blocks = 0;
};

}  // namespace vesk::host
