// What reaches a session besides responses: the requests in its dialogs, its timer, and the events of its dialogs.

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/CallAnswers.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "imscore/sipcore/inc/SubscriptionDelay.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace {

// The session event that a dialog remembers for a received re-INVITE.
constexpr RzeSipSessionEventType kReInviteReceivedEvent{7};

// A row links a method to the code that the request listener gets. An empty code means that the
// request is not handed to the listener.
struct RequestCodes {
  std::string_view method;
  std::optional<rzErrorCodes> plain;
  // The default copies the member declared just before it, so a row with one code, such as BYE,
  // reports the same inside and outside a re-INVITE. The order of these two members matters for
  // that.
  std::optional<rzErrorCodes> ofReInvite = plain;
};

// INVITE is the one row without a plain code. An INVITE that is no re-INVITE thus gets no code,
// and notifyRequest() refuses it.
constexpr RequestCodes kRequestCodes[] = {
    {"INVITE", std::nullopt, kCcReInviteReceived},
    {"ACK", kCcAckReceived},
    {"BYE", kCcByeReceived},
    {"CANCEL", kCcCancelReceived},
    {"UPDATE", kCcUpdateReceived, kCcReInviteUpdateReceived},
    {"PRACK", kCcPrackReceived, kCcReInvitePrackReceived},
    {"INFO", kCcInfoReceived},
    {"MESSAGE", kCcMessageReceived},
    {"NOTIFY", kCcNotifyReceived},
    {"REFER", kCcReferReceived},
    {"OPTIONS", kCcOptionsReceived},
    {"SUBSCRIBE", kCcSubscribeReceived},
};
// A call method without a row stops the build. Otherwise notifyRequest() would take the missing
// code for a crossing INVITE and answer with the wrong status.
static_assert(vesk::coversCallMethods(kRequestCodes));

// Nothing for an INVITE that is not a re-INVITE.
std::optional<rzErrorCodes> codeOf(const SipServerConnection& request) {
  const bool isOfReInvite = request.rzSipGetReInviteConn() == 1;
  // The ACK has to be sorted out before the table is searched, since its row knows only one code.
  // After a re-INVITE answered with 488 the failure code is returned, after a 200 the search goes
  // on and finds kCcAckReceived.
  if (isOfReInvite && request.hasMethod("ACK") && request.rzSipGetStatusCode() != vesk::kStatusOk) {
    return kCcReInviteFailureAckReceived;
  }
  for (const RequestCodes& row : kRequestCodes) {
    if (request.hasMethod(row.method)) return isOfReInvite ? row.ofReInvite : row.plain;
  }
  return std::nullopt;
}

}  // namespace

void SipSessionService::notifyRequest(SipConnectionNotifier* notifier) {
  const vesk::CallScope scope;
  SipServerConnection* request = notifier ? notifier->acceptAndOpen() : nullptr;
  if (!request) {
    IMS_TRACE("SipSessionService::notifyRequest%s", notifier ? "|Server Connection NULL" : " | Null passes");
    return;
  }
  // The id is stored now because the handler made further down copies it. A request without a
  // dialog leaves the earlier id in place.
  if (const SipDialog* dialog = request->rzSipisDialogPresent()) setSipDialogID(dialog->getDialogID());
  IMS_TRACE("SipSessionService::notifyRequest|Method:%s", request->method());
  if (request->rzSipGetReInviteConn()) {
    IMS_TRACE("SipSessionService::notifyRequest |Setting ReInvite Sesssion for this %x", this);
  }

  const std::optional<rzErrorCodes> code = codeOf(*request);
  // A BYE ends the wait for the cleanup timer, except in a session that serves a re-INVITE, where
  // the timer runs on. An empty code compares unequal, so it takes the other branch.
  if (code == kCcByeReceived && !m_bReInvite) {
    IMS_TRACE("SipSessionService::notifyRequest |stopping timer on this: %x", this);
    StopTimer();
  } else {
    IMS_TRACE("SipSessionService::notifyRequest |reinvite session: %x; timer stopped later for generic cleanup", this);
  }

  // Unknown methods are turned away first. A missing code after this line can then only stem from
  // an INVITE that is not a re-INVITE.
  if (!vesk::isCallMethod(*request)) return vesk::refuseMethod(*request);
  // An INVITE in an early dialog crosses the INVITE of this side, which is still in progress (RFC 3261, 14.2).
  if (!code)
    return request->refuse(vesk::sip_status::kRequestPending, "SipSessionService::notifyRequest | Sip Send FAIL");
  // The handler leaves its smart pointer here, so each path below has to pass it to the request
  // listener or call its Close(). A new early return must do the same.
  SipRequestHandler* handler = vesk::make<SipRequestHandler>(processor(), request).release();
  if (!handler) return vesk::releaseAnswered(*request);
  if (processor()) processor()->rzAddSipRequestHandler(handler);
  // The handler is registered with the processor before it is admitted, so a request that was
  // already answered still has to be closed rather than just dropped.
  if (!admit(*handler, *code)) return handler->Close();

  if (!vesk::viewOf(getSipDialogID()).empty()) handler->setSipDialogID(getSipDialogID());
  if (requestListener()) return requestListener()->NotifyRequest(handler, *code);
  IMS_TRACE("SipSessionService::notifyRequest|m_pRequestListener is NULL");
  handler->Close();
}

