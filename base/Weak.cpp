#include "base/Weak.h"

namespace vesk {

void Watchable::revokeHandles() {
  m_revoked = true;
  while (m_firstLink) m_firstLink->detach();
}

void WeakLink::attach(const Watchable* target) {
  if (m_target) detach();
  if (!target || target->m_revoked) return;
  m_target = target;
  m_previous = nullptr;
  m_next = target->m_firstLink;
  if (m_next) m_next->m_previous = this;
  target->m_firstLink = this;
}

void WeakLink::detach() {
  (m_previous ? m_previous->m_next : m_target->m_firstLink) = m_next;
  if (m_next) m_next->m_previous = m_previous;
  m_target = nullptr;
}

}  // namespace vesk
