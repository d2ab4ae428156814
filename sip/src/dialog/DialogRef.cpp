#include "sip/inc/dialog/DialogRef.h"

#include "sip/inc/dialog/SipDialog.h"

namespace vesk {

DialogRef::DialogRef(SipDialog* dialog) { reset(dialog); }

void DialogRef::reset(SipDialog* dialog) {
  SipDialog* previous = get();
  m_dialog = dialog;
  if (m_dialog) ++m_dialog->m_handles;
  if (previous) {
    --previous->m_handles;
    previous->retireIfUnheld();
  }
}

}  // namespace vesk
