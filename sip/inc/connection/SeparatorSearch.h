#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

namespace vesk {

// Tells whether the values of one header section, read from its start towards its end, hold a ',' (a list to split)
// or a '%' (an escape to decode). Each search runs on to the next such character of the whole section, so a section
// that holds none costs one search for each, however many lines it has, rather than one for each value.
//
// Each text asked about must be a part of the section that starts at or behind the one asked about before. The answer
// stays right while the bytes from that text onwards are those that were searched: the store writes only into texts
// that it has been given, and behind them.
class SeparatorSearch {
 public:
  explicit SeparatorSearch(std::string_view section) : m_end(section.data() + section.size()) {}
  // The same where the first ',' of the section is known to stand at `firstComma`, or at none when that is beyond it.
  SeparatorSearch(std::string_view section, std::size_t firstComma) : SeparatorSearch(section) {
    m_nextComma = section.data() + std::min(firstComma, section.size());
  }

  // `separator` is ',' or '%'.
  bool holds(std::string_view text, char separator) {
    const std::less<const char*> before;
    const char*& next = separator == ',' ? m_nextComma : m_nextPercent;
    if (before(next, text.data())) next = find(text.data(), separator);
    return before(next, text.data() + text.size());
  }

 private:
  const char* find(const char* from, char separator) const {
    const void* const found = std::memchr(from, separator, static_cast<std::size_t>(m_end - from));
    return found ? static_cast<const char*>(found) : m_end;
  }

  const char* m_end;
  // The first of each at or behind the start of the last search for it, or the end; none before the first search.
  const char* m_nextComma = nullptr;
  const char* m_nextPercent = nullptr;
};

}  // namespace vesk
