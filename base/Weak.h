#pragma once

// Links that do not own, and that read null once their object is gone. They allocate nothing.

#include <cstddef>

#include "base/Export.h"

namespace vesk {

class WeakLink;

// The base of whatever a Weak may point at.
class VESK_API Watchable {
 public:
  Watchable(const Watchable&) = delete;
  Watchable& operator=(const Watchable&) = delete;

 protected:
  Watchable() = default;
  ~Watchable() { revokeHandles(); }

  // From now on every handle reads null, also one made later. A destructor that calls out does this first.
  void revokeHandles();

 private:
  friend class WeakLink;

  mutable WeakLink* m_firstLink = nullptr;
  bool m_revoked = false;
};

// The untyped half of Weak: a node in its object's list of handles.
class VESK_API WeakLink {
 public:
  WeakLink(const WeakLink&) = delete;
  WeakLink& operator=(const WeakLink&) = delete;

 protected:
  WeakLink() = default;
  ~WeakLink() {
    if (m_target) detach();
  }

  // Null detaches. Handles are set on most steps of a call, so this is written here, without a call.
  void attach(const Watchable* target) {
    if (m_target) detach();
    if (!target || target->m_revoked) return;
    m_target = target;
    m_previous = nullptr;
    m_next = target->m_firstLink;
    if (m_next) m_next->m_previous = this;
    target->m_firstLink = this;
  }
  const Watchable* target() const { return m_target; }

 private:
  friend class Watchable;

  void detach() {
    (m_previous ? m_previous->m_next : m_target->m_firstLink) = m_next;
    if (m_next) m_next->m_previous = m_previous;
    m_target = nullptr;
  }

  const Watchable* m_target = nullptr;
  WeakLink* m_previous = nullptr;
  WeakLink* m_next = nullptr;
};

// T has to be complete only where a handle is set from a T*.
template <typename T>
class Weak : private WeakLink {
 public:
  Weak() = default;
  Weak(std::nullptr_t) {}
  // A null handle, the most frequent kind, is made, copied and reset without a call.
  Weak(T* object) : m_object(object) {
    if (object) attach(object);
  }
  Weak(const Weak& other) : WeakLink(), m_object(other.m_object) {
    if (other.target()) attach(other.target());
  }
  ~Weak() = default;

  // A handle that leads to the object already stays where it is in the object's list.
  Weak& operator=(const Weak& other) {
    if (this == &other) return *this;
    m_object = other.m_object;
    if (target() != other.target()) attach(other.target());
    return *this;
  }
  Weak& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  Weak& operator=(T* object) {
    if (object && target() && m_object == object) return *this;
    m_object = object;
    if (object || target()) attach(object);
    return *this;
  }

  void reset() {
    if (target()) attach(nullptr);
  }

  T* get() const { return target() ? m_object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return target() != nullptr; }
  bool operator==(const T* object) const { return get() == object; }

 private:
  T* m_object = nullptr;
};

}  // namespace vesk
