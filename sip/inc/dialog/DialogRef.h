#pragma once

#include "base/Export.h"
#include "base/Weak.h"

class SipDialog;

namespace vesk {

// A counted handle to a dialog. Whoever needs a dialog beyond the current call holds one, and the last one out retires
// the dialog. A handle reads null if an application deletes the dialog outright.
class VESK_API DialogRef {
 public:
  DialogRef() = default;
  DialogRef(SipDialog* dialog);
  DialogRef(const DialogRef& other) : DialogRef(other.get()) {}
  ~DialogRef() {
    if (m_dialog) reset();
  }

  DialogRef& operator=(const DialogRef& other) {
    if (this != &other) reset(other.get());
    return *this;
  }

  void reset(SipDialog* dialog = nullptr);

  SipDialog* get() const { return m_dialog.get(); }
  SipDialog* operator->() const { return get(); }
  SipDialog& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const SipDialog* dialog) const { return get() == dialog; }

 private:
  Weak<SipDialog> m_dialog;
};

}  // namespace vesk
