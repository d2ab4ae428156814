#pragma once

#include <string>

#include "imscore/sipcore/inc/KeptRequest.h"
#include "sip/inc/connection/HeaderStore.h"

class SipClientConnection;

namespace vesk {

// A request on a service's main connection. That connection also shows the responses, and every re-send starts it
// anew, so the request's headers are kept here.
class MainRequest : public KeptRequest {
 public:
  using KeptRequest::KeptRequest;

  // Comes before the send, which gives From its tag.
  void keep(const SipClientConnection& request);
  bool isKept() const { return !m_requestUri.empty(); }
  // Gives the restarted connection the kept Request-URI, body and headers, except for Via, CSeq and the credentials.
  // False when it cannot take the body.
  bool restoreOn(SipClientConnection& fresh) const;
  // Changes a header for the re-sends.
  void replaceHeader(const HeaderKey& name, std::string_view value);

 private:
  std::string m_requestUri;
  HeaderStore m_headers;
};

}  // namespace vesk
