/*
 * Keeps retired objects on a per-thread list, linked through the objects themselves, until a sweep
 * deletes them, last retired first.
 */
#include "base/Retire.h"

namespace vesk {

[[gnu::tls_model("initial-exec")]] constinit thread_local OpenCalls openCalls;

void CallScope::freeRetired() {
  while (Retirable* object = openCalls.lastRetired) {
    openCalls.lastRetired = object->m_nextRetired;
    // The object is already unlinked, so its destructor must not search the list for it.
    object->m_waitsForDeletion = false;
    delete object;
  }
}

Retirable::~Retirable() {
  if (!m_waitsForDeletion) return;
  Retirable** link = &openCalls.lastRetired;
  while (*link != this) link = &(*link)->m_nextRetired;
  *link = m_nextRetired;
}

void Retirable::retire() {
  if (m_retired) return;
  // When no call is open, this scope is the outermost, and its end deletes the object.
  const CallScope scope;
  m_retired = true;
  onRetiring();
  revokeHandles();
  m_waitsForDeletion = true;
  m_nextRetired = openCalls.lastRetired;
  openCalls.lastRetired = this;
  onRetired();
}

}  // namespace vesk
