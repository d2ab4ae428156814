#pragma once

// Listeners run synchronously and may end the very object that called them. So the library never deletes a connection,
// transaction, dialog or handler in the middle of a call: it retires it, and the outermost call frees it on return.

#include <memory>

#include "base/Export.h"
#include "base/Log.h"
#include "base/Weak.h"

namespace vesk {

class Retirable;

// This describes the call stack rather than a task: it is empty whenever no library call is in progress. Scopes open
// and close on most steps of a library call, so they are written here, and the data is reached without a call into the
// loader: the library is linked with its program, never opened later, and this small block fits where the program's
// own lies. There is one, in the library, so that a scope that its program opens counts with the library's own.
struct OpenCalls {
  unsigned depth = 0;
  Retirable* lastRetired = nullptr;
};
[[gnu::tls_model("initial-exec")]] VESK_API extern constinit thread_local OpenCalls openCalls;

// Opened by every way into the library that can reach a listener or retire something.
class VESK_API CallScope {
 public:
  CallScope() {
    if (openCalls.depth++ == 0) askLogLevels();
  }
  ~CallScope() {
    // The scope stays open while it frees, so that what a destructor retires joins the same sweep. Most calls retire
    // nothing.
    if (openCalls.depth == 1) {
      if (openCalls.lastRetired) freeRetired();
      forgetLogLevels();
    }
    --openCalls.depth;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // Frees what was retired so far, without waiting for the outermost call. For shut-down, where the objects have to go
  // before the registry does.
  static void freeRetired();
};

class VESK_API Retirable : public Watchable {
 public:
  // Deleting an object that is already retired is safe.
  virtual ~Retirable();

  // Nulls the object's weak handles, lets it unlink itself, and deletes it when the outermost CallScope ends; at once
  // when none is open. Retiring it again before then does nothing.
  void retire();
  bool isRetired() const { return m_retired; }

 protected:
  Retirable() = default;

  // For a destructor that calls out: whatever it reaches cannot retire the object, and so delete it, a second time.
  void markRetired() { m_retired = true; }

  // The last moment at which the object's weak handles still lead to it.
  virtual void onRetiring() {}
  // Leaves whatever lists the object, and stops its timers.
  virtual void onRetired() {}

 private:
  friend class CallScope;

  Retirable* m_nextRetired = nullptr;
  bool m_retired = false;
  bool m_waitsForDeletion = false;
};

struct RetireObject {
  RetireObject() = default;
  template <typename T>
  RetireObject(std::default_delete<T>) {}

  void operator()(Retirable* object) const { object->retire(); }
};

// Sole ownership that ends by retiring. It takes the result of make<T>(). An owned object is ended through its owner.
template <typename T>
using Owned = std::unique_ptr<T, RetireObject>;

}  // namespace vesk
