// From the text of a received message to a connection.

#include <string>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/SipParser.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/StackRegistry.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

constexpr std::size_t kTooLargeForUdp = 8000;
constexpr int kMessageReceivedEvent = 12;

// Parses a message/sipfrag body (RFC 3420), as the NOTIFY of a REFER has it. A bad one is left as a mere body.
void parseFragment(SipServerConnection& request) {
  const SipMultipartMessageBody* part = request.rzSipGetMultiPartMessageBody(nullptr, 0);
  Owned<SipClientConnection> fragment = make<SipClientConnection>(kServerSideConnection);
  if (part && part->body() && fragment) {
    const std::string text(asText({part->body(), part->bodyLength()}));
    const auto size = static_cast<unsigned short>(text.size() + 1);
    if (SipParser::ParseAndInitializeSipConn(fragment.get(), text.c_str(), size, 1) == SipParser::kParsed) {
      request.rzSipSetSipFragClientConn(fragment.release());
      return;
    }
  }
  SIP_TRACE("VeskSipActiveObj::rzSipSetServerConnection | Failed Parsing Sip Frag");
}

// An INVITE keeps its companion to its end and an ACK never lingers, so theirs can share their allocation. Another
// request lets its companion go while it lingers for repeats of itself (RFC 3261, 17.2.2), and gets one of its own.
bool keepsCompanionToItsEnd(std::string_view requestLine) {
  return requestLine.starts_with("INVITE ") || requestLine.starts_with("ACK ");
}

}  // namespace

Owned<SipServerConnection> VeskSipActiveObj::asRequest(Owned<SipConnection> received) {
  return Owned<SipServerConnection>(static_cast<SipServerConnection*>(received.release()));
}

Owned<SipConnection> VeskSipActiveObj::rzSipMessageFraming(std::string_view text) {
  VESK_SIP_MESSAGE_VALIDATION result = kMessageNotParsed;
  Owned<SipConnection> received = rzSipParseAndCreateSipConn(text, result);
  if (!received) {
    SIP_ERROR("VeskSipActiveObj::rzSipMessageFraming | rzSipMessageFraming returns Error");
    return nullptr;
  }

  if (result != kMessageValid) {
    if (result != kMessageNotParsed && received->isIncoming()) {
      rzSipRejectInvalidRequest(asRequest(std::move(received)), result);
    } else if (result != kMessageTooLarge) {
      SIP_ERROR("VeskSipActiveObj::rzSipMessageFraming | ParseSipMessage() Error");
    }
    return nullptr;
  }

  const std::string_view callId = received->callId();
  if (callId.empty()) {
    SIP_ERROR("VeskSipActiveObj::rzSipMessageFraming | no call id");
    return nullptr;
  }
  SIP_TRACE("VeskSipActiveObj::rzSipMessageFraming | Proper Sip Message is Recveived");
  rzLogEventRecord(kMessageReceivedEvent, callId.data(), static_cast<std::uint32_t>(callId.size()));
  return received;
}

Owned<SipConnection> VeskSipActiveObj::rzSipParseAndCreateSipConn(std::string_view text,
                                                                  VESK_SIP_MESSAGE_VALIDATION& result) {
  const SipParser::Received parsing(text.data(), static_cast<unsigned short>(text.size()));
  Owned<SipConnection> received;
  std::span<std::byte> headerRoom;
  if (text.starts_with("SIP/2.0 ")) {
    received = make<SipClientConnection>(kResponseCarrier);
  } else {
    // A request's headers come into the allocation of its companion, or of itself where that holds the companion.
    SipConnectionNotifier* owner = m_registry.activeNotifier();
    auto request = keepsCompanionToItsEnd(text)
                       ? SipServerConnection::makeWithCompanionInside(owner, parsing.headerRoom(), parsing.bodyRoom())
                       : SipServerConnection::makeWithRoomBehindCompanion(owner, parsing.headerRoom());
    if (request) headerRoom = request->headerRoom();
    received = std::move(request);
  }
  if (!received) return nullptr;

  result = static_cast<VESK_SIP_MESSAGE_VALIDATION>(parsing.parseInto(*received, headerRoom));
  if (text.size() >= kTooLargeForUdp && received->headerValue("Via").starts_with("SIP/2.0/UDP ")) {
    result = kMessageTooLarge;
  }
  return received;
}

void VeskSipActiveObj::rzSipRejectInvalidRequest(Owned<SipServerConnection> request, int statusCode) {
  if (request->method().empty() || request->hasMethod("ACK") || !request->notifier()) return;
  if (SipServerConnection* listed = rzSipSetServerConnection(std::move(request))) {
    // Beyond what the notifier holds, the answer is neither kept nor repeated; a repeat of the request gets it afresh.
    // So is the answer to a request too large for UDP, which copies the Via that made the request large.
    if (statusCode == kMessageTooLarge || listed->notifier()->isBeyondHeldRequests(*listed)) {
      listed->sendWithoutTransaction();
    }
    listed->refuse(statusCode, "VeskSipActiveObj::rzReceiveIncomingRequests | ServerConn Sip send FAIL");
  }
}

SipServerConnection* VeskSipActiveObj::rzSipSetServerConnection(Owned<SipServerConnection> request) {
  SIP_TRACE("VeskSipActiveObj::rzSipSetServerConnection | Start");
  if (request->headerStore().size() == 0) return nullptr;

  request->notifier()->rzSipAddServerConn(request.get());
  request->rzSipSetContactValue();
  if (contains(request->headerValue("Content-Type"), "sipfrag")) parseFragment(*request);
  return request.release();
}
