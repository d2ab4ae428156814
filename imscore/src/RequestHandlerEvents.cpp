// What the SIP core reports to a handler.

#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/src/SessionEvents.h"
#include "sip/inc/dialog/SipDialog.h"

namespace {

constexpr vesk::EventRule kResponseEvents[] = {
    {kCcMessageOk, kEventCalleeMessageAccepted}, {kCcUpdateOk, kEventUpdateAccepted},
    {kCcUpdateFailed, kEventUpdateFailed},       {kCcByeOk, kEventCalleeByeAccepted},
    {kCcInfoOk, kEventCalleeInfoAccepted},       {kCcReferAccepted, kEventCalleeReferAccepted},
    {kCcNotifyOk, kEventNotifyAccepted},         {kCcRequestOk, kEventRequestAccepted},
};

// These leave nothing for the component to receive.
constexpr vesk::EventRule kOtherEvents[] = {
    {kCcIncomingInviteFailed, kEventAnswerFailed}, {kCcInDialogInviteTimedOut, kEventCalleeInviteTimedOut},
    {CC_GENERIC_CLEANUP, kEventCalleeCleanUp},     {kCcSessionExpired, kEventSessionExpired},
    {kCcRefreshTimedOut, kEventRefreshTimedOut},   {kCcRefreshFailed, kEventRefreshFailed},
};

}  // namespace

bool RequestHandler::raise(RzeSipSessionEventType type, const char* dialogId, bool needsReceive) {
  return vesk::raiseOutcome(processor(), *this, type, dialogId, needsReceive);
}

void RequestHandler::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::NotifyResponse | this %x", this);
  if (!source) return;
  SetLastErrorCode(kErrNone);
  IMS_TRACE("RequestHandler::NotifyResponse |Raising event based on status code %d", code);
  const char* dialogId = source->getSipDialogID();

  if (code == CC_INVITE_2XX_RETRANS_TIMEOUT) return giveUpOnAck();
  if (code == kCcRefreshByUpdateDue || code == kCcRefreshByInviteDue) return refresh(code, dialogId);
  if (code == CC_GENERIC_CLEANUP && !m_isInvite) {
    if (responseListener()) responseListener()->NotifyResponse(this, code);
    return;
  }

  if (code == kCcIncomingInviteFailed) endUnacknowledgedReInvite();
  if (code == kCcNotifyFailed) SetReferChildSessionService();
  if (!comesFromTimer(code)) noteUpdateOutcome(*source, code, dialogId);
  if (const RzeSipSessionEventType event = vesk::eventFor(kOtherEvents, code); event != kEventNone) {
    raise(event, dialogId, false);
    // Nobody would take the response to a failed refresh, and it would stand in the way of the next one.
    if (code == kCcRefreshTimedOut || code == kCcRefreshFailed) source->rzReceiveLastConnection();
    return;
  }
  code = restorationOrFailure(*source, code);
  const RzeSipSessionEventType event = code == CC_REG_RESTORATION
                                           ? kEventRegistrationRestoration
                                           : vesk::eventFor(kResponseEvents, code, kEventRequestFailed);
  if (!raise(event, dialogId, true)) source->DeleteTailChildConnection();
}

// An UPDATE also fails with codes that are not its own, such as that of a time-out.
void RequestHandler::noteUpdateOutcome(SipCommonComponentsBase& source, rzErrorCodes code, const char* dialogId) {
  if (stateOf(dialogId) != RZE_SESS_UPDATE_INITIATED) return;
  const bool isAboutUpdate = code == kCcUpdateOk || code == kCcUpdateFailed ||
                             vesk::viewOf(source.GetMethod(nullptr, vesk::kActiveResponse)) == "UPDATE";
  if (isAboutUpdate) finishUpdate(code == kCcUpdateOk, dialogId);
}

// RFC 3261, 13.3.1.4.
void RequestHandler::giveUpOnAck() {
  const std::string dialogId(vesk::viewOf(GetDialogID()));
  if (dialogId.empty() || !processor()) return;
  IMS_TRACE("RequestHandler::NotifyResponse() | CC_INVITE_2XX_RETRANS_TIMEOUT");

  // No ACK is coming to let a waiting BYE go.
  move(RZE_SESS_TRIG_TERMINATE_BEFORE_ACK, dialogId.c_str());
  // A BYE ends what exists, and so goes whatever the registration (RFC 3261, 13.3.1.4).
  if (!prepareBye() || !sendPreparedBye(dialogId.c_str())) {
    IMS_ERROR("RequestHandler::NotifyResponse() InitByeMessage() == RZ_FALSE");
  }
  raise(kEventAckTimedOut, dialogId.c_str(), false);
}

// The call goes on as it was. Without a PRACK, the stack has sent the refusal by itself (RFC 3262, 3).
void RequestHandler::endUnacknowledgedReInvite() {
  const char* dialogId = GetDialogID();
  if (std::exchange(m_isProceeding, false) && stateOf(dialogId) == RZE_SESS_REINV_EARLY)
    move(RZE_SESS_TRIG_FAILURE, dialogId);
  const RzSipSessionStates state = stateOf(dialogId);
  if (state == RZE_SESS_REINV_REJECTED || state == RZE_SESS_REINV_CANCELLING) move(RZE_SESS_TRIG_ACK, dialogId);
}

void RequestHandler::refresh(rzErrorCodes code, const char* dialogId) {
  SipRequestHandler* core = GetSipRequestHandler();
  if (!core || core->sipGetDialogState() == RZ_SIP_DIALOG_TERMINATED_STATE) return;

  if (code == kCcRefreshByInviteDue) {
    if (sendDueRefresh(dialogId)) return;
    IMS_ERROR(" RequestHandler::NotifyResponse Sending invite refresh request failed");
  } else {
    if (UpdateEx() == vesk::kRequestOk) {
      core->SetAsSessionRefreshRequest();
      if (UpdateExSend(nullptr, 0) == vesk::kRequestOk) return;
    }
    IMS_ERROR("RequestHandler::NotifyResponse::Sending refresh request failed");
  }
  // Otherwise the component would only learn of it when the session expires.
  raise(kEventRefreshFailed, dialogId, false);
}

void RequestHandler::takeRequestOfRefresh(SipRequestHandler& request, rzErrorCodes code) {
  if (!processor()) return request.Close();
  processor()->NotifyRequest(&request, code);
}

void RequestHandler::NotifyRequest(SipRequestHandler* request, rzErrorCodes code) {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::NotifyRequest|Called with StatusCode:%d this %x", code, this);
  SetLastErrorCode(kErrNone);
  if (code == kCcSubscribeReceived && unsubscribes()) SetReferChildSessionService();
  if (code == kCcSubscribeReceived && !answer(vesk::kStatusOk)) {
    IMS_ERROR("RequestHandler::NotifyRequest | Send Message FAIL");
  }
  if (code != kCcNotifyReceived || !request || !wrapped()) return;

  // An event hands out a RequestHandler, never the SIP core's.
  const bool isOwn = request == GetSipRequestHandler();
  RequestHandler* handler = isOwn ? this : RequestHandler::makeOn(processor(), request).release();
  if (!handler) return request->Close();
  if (isOwn) {
    vesk::raiseOutcome(this, *this, kEventNotify, wrapped()->getSipDialogID(), false);
  } else {
    handler->SetRequestReceivedForOutGoingSession();
    vesk::raiseRequest(this, this, *handler, kEventNotify, wrapped()->getSipDialogID());
  }
}
