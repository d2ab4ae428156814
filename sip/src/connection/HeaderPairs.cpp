#include "sip/inc/connection/HeaderPairs.h"

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

// Room for the headers that a request usually gets, so that the text is allocated once.
constexpr std::size_t kTypicalTextSize = 320;

}  // namespace

HeaderPairs::Pair HeaderPairs::Iterator::operator*() const {
  const std::size_t valueAt = m_text->find('\0', m_at) + 1;
  const std::size_t valueEnd = m_text->find('\0', valueAt);
  return {std::string_view(*m_text).substr(m_at, valueAt - 1 - m_at),
          std::string_view(*m_text).substr(valueAt, valueEnd - valueAt)};
}

HeaderPairs::Iterator& HeaderPairs::Iterator::operator++() {
  m_at = m_text->find('\0', m_text->find('\0', m_at) + 1) + 1;
  return *this;
}

void HeaderPairs::append(std::string_view name, std::string_view value) {
  const auto addPair = [&](std::string& text) {
    text.append(name.data(), name.size()).push_back('\0');
    text.append(value.data(), value.size()).push_back('\0');
  };
  const std::size_t needed = m_text.size() + name.size() + value.size() + 2;
  if (needed <= m_text.capacity()) {
    // Appending in place writes only behind what the arguments may view.
    addPair(m_text);
  } else {
    // Growing frees the old text, which the arguments may view, so the new one is filled first.
    std::string grown;
    grown.reserve(std::max({needed, 2 * m_text.capacity(), kTypicalTextSize}));
    grown.append(m_text);
    addPair(grown);
    m_text = std::move(grown);
  }
  ++m_size;
}

void HeaderPairs::replaceValue(Iterator at, std::string_view value) {
  const Pair pair = *at;
  const std::size_t valueAt = at.m_at + pair.name.size() + 1;
  m_text.replace(valueAt, pair.value.size(), value.data(), value.size());
}

void HeaderPairs::erase(Iterator at) {
  const Pair pair = *at;
  m_text.erase(at.m_at, pair.name.size() + pair.value.size() + 2);
  --m_size;
}

void HeaderPairs::clear() {
  m_text.clear();
  m_size = 0;
}

}  // namespace vesk
