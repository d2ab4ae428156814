#include "imscore/sipcore/inc/SessionDialogs.h"

#include <algorithm>

#include "base/Text.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {

SipClientConnection* SessionDialog::clientConnection() const {
  SipConnection* latest = dialog ? dialog->latestConnection() : nullptr;
  if (latest && latest->isOutgoing()) return static_cast<SipClientConnection*>(latest);
  return lastRequest ? lastRequest.get() : invite.get();
}

bool SessionDialog::isShared() const { return dialog->referenceCount() > (invite ? 2U : 1U); }

SessionDialog* SessionDialogs::find(const SipDialog& dialog) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const SessionDialog& entry) { return entry.dialog == &dialog; });
  return found == m_entries.end() ? nullptr : &*found;
}

SessionDialog* SessionDialogs::find(std::string_view dialogId) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const SessionDialog& entry) {
    const char* id = entry.dialog ? entry.dialog->getDialogID() : nullptr;
    return id && id == dialogId;
  });
  return found == m_entries.end() ? nullptr : &*found;
}

// A fork goes when the response that founded it is dropped, and its next response founds it again. The dialog that it
// left behind is of no use, and a peer could pile up any number of them.
SessionDialog& SessionDialogs::add(SipDialog& dialog) {
  std::erase_if(m_entries, [](const SessionDialog& entry) {
    const SipConnection* latest = entry.dialog ? entry.dialog->latestConnection() : nullptr;
    return !latest || (!entry.invite && latest->isDialogAliveConnection());
  });
  SessionDialog& entry = m_entries.emplace_back();
  entry.dialog.reset(&dialog);
  return entry;
}

void SessionDialogs::remove(const SipDialog& dialog) {
  std::erase_if(m_entries, [&](const SessionDialog& entry) { return entry.dialog == &dialog; });
}

}  // namespace vesk
