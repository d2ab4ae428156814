#include "base/Retire.h"

namespace vesk {
namespace {

// This describes the call stack rather than a task: it is empty whenever no library call is in progress.
struct Calls {
  unsigned depth = 0;
  Retirable* lastRetired = nullptr;
};

// Scopes open and close on most steps of a library call, so the data is reached without a call into the loader: the
// library is linked with its program, never opened later, and this small block fits where the program's own lies.
[[gnu::tls_model("initial-exec")]] thread_local Calls calls;

}  // namespace

CallScope::CallScope() { ++calls.depth; }

CallScope::~CallScope() {
  // The scope stays open while it frees, so that what a destructor retires joins the same sweep.
  if (calls.depth == 1) freeRetired();
  --calls.depth;
}

void CallScope::freeRetired() {
  while (Retirable* object = calls.lastRetired) {
    calls.lastRetired = object->m_nextRetired;
    object->m_waitsForDeletion = false;
    delete object;
  }
}

Retirable::~Retirable() {
  if (!m_waitsForDeletion) return;
  Retirable** link = &calls.lastRetired;
  while (*link != this) link = &(*link)->m_nextRetired;
  *link = m_nextRetired;
}

void Retirable::retire() {
  if (m_retired) return;
  const CallScope scope;
  m_retired = true;
  onRetiring();
  revokeHandles();
  m_waitsForDeletion = true;
  m_nextRetired = calls.lastRetired;
  calls.lastRetired = this;
  onRetired();
}

}  // namespace vesk