// False when the request has been answered already.
bool SipSessionService::admit(SipRequestHandler& handler, rzErrorCodes code) {
  const SipServerConnection& request = *handler.serverConnection();
  if (code == kCcNotifyReceived) watchSubscription(request.headerValue("Subscription-State"));
  // The dialog notes a re-INVITE even when no session timer is configured, which is why this
  // stands before the early return below.
  if (code == kCcReInviteReceived && request.rzSipisDialogPresent()) {
    request.rzSipisDialogPresent()->rzSipSetEventRaised(kReInviteReceivedEvent);
  }

  const bool isUpdate = request.hasMethod("UPDATE");
  // Only UPDATE and re-INVITE can refresh a session (RFC 4028). Any other request passes, and so
  // do these two when the session has no timer settings.
  if (!(isUpdate || code == kCcReInviteReceived) || !GetSessionTimerConfigParams()) return true;
  // The timer functions get nothing but the handler, so the session's settings must be on it
  // before they run.
  handler.inheritSessionTimer(*this);
  if (!isUpdate) {
    SipCoreSessionTimer::ProcessIncomingInviteSessionRefreshRequest(&handler);
  } else if (!SipCoreSessionTimer::ProcessIncomingSessionRefreshRequest(&handler)) {
    IMS_TRACE("SipSessionService::notifyRequest|UPDATE Request Processing Failed/4xx response");
    return false;
  }
  return true;
}

// Nobody refreshes the subscription that a REFER makes, so it is over when its refresh would be due.
void SipSessionService::watchSubscription(std::string_view state) {
  const std::optional<std::uint32_t> seconds = vesk::readExpires(vesk::parameterValue(state, "expires"));
  // The first NOTIFY with a lifetime starts the timer, and later ones do not prolong it while it
  // runs. "active;expires=600" starts it for the refresh time of 600 seconds, while a state
  // without the parameter starts nothing.
  if (!seconds || m_bCleanupTimerRunning) return;
  IMS_TRACE("SipSessionService::notifyRequest | starttimer Expires %d this %x", *seconds, this);
  if (StartTimer(vesk::refreshDueMs(*seconds)) != 0)
    IMS_SERIOUS("SipSessionService::notifyRequest | start Timer failed");
  m_bCleanupTimerRunning = true;
}

void SipSessionService::TimerEventCallback() {
  const vesk::CallScope scope;
  IMS_TRACE("*** SipSessionService::TimerEventCallback() this %d ***", this);
  // The flag is cleared before the listener is told, so whatever the listener does already finds
  // the timer stopped, and the next NOTIFY can start it anew.
  m_bCleanupTimerRunning = false;
  IMS_TRACE("SipSessionService::TimerEventCallback() this %x CC_GENERIC_CLEANUP", this);
  report(CC_GENERIC_CLEANUP);
}

void SipSessionService::notifyDialogEvent(SipDialog* dialog) {
  const vesk::CallScope scope;
  if (!dialog) {
    IMS_ERROR("SipSessionService::notifyDialogEvent | Sip Dialog is NULL");
    return;
  }
  // The id is set before any report, so that a listener can find out which dialog the event
  // belongs to.
  setSipDialogID(dialog->getDialogID());

  switch (dialog->GetDialogEvent()) {
    case kSessionExpiredEvent:
      return report(kCcSessionExpired);
    case kSessionRefreshDueEvent:
      // Silence has two meanings here: refreshing is switched off, in which case nothing is sent,
      // or the refresh went out. Only a failed send is reported.
      if (rzGetSessionTimerStatus() != vesk::kSessionTimerOn || SipCoreSessionTimer::SendSessionRefreshRequest(this)) {
        return;
      }
      IMS_ERROR("SipSessionService::notifyDialogEvent::Sending Session Refresh Failed");
      return report(kCcRefreshFailed);
    case kFinalResponseWaitExpiredEvent:
      // The dialog is taken out before the report, so a listener that looks at the list no longer
      // finds it. A shared one stays listed and is reported all the same, while one that was not
      // listed is not reported.
      if (!RemoveSipDialogInList(dialog)) {
        IMS_SERIOUS("SipSessionService::notifyDialogEvent | Sip Dialog is not removed from SipDialog List");
        return;
      }
      IMS_TRACE("SipSessionService::notifyDialogEvent | Notify the Early dialog expiry");
      return report(kCcEarlyDialogEnded);
    default:
      return;
  }
}
