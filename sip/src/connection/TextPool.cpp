#include "sip/inc/connection/TextPool.h"

#include <algorithm>

namespace vesk {
namespace {

// Holds the headers of a typical request.
constexpr std::size_t kDefaultBlockSize = 768;

}  // namespace

void TextPool::reserve(std::size_t bytes) {
  if (m_block) return;
  m_block = std::make_unique_for_overwrite<char[]>(bytes);
  m_capacity = bytes;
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

void TextPool::release(std::string_view kept) {
  std::erase_if(m_overflow, [&](const auto& text) { return text.get() == kept.data(); });
}

char* TextPool::allocate(std::size_t bytes) {
  reserve(kDefaultBlockSize);
  if (bytes > m_capacity - m_used) return m_overflow.emplace_back(std::make_unique_for_overwrite<char[]>(bytes)).get();
  char* place = m_block.get() + m_used;
  m_used += bytes;
  return place;
}

}  // namespace vesk
