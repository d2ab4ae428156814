#include "host/dispatcher/TextShelf.h"

#include <cstring>
#include <memory>

namespace vesk::host {
namespace {

// Room for a few dozen messages of the usual size, well under the size from which the C library maps each block
// apart.
constexpr std::size_t kBlockRoom = 16 * 1024;
// A text longer than this has a block of its own, so that it leaves no large unused end in a shared one.
constexpr std::size_t kLongestShared = kBlockRoom / 4;

}  // namespace

struct TextShelf::Block {
  Block(TextShelf& owner, std::size_t size)
      : shelf(owner), bytes(std::make_unique_for_overwrite<char[]>(size)), room(size) {}

  TextShelf& shelf;
  std::unique_ptr<char[]> bytes;
  std::size_t room;
  std::size_t used = 0;
  std::size_t texts = 0;
};

TextShelf::Text::Text(Block* block, const char* data, std::size_t size) : m_block(block), m_data(data), m_size(size) {
  if (m_block) ++m_block->texts;
}

TextShelf::Text::Text(const Text& other) : Text(other.m_block, other.m_data, other.m_size) {}

TextShelf::~TextShelf() { delete m_filling; }

TextShelf::Text TextShelf::keep(std::string_view text) {
  if (text.empty()) return {};
  Block* block = m_filling;
  if (text.size() > kLongestShared) {
    block = new Block(*this, text.size());
    ++m_blocks;
  } else if (!m_filling || m_filling->room - m_filling->used < text.size()) {
    // A full block goes when its last text does.
    block = m_filling = new Block(*this, kBlockRoom);
    ++m_blocks;
  }
  char* place = block->bytes.get() + block->used;
  std::memcpy(place, text.data(), text.size());
  block->used += text.size();
  return {block, place, text.size()};
}

void TextShelf::release(Block& block) {
  if (--block.texts != 0) return;
  TextShelf& shelf = block.shelf;
  if (&block == shelf.m_filling) {
    block.used = 0;
    return;
  }
  delete &block;
  --shelf.m_blocks;
}

}  // namespace vesk::host
