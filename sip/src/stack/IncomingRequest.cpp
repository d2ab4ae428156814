// The way of a parsed request to its notifier.

#include "base/Log.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/IncomingLog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/StackRegistry.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

// A request that fails here is not even worth an answer.
bool isUsable(const SipServerConnection& request) {
  if (!request.notifier()) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingRequests | input parameter is null");
  } else if (request.method().empty()) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests |  no Method Name");
  } else if (!chars::kToken.covers(request.method())) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingRequests |  Request URI Method Name not valid");
  } else {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Temp Server Conn - %x", &request);
    return true;
  }
  return false;
}

// A request of a call repeats headers of the request that began it, whose check need not be made again. That one
// alone is read, so that a peer that sends many requests of one call does not make each of them dearer.
void takeValidMarksOfCall(const SipServerConnection& request, SipConnectionNotifier::RequestsOfCall call) {
  if (call.begin() != call.end()) request.takeValidMarks(**call.begin());
}

// A request with a header that is too long or missing is told so (RFC 3261, 21.4.1).
bool hasValidHeaders(SipServerConnection& request, SipConnectionNotifier::RequestsOfCall call) {
  if (!request.rzValidateHeaderValueLength()) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests |  Very Long Header Value");
    return false;
  }
  takeValidMarksOfCall(request, call);
  if (!request.rzSipCheckMandatoryHeaders()) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Mandatory Headers check failed. Sending 400");
    return false;
  }
  return true;
}

void repeatLastResponse(SipServerConnection& original) {
  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | ReSend the last response directly");
  const int status = original.rzSipGetStatusCode();
  if (status < sip_status::kTrying || status > sip_status::kHighest) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | No response sent yet. Do nothing");
  } else if (original.isResponsePending()) {
    SIP_TRACE(
        "VeskSipActiveObj::rzReceiveIncomingRequests | Not Retransmitting as there is a Send pending from app %x ",
        &original);
  } else if (original.rzSipSend() != kSent) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingRequests | Sip Send FAIL");
  }
}

// RFC 3261, 17.2.
void absorbRetransmission(SipServerConnection& copy, SipServerConnection& original) {
  SipConnectionNotifier& notifier = *copy.notifier();
  if (notifier.isDummy()) {
    SIP_TRACE(
        "VeskSipActiveObj::rzReceiveIncomingRequests | Request received on Dummy Notifier for differed connection");
    return;
  }
  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Found existing connection %x", &original);
  if (copy.hasMethod("ACK")) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | ACK retransmitted. Do nothing");
  } else if (isTransactionSlot(original.rzSipValidateTransaction(&copy))) {
    repeatLastResponse(original);
  } else if (copy.hasMethod("INVITE")) {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Invite retransmitted or Delayed Invite");
    const SipDialog* dialog = original.rzSipGetActiveDialog();
    if (dialog && !dialog->isConfirmed() && !dialog->isTerminated()) {
      notifier.rzSipProcessIncomingRequest(&original, nullptr, nullptr);
    }
  } else {
    SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | No transaction existing. Do nothing");
  }
}

// Puts the request into the dialog of the connection that it relates to. Returns the listener of that connection when
// that is the one to tell.
SipServerConnectionListener* joinDialog(SipServerConnection& request, SipConnection& matching) {
  SipServerConnectionListener* listener = matching.isOutgoing() ? matching.listener() : nullptr;
  SipDialog* dialog = matching.rzSipGetActiveDialog();
  if (!dialog) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingRequests:No dialog for matching client conn");
    return listener;
  }

  request.rzSetDialog(dialog);
  dialog->rzSipSetSipConection(&request);
  if (!request.hasMethod("ACK") && !request.hasMethod("CANCEL")) {
    // Present, as the request has passed its check.
    dialog->rzSipSetRemoteCSeq(request.headerValue("CSeq").data());
  }
  if (!request.hasMethod("INVITE") || !dialog->isConfirmed()) return listener;

  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests || REINVITE Received");
  request.rzSipSetReInviteConn(1);
  return nullptr;
}

// What the request relates to, if it belongs to the subscription or the dialog of this client connection.
SipConnection* matchClient(SipClientConnection& client, SipConnection& request) {
  if (client.method().empty() || client.callId() != request.callId() || client.rzSipGetReInviteConn()) return nullptr;

  if (request.hasMethod("NOTIFY")) {
    const bool subscribes = client.hasMethod("SUBSCRIBE") || client.hasMethod("REFER");
    return subscribes && !client.isCloseDeferred() && client.rzSipMatchNotifyEvent(&request) == 1 ? &client : nullptr;
  }
  SipDialog* dialog = client.rzSipGetActiveDialog();
  if (!dialog || dialog->rzSipIsSameDialog(&request) != 1) return nullptr;
  if (request.hasMethod("REFER") || request.hasMethod("INVITE")) return dialog->creatingConnection();
  return request.hasMethod("UPDATE") ? &client : dialog->rzSipGetRecentInviteConn();
}

}  // namespace

