#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk::host {

// Work for the loop: a posted action, or what an alarm does. It is moved, never copied. A capture of up to four words
// (a weak pointer and a member function, say) is held in place; std::function keeps on the heap whatever is larger than
// two words or not trivially copyable, and the loop makes several actions for each message.
class Action {
 public:
  Action() = default;
  Action(std::nullptr_t) {}

  template <typename Function, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Function>, Action> &&
                                                           std::is_invocable_v<std::decay_t<Function>&>>>
  Action(Function&& function) {
    using Held = std::decay_t<Function>;
    if constexpr (isHeldInPlace<Held>()) {
      ::new (static_cast<void*>(m_space)) Held(std::forward<Function>(function));
      m_kind = &kInPlace<Held>;
    } else {
      ::new (static_cast<void*>(m_space)) Held*(new Held(std::forward<Function>(function)));
      m_kind = &kOnHeap<Held>;
    }
  }

  Action(Action&& other) noexcept { take(other); }
  Action& operator=(Action&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  Action& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;
  ~Action() { reset(); }

  explicit operator bool() const { return m_kind != nullptr; }
  void operator()() const { m_kind->run(m_space); }

 private:
  static constexpr std::size_t kSpace = 4 * sizeof(void*);

  // What can be done with what is held.
  struct Kind {
    void (*run)(void* space);
    void (*move)(void* from, void* to);  // leaves nothing held at `from`
    void (*destroy)(void* space);
  };

  template <typename Held>
  static constexpr bool isHeldInPlace() {
    if (sizeof(Held) > kSpace) return false;
    return alignof(Held) <= alignof(void*) && std::is_nothrow_move_constructible_v<Held>;
  }

  template <typename Held>
  static Held& inPlace(void* space) {
    return *std::launder(static_cast<Held*>(space));
  }

  template <typename Held>
  static constexpr Kind kInPlace = {.run = [](void* space) { inPlace<Held>(space)(); },
                                    .move =
                                        [](void* from, void* to) {
                                          ::new (to) Held(std::move(inPlace<Held>(from)));
                                          inPlace<Held>(from).~Held();
                                        },
                                    .destroy = [](void* space) { inPlace<Held>(space).~Held(); }};

  template <typename Held>
  static constexpr Kind kOnHeap = {.run = [](void* space) { (*inPlace<Held*>(space))(); },
                                   .move = [](void* from, void* to) { ::new (to) Held*(inPlace<Held*>(from)); },
                                   .destroy = [](void* space) { delete inPlace<Held*>(space); }};

  void take(Action& other) {
    if (!other.m_kind) return;
    other.m_kind->move(other.m_space, m_space);
    m_kind = std::exchange(other.m_kind, nullptr);
  }

  void reset() {
    if (m_kind) std::exchange(m_kind, nullptr)->destroy(m_space);
  }

  // Mutable as in std::function: running an action may change what it holds.
  alignas(void*) mutable unsigned char m_space[kSpace];
  const Kind* m_kind = nullptr;
};

// A first-in, first-out queue in one array that keeps its capacity, so that once it has held as many items as it holds
// now, adding one does not allocate. Items may be added while others are taken.
template <typename T>
class Fifo {
 public:
  bool empty() const { return m_first == m_items.size(); }
  size_t size() const { return m_items.size() - m_first; }

  void push(T item) { m_items.push_back(std::move(item)); }

  // Only when it is not empty.
  T pop() {
    T first = std::move(m_items[m_first++]);
    if (empty()) {
      m_items.clear();
      m_first = 0;
    } else if (m_first >= kLeastGap && 2 * m_first >= m_items.size()) {
      // A queue that never runs dry gives back the room of what it has taken.
      m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_first));
      m_first = 0;
    }
    return first;
  }

 private:
  static constexpr size_t kLeastGap = 64;

  std::vector<T> m_items;
  size_t m_first = 0;
};

}  // namespace vesk::host
