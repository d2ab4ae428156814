// The way of a parsed response to the connection that sent its request (RFC 3261, 17.1.3).

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/stack/IncomingLog.h"
#include "sip/inc/stack/StackRegistry.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk;

namespace {

struct Match {
  SipClientConnection* client = nullptr;
  short slot = SipClientConnection::kEndedTransaction;
};

// The first 2xx ends the INVITE transaction, but it is repeated until the ACK, and other forks may answer too.
bool isLate2xxFor(const SipClientConnection& client, const SipClientConnection& response) {
  const auto answered = response.cseq();
  if (!isSuccess(response.rzSipGetStatusCode()) || !answered || answered->method != "INVITE") {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingResponse | No Transaction.");
    return false;
  }
  const auto asked = client.cseq();
  if (!asked) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingResponse | No CSEQ Header in pScc %x", &client);
  } else if (asked->number != answered->number) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingResponse | 2XX Cseq match failed / Received 2XX for Re-Invite");
  } else if (response.topViaBranch().empty() || response.topViaBranch() != viewOf(client.rzSipGetBranchValue())) {
    SIP_TRACE("2XX match failed / Received 2XX with similar Cseq & Callid / Different Via Branch value ");
  } else {
    SIP_TRACE("2xx Retransmissions to INVITE are coming");
    return true;
  }
  return false;
}

Match findRequest(const StackRegistry& registry, SipClientConnection& response) {
  SIP_TRACE("RECEIVED CALL ID %s", response.callId());
  for (SipClientConnection* client : registry.clients().withCallId(response.callId())) {
    if (client->isDialogAliveConnection()) continue;
    const unsigned short slot = client->rzSipValidateTransaction(&response);
    if (isTransactionSlot(slot)) return {client, static_cast<short>(slot)};
    if (slot == kNoTransactionMatch && isLate2xxFor(*client, response))
      return {client, SipClientConnection::kEndedTransaction};
  }
  return {};
}

// A 2xx that comes after an INVITE's failure is no repeat of it but the answer of another fork, which its own ACK and
// BYE have to end (RFC 3261, 13.2.2.4).
bool hasItsFinalResponse(const Match& match, const SipClientConnection& response) {
  if (match.slot == SipClientConnection::kEndedTransaction) return false;
  if (isSuccess(response.rzSipGetStatusCode()) && match.client->transaction(match.slot)->isInvite()) return false;
  return match.slot != match.client->currentTransactionId() ||
         match.client->rzSipIsTransInCompletedState(match.slot) == 1;
}

// The peer has missed the ACK, if there was one (RFC 3261, 17.1.1.2).
void absorbRetransmission(const Match& match, SipClientConnection& response) {
  if (match.client->transaction(match.slot)->storedAck().empty()) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingResponse | Retransmitted Response Dropping it");
    return;
  }
  match.client->rzSipCopyConInfoAndBuff(&response, match.slot);
  response.rzSipSetMethodName("ACK");
  if (response.rzSipSend() == kSendFailed) SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingResponse | rzSipSend Failed");
}

}  // namespace

// A response with a second Via was meant for a proxy (RFC 3261, 8.1.3.3).
bool VeskSipActiveObj::rzSipValidateResponse(const SipClientConnection& response) {
  return response.headerValues("Via").size() <= 1;
}

void VeskSipActiveObj::rzReceiveIncomingResponse(SipClientConnection& response, std::string_view text) {
  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingResponse | Temp Conn created - %x", &response);
  IncomingLog log(response, text);
  if (!rzSipValidateResponse(response)) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingResponse Received Response Is Invalid");
    return;
  }

  const Match match = findRequest(m_registry, response);
  if (!match.client) {
    SIP_TRACE(
        "VeskSipActiveObj::rzReceiveIncomingResponse(): Client Connection does not exist or not valid transaction");
    return;
  }
  if (hasItsFinalResponse(match, response)) {
    absorbRetransmission(match, response);
    return;
  }

  SipClientConnection& sender = match.client->mainConnection() ? *match.client->mainConnection() : *match.client;
  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingResponse | Matched Connections Main Client Conn: %x", &sender);
  if (sender.CheckFor1xxRetransmission(&response)) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingResponse | Dropping the Response.");
    return;
  }
  SipClientConnection* child = sender.CreateAndInitNewChildConnection(&response);
  if (!child) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingResponse | Could not obtain a New Child Client Connection.");
    return;
  }
  log.relateTo(sender);
  log.flush();
  sender.rzSipProcessIncomingResponse(match.slot, child);
}
