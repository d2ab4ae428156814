#pragma once

#include <array>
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
    Iterator(const HeaderPairs* pairs, std::size_t at) : m_pairs(pairs), m_at(at) {}

    const HeaderPairs* m_pairs = nullptr;
    std::size_t m_at = 0;
  };

  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, text().size()}; }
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
  // Room for the few pairs that a message usually gets, such as a Contact and a Content-Type, so that most lists take
  // no heap memory. A list that outgrows it moves into m_spilled, and stays there until it is cleared.
  static constexpr std::size_t kRoom = 96;

  // Each pair is its name, a NUL, its value and a NUL.
  std::string_view text() const {
    return m_isSpilled ? std::string_view(m_spilled) : std::string_view(m_room.data(), m_length);
  }
  // Moves the text into m_spilled with room for `needed` bytes. The text in m_room stays as it is meanwhile.
  void spill(std::size_t needed);

  std::array<char, kRoom> m_room{};
  std::size_t m_length = 0;  // Of the text in m_room.
  std::string m_spilled;
  bool m_isSpilled = false;
  std::size_t m_size = 0;
};

}  // namespace vesk
