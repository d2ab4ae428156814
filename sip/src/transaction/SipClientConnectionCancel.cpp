// Cancelling an INVITE (RFC 3261, 9.1).

#include "base/Log.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/SipClientConnection.h"

SipClientConnection* SipClientConnection::initCancel() {
  const vesk::CallScope scope;
  VeskSetLastErrorCode(kErrGeneral);
  if (method().empty()) {
    SIP_ERROR("SipClientConnection *SipClientConnection | method name is null");
    return nullptr;
  }
  if (!hasMethod("INVITE")) {
    SIP_TRACE("SipClientConnection::initCancel | Cancelling a Non Invite Request");
    VeskSetLastErrorCode(kErrNotAllowed);
    return nullptr;
  }
  if (vesk::isSuccess(rzSipGetStatusCode())) {
    SIP_TRACE("SipClientConnection::initCancel | Invalid: CANCEL after receiving Final response for Invite Request");
    VeskSetLastErrorCode(kErrCancelTooLate);
    return nullptr;
  }

  if (isSendPending()) {
    dropUnsentInvite();
    return nullptr;
  }
  switch (m_cancel.state()) {
    case kCancelNoProvisional:
      cancelUnansweredInvite();
      return nullptr;
    case kCancelWaiting:
      // It waits no longer when it could not be sent as the first provisional response came.
      return hasProvisionalResponse() ? sendWaitingCancel() : nullptr;
    case kCancelSent:
      return nullptr;
    case kCancelGotTrying:
    case kCancelGotProvisional:
      break;
  }
  return sendCancel();
}

void SipClientConnection::cancelUnansweredInvite() {
  RzSipTransaction* invite = currentTransaction();
  if (!invite || !invite->hasMethod("INVITE")) return;

  SIP_TRACE(" CANCEL received before 1xx, Stopping timers for associated INVITE Transaction: %x\n", invite);
  // Timer B runs on: the INVITE may have been lost, and then nothing else would ever end it.
  for (const auto timer : {kTimerA, kTimerKalon}) invite->stopTimerOfType(timer);
  // Once its record is posted, the dispatcher sends the INVITE whether or not its report has come back yet.
  SIP_TRACE("INVITE went out: %x, Message-ID: %d\n", invite, invite->messageId());
  m_cancel.setState(kCancelWaiting);
}

// A send that still waits for its next hop or its access network has no transaction yet.
void SipClientConnection::dropUnsentInvite() {
  dropPendingSend();
  VeskSetLastErrorCode(kErrGeneral);
  if (!isRetired()) IndicateApplicationForCleanUp();
}

bool SipClientConnection::hasProvisionalResponse() const {
  const RzSipTransaction* invite = currentTransaction();
  return invite && invite->hasMethod("INVITE") && invite->state() == RZ_SIP_PROCEEDING_STATE;
}

SipClientConnection* SipClientConnection::sendWaitingCancel() {
  SipClientConnection* cancel = sendCancel();
  if (cancel) m_cancel.setState(kCancelSent);
  return cancel;
}

// For the stack's own CANCEL nobody is told of its answer: the end of the INVITE tells it all.
void SipClientConnection::sendOwnCancel() {
  SipClientConnection* cancel = sendCancel();
  if (!cancel) return;
  cancel->setListener(nullptr);
  m_cancel.setState(kCancelSent);
}

// Its listener hears of it as of a CANCEL that got no answer.
void SipClientConnection::reportRefusedCancel() {
  SIP_ERROR("SipClientConnection::initCancel | The CANCEL did not go out");
  if (auto* cancel = static_cast<SipClientConnection*>(cancelConnection())) cancel->reportDeferredSendFailed();
}

SipClientConnection* SipClientConnection::sendCancel() {
  if (rzSipIsTransactionPresent() != 1) {
    SIP_SERIOUS("SipClientConnection::initCancel | No Transaction to send CANCEL");
    VeskSetLastErrorCode(kErrGeneral);
    return nullptr;
  }
  SipClientConnection* cancel = openCancelConnection();
  if (!cancel) {
    VeskSetLastErrorCode(kErrNoMemory);
    return nullptr;
  }
  fillCancel(*cancel);

  const int result = cancel->rzSipSend();
  const bool isOnItsWay = result == vesk::kSent || result == vesk::kSendWaitsForDns;
  if (isOnItsWay) m_cancel.markSent();
  VeskSetLastErrorCode(isOnItsWay ? kErrNone : kErrGeneral);
  return isOnItsWay ? cancel : nullptr;
}

// One connection serves every CANCEL of this connection.
SipClientConnection* SipClientConnection::openCancelConnection() {
  if (cancelConnection()) return static_cast<SipClientConnection*>(cancelConnection());

  VeskSipLib* library = VeskSipLib_SO::Instance();
  SipClientConnection* cancel = library ? vesk::make<SipClientConnection>(kRequestSender).release() : nullptr;
  if (!cancel) {
    SIP_SERIOUS("SipClientConnection::initCancel() : new failed");
    return nullptr;
  }
  adoptCancelConnection(cancel);
  cancel->setListener(listener());
  library->rzSipAddSipClientConnection(cancel);
  return cancel;
}

// A CANCEL repeats its INVITE, of which this connection may show a provisional response by now.
void SipClientConnection::fillCancel(SipClientConnection& cancel) {
  copyRoadTo(cancel);
  cancel.setTransportType(transportType());
  cancel.rzSipSetMethodName("CANCEL");
  cancel.rzSipSetReqURI(rzSipGetRequestURI());
  cancel.rzSipSetCallCSeqNum(static_cast<int>(cseqNumber()));

  cancel.rzSipInitHdrStructs();
  cancel.copyHeader(*this, "From");
  const std::string_view to = headerValue("To");
  cancel.replaceTopValue("To", isReInvite() ? std::string(to) : vesk::withoutParameter(to, "tag"));
  cancel.copyHeader(*this, "Call-ID");
  cancel.rzSipInitMaxForwardsHeader();
  cancel.replaceHeader("CSeq", std::to_string(cseqNumber()) + " CANCEL");
  cancel.replaceTopValue("Via", requestVia());
  cancel.rzSipAddAppSpecificHeaders(kSipRequests);
  if (const char* route = GetInviteRoute()) cancel.replaceHeader("Route", route);
  for (const char* name : {"Proxy-Authorization", "Authorization"}) cancel.copyHeader(*this, name);
  cancel.replaceHeader("l", "0");
  if (privacy()) cancel.replaceHeader("Privacy", m_privacy);
  for (const char* name : {"Require", "Proxy-Require"}) cancel.removeHeaderAllValues(name);
}
