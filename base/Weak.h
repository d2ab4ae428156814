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

  // From now on every handle reads null, also one made later. A destructor that calls out does this first. An object
  // is revoked several times on its way out, mostly with no handle left, so that case is written here, without a call.
  void revokeHandles() {
    m_revoked = true;
    if (m_firstLink) detachHandles();
  }

 private:
  friend class WeakLink;

  void detachHandles();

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

  // Null detaches. Handles are set on most steps of a call, so this is written here, without a call. `object` is the
  // handle's typed pointer to `target`, kept here so that a handle is read with one load and nulled with its link.
  void attach(const Watchable* target, void* object) {
    if (m_target) detach();
    if (!target || target->m_revoked) return;
    m_target = target;
    m_object = object;
    m_previous = nullptr;
    m_next = target->m_firstLink;
    if (m_next) m_next->m_previous = this;
    target->m_firstLink = this;
  }
  const Watchable* target() const { return m_target; }
  void* linkedObject() const { return m_object; }

 private:
  friend class Watchable;

  void detach() {
    (m_previous ? m_previous->m_next : m_target->m_firstLink) = m_next;
    if (m_next) m_next->m_previous = m_previous;
    m_target = nullptr;
    m_object = nullptr;
  }

  const Watchable* m_target = nullptr;
  void* m_object = nullptr;  // null whenever m_target is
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
  Weak(T* object) {
    if (object) attach(object, untyped(object));
  }
  Weak(const Weak& other) : WeakLink() {
    if (other.target()) attach(other.target(), other.linkedObject());
  }
  ~Weak() = default;

  // A handle that leads to the object already stays where it is in the object's list.
  Weak& operator=(const Weak& other) {
    if (this == &other) return *this;
    if (target() != other.target()) attach(other.target(), other.linkedObject());
    return *this;
  }
  Weak& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  Weak& operator=(T* object) {
    if (object && linkedObject() == untyped(object)) return *this;
    if (object || target()) attach(object, untyped(object));
    return *this;
  }

  void reset() {
    if (target()) attach(nullptr, nullptr);
  }

  T* get() const { return static_cast<T*>(linkedObject()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return target() != nullptr; }
  bool operator==(const T* object) const { return get() == object; }

 private:
  static void* untyped(T* object) { return const_cast<void*>(static_cast<const void*>(object)); }
};

}  // namespace vesk
