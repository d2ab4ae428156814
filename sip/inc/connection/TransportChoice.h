#pragma once

// Whether a message goes over UDP or TCP.

#include <cstddef>

#include "sip/inc/connection/SipTypes.h"

class SipConnection;

namespace vesk {

// What the first loose route or the Request-URI asks for; otherwise TCP for a large request (RFC 3261, 18.1.1) and
// behind a NAT. kTransportUnknown when the target asks for a transport that the dispatcher does not have.
rzTransportCodes transportForRequest(const SipConnection& request, std::size_t size);

// That of the top Via; kTransportUnknown without one.
rzTransportCodes transportForResponse(const SipConnection& response);

// A CANCEL, and the ACK of a failure, take the INVITE's Via and its transport (RFC 3261, 9.1 and 17.1.1.3).
bool followsInvite(const SipConnection& request);

}  // namespace vesk
