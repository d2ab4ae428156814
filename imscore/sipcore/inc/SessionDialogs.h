#pragma once

#include <string_view>
#include <vector>

#include "base/Weak.h"
#include "sip/inc/dialog/DialogRef.h"

class SipClientConnection;

namespace vesk {

// One dialog of a session, and the session's own requests in it.
struct SessionDialog {
  // The dialog's latest connection; when that holds a received request, the one that the session used last.
  SipClientConnection* clientConnection() const;
  // Whether anything but the list and the INVITE holds the dialog.
  bool isShared() const;

  DialogRef dialog;
  // Where the dialog's responses to the INVITE belong, and so what its ACK is made from.
  Weak<SipClientConnection> invite;
  // 0 until the INVITE has its final response in this dialog.
  int inviteStatus = 0;
  Weak<SipClientConnection> lastRequest;
  bool isLastRequestUnsent = false;
};

// The dialogs that the responses to one INVITE have made, oldest first. An entry lasts until the list next changes.
class SessionDialogs {
 public:
  bool empty() const { return m_entries.empty(); }
  std::size_t size() const { return m_entries.size(); }
  SessionDialog& operator[](std::size_t position) { return m_entries[position]; }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }

  // Null when there is none.
  SessionDialog* find(const SipDialog& dialog);
  SessionDialog* find(std::string_view dialogId);

  // For a dialog that is not listed yet.
  SessionDialog& add(SipDialog& dialog);
  void remove(const SipDialog& dialog);
  void clear() { m_entries.clear(); }

 private:
  std::vector<SessionDialog> m_entries;
};

}  // namespace vesk
