#pragma once

#include "base/Memory.h"
#include "base/Weak.h"
#include "imscore/sipcore/inc/KeptRequest.h"
#include "sip/inc/connection/HeaderStore.h"

class SipClientConnection;

namespace vesk {

// A request inside a dialog. It owns its client connection; each re-send moves it to a new one.
class InDialogRequest : public KeptRequest {
 public:
  VESK_TRACKED(kIms);

  InDialogRequest(Authenticator& authenticator, SipClientConnection& connection);
  ~InDialogRequest();

  // Null once the stack has ended the connection.
  SipClientConnection* connection() const { return m_connection.get(); }
  // Closes the connection that the request has had so far.
  void moveTo(SipClientConnection& connection);

  void keepHeadersOf(const SipClientConnection& sent);
  // Gives a new connection of the same dialog the kept headers, except for those that every transaction gets anew.
  void restoreHeadersOn(SipClientConnection& fresh) const;

 private:
  void closeConnection();

  Weak<SipClientConnection> m_connection;
  HeaderStore m_headers;
};

}  // namespace vesk
