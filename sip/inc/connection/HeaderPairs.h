#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "base/Export.h"

namespace vesk {

// Header names with their values, in the order in which they came, all kept in one text; neither holds a NUL. Names
// are matched by the caller. Views that it gives out are followed by a NUL and last until the next change; the texts
// handed in may be views of this list.
class VESK_API HeaderPairs {
 public:
  struct Pair {
    std::string_view name;
    std::string_view value;
  };

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Pair;

    Iterator() = default;
    Pair operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return m_at == other.m_at; }

   private:
    friend class HeaderPairs;
    Iterator(const std::string* text, std::size_t at) : m_text(text), m_at(at) {}

    const std::string* m_text = nullptr;
    std::size_t m_at = 0;
  };

  Iterator begin() const { return {&m_text, 0}; }
  Iterator end() const { return {&m_text, m_text.size()}; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  void append(std::string_view name, std::string_view value);
  void replaceValue(Iterator at, std::string_view value);
  void erase(Iterator at);
  void clear();

  // The last pair that `matches`, or end().
  template <typename Match>
  Iterator findLast(Match matches) const {
    Iterator found = end();
    for (Iterator at = begin(); at != end(); ++at) {
      if (matches(*at)) found = at;
    }
    return found;
  }
  // Erases every pair that `matches`, and tells how many.
  template <typename Match>
  std::size_t eraseIf(Match matches) {
    std::size_t erased = 0;
    for (Iterator at = begin(); at != end();) {
      if (matches(*at)) {
        erase(at);
        ++erased;
      } else {
        ++at;
      }
    }
    return erased;
  }

 private:
  // Each pair is its name, a NUL, its value and a NUL.
  std::string m_text;
  std::size_t m_size = 0;
};

}  // namespace vesk