void VeskSipActiveObj::rzReceiveIncomingRequests(Owned<SipServerConnection> request, std::string_view text) {
  if (!isUsable(*request)) return;
  SipConnectionNotifier& notifier = *request->notifier();
  IncomingLog log(*request, text);
  // Found once for the questions below, which list and unlist nothing.
  const SipConnectionNotifier::RequestsOfCall call = notifier.requestsOfCall(request->callId());

  if (!log.isOpen() || !hasValidHeaders(*request, call)) {
    if (log.isOpen() && !request->hasMethod("ACK")) {
      rzSipRejectInvalidRequest(std::move(request), sip_status::kBadRequest);
    } else {
      SIP_ERROR(
          "VeskSipActiveObj::rzReceiveIncomingRequests | Received an illegal ACK req/Very long CallID!!:Dropping it "
          "and No response send");
    }
    return;
  }

  SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | Enter");
  if (SipServerConnection* original = notifier.findExistingConnection(*request, call)) {
    log.relateTo(*original);
    absorbRetransmission(*request, *original);
    return;
  }

  SipConnection* matching = findRequestMatchingConnection(*request, call);
  if (matching) log.relateTo(*matching);
  log.flush();
  admitRequest(std::move(request), matching);
}

void VeskSipActiveObj::admitRequest(Owned<SipServerConnection> request, SipConnection* matching) {
  if (const int refusal = rzSipValidateRequest(*request, matching)) {
    SIP_ERROR("VeskSipActiveObj::rzReceiveIncomingRequests | generic request validation failed");
    if (request->hasMethod("ACK")) {
      SIP_ERROR(
          "VeskSipActiveObj::rzReceiveIncomingRequests | Received an illegal ACK req:Dropping it and No response send");
    } else {
      SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Received a ILLEGAL Request. Sending 4xx %d: ", refusal);
      rzSipRejectInvalidRequest(std::move(request), refusal);
    }
    return;
  }

  SIP_TRACE("VeskSipActiveObj::rzReceiveIncomingRequests | Valid Request");
  SipServerConnection& listed = *rzSipSetServerConnection(std::move(request));
  listed.rzSipSetRequestMatchingConnection(listed.hasMethod("INVITE") ? &listed : matching);
  SipServerConnectionListener* listener = matching ? joinDialog(listed, *matching) : nullptr;
  listed.notifier()->rzSipProcessIncomingRequest(&listed, listener, matching);
}

SipConnection* VeskSipActiveObj::rzSipFindRequestMatchingConnection(SipConnection& request) const {
  const SipConnectionNotifier* notifier = request.notifier();
  return findRequestMatchingConnection(
      request, notifier ? notifier->requestsOfCall(request.callId()) : SipConnectionNotifier::RequestsOfCall(nullptr));
}

SipConnection* VeskSipActiveObj::findRequestMatchingConnection(SipConnection& request,
                                                               SipConnectionNotifier::RequestsOfCall call) const {
  if (request.method().empty()) {
    SIP_TRACE("VeskSipActiveObj::rzSipFindRequestMatchingConnection | Receievd connection Method is NULL");
    return nullptr;
  }
  if (request.callId().empty()) {
    SIP_TRACE("VeskSipActiveObj::rzSipFindRequestMatchingConnection | n_pSipNewConnection CallID is NULL");
    return nullptr;
  }

  // These three can only be about a request that this side has received.
  if (!request.hasMethod("ACK") && !request.hasMethod("CANCEL") && !request.hasMethod("PRACK")) {
    for (SipClientConnection* client : m_registry.clients().withCallId(request.callId())) {
      if (SipConnection* matching = matchClient(*client, request)) {
        SIP_TRACE("VeskSipActiveObj::rzSipFindRequestMatchingConnection | Found Connection %x with same DialogID",
                  matching);
        return matching;
      }
    }
    SIP_TRACE("VeskSipActiveObj::rzSipFindRequestMatchingConnection | No matching Client Connection");
  }
  if (!request.notifier()) return nullptr;
  SIP_TRACE("SipConnectionNotifier::rzSipFindMatchingServerConn | n_pSipNewConnection = %x", &request);
  return request.notifier()->findMatchingServerConn(request, call);
}
