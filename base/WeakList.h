#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "base/Weak.h"

namespace vesk {

// Handles in the order of their coming, the oldest first. The oldest is kept inside the list, so that a list that
// mostly holds one asks the heap for nothing. A handle whose object has gone keeps its place, as null, until it is
// erased.
template <typename T>
class WeakList {
 public:
  std::size_t size() const { return m_hasFirst ? 1 + m_others.size() : 0; }
  bool empty() const { return !m_hasFirst; }

  void append(T* object) {
    if (m_hasFirst) {
      m_others.emplace_back(object);
    } else {
      m_first = object;
      m_hasFirst = true;
    }
  }

  // Erases the handles for which `test` holds, keeping the order of the others, and tells how many.
  template <typename Test>
  std::size_t eraseIf(Test test) {
    std::size_t erased = std::erase_if(m_others, test);
    if (m_hasFirst && test(m_first)) {
      ++erased;
      takeFirstFromOthers();
    }
    return erased;
  }

  void clear() {
    m_first.reset();
    m_hasFirst = false;
    m_others.clear();
  }

  // The newest object that is still there, or null.
  T* newest() const {
    for (auto other = m_others.rbegin(); other != m_others.rend(); ++other) {
      if (*other) return other->get();
    }
    return m_hasFirst ? m_first.get() : nullptr;
  }

  // The handles, the oldest first. Like those of a vector, they are valid until the next change.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Weak<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = const Weak<T>*;
    using reference = const Weak<T>&;

    Iterator() = default;
    reference operator*() const { return m_at == 0 ? m_list->m_first : m_list->m_others[m_at - 1]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      ++m_at;
      return *this;
    }
    Iterator operator++(int) {
      const Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const = default;

   private:
    friend class WeakList;
    Iterator(const WeakList* list, std::size_t at) : m_list(list), m_at(at) {}

    const WeakList* m_list = nullptr;
    std::size_t m_at = 0;
  };

  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  void takeFirstFromOthers() {
    m_hasFirst = !m_others.empty();
    if (!m_hasFirst) {
      m_first.reset();
      return;
    }
    m_first = m_others.front();
    m_others.erase(m_others.begin());
  }

  Weak<T> m_first;
  bool m_hasFirst = false;
  std::vector<Weak<T>> m_others;
};

}  // namespace vesk
