#pragma once

#include <string>
#include <vector>

#include "base/Memory.h"
#include "base/Weak.h"
#include "imscore/sipcore/inc/KeptRequest.h"

class SipClientConnection;

namespace vesk {

struct HeaderField {
  std::string name;
  std::string value;
};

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

  // Keeps the headers of `sent`, except for those that every transaction gets anew.
  void keepHeadersOf(SipClientConnection& sent);
  // Gives a new connection of the same dialog these headers in place of its own.
  void restoreHeadersOn(SipClientConnection& fresh) const;

 private:
  void closeConnection();

  Weak<SipClientConnection> m_connection;
  std::vector<HeaderField> m_headers;
};

}  // namespace vesk
