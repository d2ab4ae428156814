#include "sip/inc/connection/HeaderPairs.h"

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

// Room for the headers that a request usually gets, so that the text is allocated once.
constexpr std::size_t kTypicalTextSize = 320;

void appendPair(std::string& text, std::string_view name, std::string_view value) {
  text.append(name.data(), name.size()).push_back('\0');
  text.append(value.data(), value.size()).push_back('\0');
}

std::size_t grownSize(std::size_t needed, std::size_t capacity) {
  return std::max({needed, 2 * capacity, kTypicalTextSize});
}

}  // namespace

HeaderPairs::Pair HeaderPairs::Iterator::operator*() const {
  const std::string_view text = m_pairs->text();
  const std::size_t valueAt = text.find('\0', m_at) + 1;
  const std::size_t valueEnd = text.find('\0', valueAt);
  return {text.substr(m_at, valueAt - 1 - m_at), text.substr(valueAt, valueEnd - valueAt)};
}

HeaderPairs::Iterator& HeaderPairs::Iterator::operator++() {
  const std::string_view text = m_pairs->text();
  m_at = text.find('\0', text.find('\0', m_at) + 1) + 1;
  return *this;
}

void HeaderPairs::spill(std::size_t needed) {
  if (needed > m_spilled.capacity()) m_spilled.reserve(grownSize(needed, m_spilled.capacity()));
  m_spilled.assign(m_room.data(), m_length);
  m_isSpilled = true;
}

// The arguments may view this list: each way writes only behind its text, or into a text of its own.
void HeaderPairs::append(std::string_view name, std::string_view value) {
  const std::size_t needed = text().size() + name.size() + value.size() + 2;
  if (!m_isSpilled && needed <= kRoom) {
    char* end = std::copy(name.begin(), name.end(), m_room.data() + m_length);
    *end++ = '\0';
    *std::copy(value.begin(), value.end(), end) = '\0';
    m_length = needed;
  } else if (!m_isSpilled || needed <= m_spilled.capacity()) {
    if (!m_isSpilled) spill(needed);
    appendPair(m_spilled, name, value);
  } else {
    // Growing frees the old text, so the new one is filled first.
    std::string grown;
    grown.reserve(grownSize(needed, m_spilled.capacity()));
    grown.append(m_spilled);
    appendPair(grown, name, value);
    m_spilled = std::move(grown);
  }
  ++m_size;
}

void HeaderPairs::replaceValue(Iterator at, std::string_view value) {
  const Pair pair = *at;
  const std::size_t valueAt = at.m_at + pair.name.size() + 1;
  const std::size_t length = text().size() - pair.value.size() + value.size();
  if (!m_isSpilled && length > kRoom) spill(length);
  if (m_isSpilled) {
    m_spilled.replace(valueAt, pair.value.size(), value.data(), value.size());
    return;
  }
  // The value may be a part of the room: the new text is made beside it.
  std::array<char, kRoom> made{};
  char* end = std::copy_n(m_room.data(), valueAt, made.data());
  end = std::copy(value.begin(), value.end(), end);
  const std::size_t tailAt = valueAt + pair.value.size();
  std::copy(m_room.data() + tailAt, m_room.data() + m_length, end);
  m_room = made;
  m_length = length;
}

void HeaderPairs::erase(Iterator at) {
  const Pair pair = *at;
  const std::size_t size = pair.name.size() + pair.value.size() + 2;
  if (m_isSpilled) {
    m_spilled.erase(at.m_at, size);
  } else {
    std::copy(m_room.data() + at.m_at + size, m_room.data() + m_length, m_room.data() + at.m_at);
    m_length -= size;
  }
  --m_size;
}

void HeaderPairs::clear() {
  m_length = 0;
  m_spilled.clear();
  m_isSpilled = false;
  m_size = 0;
}

}  // namespace vesk
