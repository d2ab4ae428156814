#include "sip/inc/connection/TextPool.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vesk {
namespace {

// Holds the headers of a typical request.
constexpr std::size_t kDefaultBlockSize = 768;

}  // namespace

TextPool::TextPool(TextPool&& other) noexcept
    : m_ownBlock(std::move(other.m_ownBlock)),
      m_block(std::exchange(other.m_block, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_used(std::exchange(other.m_used, 0)),
      m_overflow(std::move(other.m_overflow)) {}

TextPool& TextPool::operator=(TextPool&& other) noexcept {
  TextPool taken(std::move(other));
  std::swap(m_ownBlock, taken.m_ownBlock);
  std::swap(m_block, taken.m_block);
  std::swap(m_capacity, taken.m_capacity);
  std::swap(m_used, taken.m_used);
  std::swap(m_overflow, taken.m_overflow);
  return *this;
}

void TextPool::reserve(std::size_t bytes) {
  if (m_block) return;
  m_ownBlock = std::make_unique_for_overwrite<char[]>(bytes);
  reserve(std::span(m_ownBlock.get(), bytes));
}

void TextPool::reserve(std::span<char> room) {
  if (m_block) return;
  m_block = room.data();
  m_capacity = room.size();
}

std::string_view TextPool::keep(std::string_view text) {
  char* copy = allocate(text.size() + 1);
  copy[text.copy(copy, text.size())] = '\0';
  return {copy, text.size()};
}

std::string_view TextPool::keepInPlace(std::string_view text) {
  // No view into it starts where it was allocated, which is what release() looks for.
  char* copy = allocate(text.size() + 2) + 1;
  copy[text.copy(copy, text.size())] = '\0';
  return {copy, text.size()};
}

void TextPool::releaseSingle(std::string_view kept) {
  std::erase_if(m_overflow, [&](const auto& text) { return text.get() == kept.data(); });
}

bool TextPool::mayHold(std::string_view text) const {
  if (!m_overflow.empty()) return true;
  // Texts from different objects have an order only through std::less.
  const std::less<const char*> before;
  return !before(m_block + m_capacity, text.data()) && !before(text.data() + text.size(), m_block);
}

char* TextPool::roomInBlock(std::size_t bytes) {
  if (!m_block || bytes > m_capacity - m_used) return nullptr;
  char* place = m_block + m_used;
  m_used += bytes;
  return place;
}

char* TextPool::allocate(std::size_t bytes) {
  if (char* place = roomInBlock(bytes)) return place;
  return allocateElsewhere(bytes);
}

char* TextPool::allocateElsewhere(std::size_t bytes) {
  if (!m_block) {
    reserve(kDefaultBlockSize);
    if (char* place = roomInBlock(bytes)) return place;
  }
  return m_overflow.emplace_back(std::make_unique_for_overwrite<char[]>(bytes)).get();
}

}  // namespace vesk
