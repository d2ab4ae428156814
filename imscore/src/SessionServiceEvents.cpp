// What the SIP core reports to a session: outcomes, and the peer's requests.

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "imscore/src/SessionEvents.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::kActiveResponse;
using vesk::kRequestOk;

namespace {

// Every other code is the holder's to map.
constexpr vesk::EventRule kOutcomeEvents[] = {
    {kCcMessageOk, kEventCallerMessageAccepted}, {kCcOtherResponse, kEventRequestFailed},
    {kCcReferForbidden, kEventRequestFailed},    {kCcNotifyFailed, kEventRequestFailed},
    {kCcUpdateFailed, kEventUpdateFailed},       {kCcPrackFailed, kEventPrackFailed},
    {kCcInviteCancelled, kEventCallerEnded},     {kCcByeOk, kEventCallerEnded},
    {kCcInfoOk, kEventCallerInfoAccepted},       {kCcReferAccepted, kEventCallerReferAccepted},
    {kCcNotifyOk, kEventNotifyAccepted},         {CC_GENERIC_CLEANUP, kEventCallerCleanUp},
    {kCcSessionExpired, kEventSessionExpired},   {kCcRefreshTimedOut, kEventRefreshTimedOut},
    {kCcRefreshFailed, kEventRefreshFailed},     {CC_REG_RESTORATION, kEventRegistrationRestoration},
    {kCcRequestOk, kEventRequestAccepted},
};

constexpr vesk::EventRule kRequestEvents[] = {
    {kCcNotifyReceived, kEventNotify},       {kCcMessageReceived, kEventCallerMessage},
    {kCcInfoReceived, kEventCallerInfo},     {kCcOptionsReceived, kEventCallerOptions},
    {kCcReferReceived, kEventCallerRefer},   {kCcUpdateReceived, kEventCallerUpdate},
    {kCcSubscribeReceived, kEventSubscribe},
};

bool refuseResponse() {
  IMS_ERROR("SessionService::NotifyResponse | Illegal Msg in current session state. Do nothing");
  return false;
}

std::optional<std::string> firstPartOfResponse(SipSessionService& core, const char* dialogId) {
  if (core.GetContentLen(kActiveResponse, dialogId) == 0) return std::nullopt;
  SipMultipartMessageBody** parts = core.GetMultiPartContent(dialogId, kActiveResponse, nullptr, 0);
  if (!parts) return std::nullopt;

  std::optional<std::string> content;
  if (const unsigned char* bytes = parts[0]->body()) content.emplace(bytes, bytes + parts[0]->bodyLength());
  core.ReleaseMultipart(dialogId);
  return content;
}

}  // namespace

// Outcomes.

void SessionService::NotifyResponse(SipCommonComponentsBase* /*source*/, rzErrorCodes code) {
  const vesk::CallScope scope;
  IMS_TRACE("SessionService::NotifyResponse | Status Code:%d this %x", code, this);
  SipSessionService* core = sipSession();
  if (!core) return;
  const std::string id(vesk::viewOf(core->getSipDialogID()));
  const char* dialogId = id.empty() ? nullptr : id.c_str();

  if (code == kCcEarlyDialogEnded) return releaseDialog(dialogId);
  if (code == kCcRefreshByUpdateDue || code == kCcRefreshByInviteDue) return refresh(code, dialogId);
  if (comesFromTimer(code)) {
    report(code, dialogId);
    return;
  }

  code = restorationOrFailure(*core, code);
  if (!core->isReInvite()) claimDialog(dialogId);
  if (code == kCcNotifyFailed) SetReferChildSessionService();
  if (!followResponse(code, dialogId)) return core->DeleteTailChildConnection();

  reportReferProgress(dialogId);
  if (!report(code, dialogId)) core->DeleteTailChildConnection();
}

// RFC 3515, 2.4.5.
void SessionService::reportReferProgress(const char* dialogId) {
  CommonComponentsBase* parent = referParent();
  const SipConnection* response = parent ? sipSession()->getMatchingSipClientConn(dialogId, kActiveResponse) : nullptr;
  if (!response || !response->hasMethod("INVITE")) return;
  const int status = response->rzSipGetStatusCode();
  if (status == 0) {
    IMS_ERROR("SessionService::NotifyResponse | GetStausCode NULL");
    return;
  }

  // A time-out has no phrase of its own, and its connection may still show that of an earlier response.
  const bool hasPhrase = response->reasonPhrase() && status != vesk::kStatusRequestTimeout;
  const std::string phrase(hasPhrase ? response->reasonPhrase() : vesk::reasonPhraseFor(status));
  const bool isFinal = vesk::isSuccess(status) || vesk::isFailure(status);
  parent->SetReferNotifyBody(("SIP/2.0 " + std::to_string(status) + " " + phrase + "\r\n").c_str());
  parent->SetSubscriptionStateHeader(isFinal ? "terminated;resource=noresource" : "active");

  IMS_TRACE("SessionService::NotifyResponse | Raise Event %s. this: %x ",
            isFinal ? "REFER_FINAL_EV" : "REFER_PROVISIONAL_EV", this);
  const RzeSipSessionEventType event = isFinal ? kEventReferFinal : kEventReferProvisional;
  vesk::raiseOutcome(this, *this, event, parent->GetReferredDialogID(), false);
}

// Moves the session's state. False when the component is not to hear of the response.
bool SessionService::followResponse(rzErrorCodes code, const char* dialogId) {
  if (m_pParent && !m_pParent->isCurrentRefresh(*this)) return followEarlierRefresh(code, dialogId);
  // A request that the SIM could not authenticate fails without a response.
  if (code == kCcUpdateFailed) finishUpdate(false, dialogId);
  if (code == kCcReInviteFailed) return followInviteFailure(0, dialogId);

  const SipConnection* response =
      dialogId ? sipSession()->getMatchingSipClientConn(dialogId, kActiveResponse) : nullptr;
  if (!response) return true;
  const int status = response->rzSipGetStatusCode();
  // So does a refresh that could not be sent, and then this is an older one.
  if (code == kCcRefreshFailed && !vesk::isFailure(status)) return true;

  if (response->hasMethod("UPDATE") && status >= vesk::kStatusOk) finishUpdate(vesk::isSuccess(status), dialogId);
  if (code == kCcInviteFailed && vesk::isSuccess(status)) return endRefusedAcceptance(dialogId);
  return !response->hasMethod("INVITE") || status == 0 || followInviteResponse(status, dialogId);
}

// The SIP core has acknowledged the 2xx that does not accept the INVITE, and ended its dialog with BYE.
bool SessionService::endRefusedAcceptance(const char* dialogId) {
  for (const RzSipSessionStateTriggerMsgs trigger : {RZE_SESS_TRIG_2XX, RZE_SESS_TRIG_ACK, RZE_SESS_TRIG_BYE}) {
    move(trigger, dialogId);
  }
  return true;
}

// A refresh that a later one has taken the place of only acknowledges copies of its 2xx, and moves no state.
bool SessionService::followEarlierRefresh(rzErrorCodes code, const char* dialogId) {
  const SipConnection* response =
      dialogId ? sipSession()->getMatchingSipClientConn(dialogId, kActiveResponse) : nullptr;
  if (code == CC_REINVITE_OK && response && vesk::isSuccess(response->rzSipGetStatusCode())) repeatAck(dialogId);
  return false;
}

bool SessionService::followInviteResponse(int status, const char* dialogId) {
  if (vesk::isProvisional(status)) return move(RZE_SESS_TRIG_1XX, dialogId) || refuseResponse();
  if (!vesk::isSuccess(status)) return followInviteFailure(status, dialogId);

  if (isAcknowledged(dialogId)) {
    repeatAck(dialogId);
    return false;
  }
  m_reInvitedDialog.clear();
  const bool isAllowed = move(RZE_SESS_TRIG_2XX, dialogId);
  if (!m_pParent) return isAllowed || refuseResponse();

  if (Ack(dialogId) != kRequestOk) IMS_ERROR("SessionService::NotifyResponse | ACK of the session refresh failed");
  return false;
}

// Whatever has crossed it, the component hears that its INVITE has failed, unless the session is over.
bool SessionService::followInviteFailure(int status, const char* dialogId) {
  const RzSipSessionStates state = stateOf(dialogId);
  if (state == RZE_SESS_TERMINATED || state == RZE_SESS_TERM_PENDING) return refuseResponse();

  if (sipSession()->isReInvite()) {
    endReInvite(dialogId);
  } else if (status != vesk::sip_status::kRequestPending || !move(RZE_SESS_TRIG_491_RECEIVED, dialogId)) {
    move(RZE_SESS_TRIG_FAILURE, dialogId);
  }
  return true;
}

bool SessionService::isAcknowledged(const char* dialogId) const {
  return std::find(m_acknowledged.begin(), m_acknowledged.end(), dialogId) != m_acknowledged.end();
}

// RFC 3261, 13.2.2.4. The session may have gone on to anything since, so its state is left alone.
void SessionService::repeatAck(const char* dialogId) {
  IMS_TRACE("SessionService::NotifyResponse | 2xx retrans for %s DialogID: ", dialogId);
  if (AckEx(dialogId) != kRequestOk) {
    IMS_ERROR("SessionService::NotifyResponse | Resending of ACK(AckEx) failed for %s DialogID", dialogId);
  } else if (sendAck(nullptr, 0, dialogId) != kRequestOk) {
    IMS_ERROR("SessionService::NotifyResponse | Resending of ACK(AckExSend) failed for %s DialogID", dialogId);
  }
}

// True when an event has been raised.
bool SessionService::report(rzErrorCodes code, const char* dialogId) {
  if (m_pParent) return reportToParent(code, dialogId);
  const RzeSipSessionEventType event = vesk::eventFor(kOutcomeEvents, code);
  return event != kEventNone ? raise(event, dialogId, true) : reportThroughHolder(code, dialogId);
}

bool SessionService::raise(RzeSipSessionEventType type, const char* dialogId, bool needsReceive) {
  IMS_TRACE("SessionService::NotifyResponse | RaiseEvent %d this %x ", type, this);
  return vesk::raiseOutcome(this, *this, type, dialogId, needsReceive);
}

bool SessionService::reportThroughHolder(rzErrorCodes code, const char* dialogId) {
  SessionHolder& holder = *sessionHolder();
  const std::optional<std::string> sdp =
      holder.readsSdp() ? firstPartOfResponse(*sipSession(), dialogId) : std::nullopt;
  return holder.processResponse(code, sdp ? sdp->c_str() : nullptr, this, dialogId) == 1;
}

// The component knows nothing of a refresh's re-INVITE, and so hears only that the refresh has failed.
bool SessionService::reportToParent(rzErrorCodes code, const char* dialogId) {
  const char* kind = m_pParent->GetObjectType() == vesk::kSessionService ? "SS" : "RH";
  if (code == CC_GENERIC_CLEANUP) {
    IMS_TRACE("SessionService::NotifyResponse | Resetting Parent%s Session service", kind);
    IMS_TRACE("SessionService::NotifyResponse | Reinvite session refresh request deleted:%x", this);
    m_pParent->finishRefresh(*this);
    return false;
  }
  if (!m_pParent->isCurrentRefresh(*this)) return false;
  const SipConnection* response = sipSession()->getMatchingSipClientConn(dialogId, kActiveResponse);
  if (response && response->rzSipGetStatusCode() == vesk::sip_status::kRequestPending) {
    m_pParent->retryCrossedRefresh(dialogId);
    return false;
  }
  if (code == kCcReInviteFailed || code == kCcTransportLost || code == kCcOtherResponse) code = kCcRefreshFailed;
  const RzeSipSessionEventType event = vesk::eventFor(kOutcomeEvents, code);
  if (event == kEventNone) return false;

  IMS_TRACE("SessionService::NotifyResponse | RaiseEvent %d to parent %s %x ", event, kind, m_pParent);
  return m_pParent->raise(event, dialogId, true);
}

void SessionService::refresh(rzErrorCodes code, const char* dialogId) {
  if (sipSession()->sipGetDialogState(dialogId) == RZ_SIP_DIALOG_TERMINATED_STATE) return;

  if (code == kCcRefreshByInviteDue) {
    if (sendDueRefresh(dialogId)) return;
    IMS_ERROR(" SessionService::NotifyResponse::Sending invite refresh request failed");
  } else {
    if (UpdateEx(dialogId) == kRequestOk) {
      sipSession()->SetAsSessionRefreshRequest(dialogId);
      if (UpdateExSend(nullptr, 0, dialogId) == kRequestOk) return;
    }
    IMS_ERROR(" SessionService::NotifyResponse::Sending refresh request failed");
  }
  // Otherwise the component would only learn of it when the session expires.
  raise(kEventRefreshFailed, dialogId, false);
}

// The peer's requests.

void SessionService::takeRequestOfRefresh(SipRequestHandler& request, rzErrorCodes code) {
  NotifyRequest(&request, code);
}

void SessionService::NotifyRequest(SipRequestHandler* request, rzErrorCodes code) {
  const vesk::CallScope scope;
  IMS_TRACE("SessionService::NotifyRequest|Called with StatusCode:%d this %x", code, this);
  if (!request) {
    IMS_ERROR("SessionService::NotifyRequest | pSipRequestHandler NULL");
    return;
  }
  if (m_pParent) return m_pParent->takeRequestOfRefresh(*request, code);
  if (!processor() || !sipSession()) {
    IMS_ERROR("SessionService::NotifyRequest | m_pSipSessionService is NULL");
    return request->Close();
  }
  // The processor moves the state for these.
  if (code == kCcReInviteReceived || code == kCcReInvitePrackReceived || code == kCcReInviteUpdateReceived) {
    IMS_TRACE("SessionService::NotifyRequest | No Event to raise");
    return processor()->NotifyRequest(request, code);
  }
  if (code != kCcByeReceived && vesk::eventFor(kRequestEvents, code) == kEventNone) {
    IMS_TRACE("SessionService::NotifyRequest | UnHandled Method");
    IMS_TRACE("SessionService::NotifyRequest | No Event to raise");
    return request->Close();
  }

  // It belongs to itself until it is closed.
  RequestHandler* handler = RequestHandler::makeOn(processor(), request).release();
  if (!handler) return request->Close();
  handler->SetRequestReceivedForOutGoingSession();
  const char* dialogId = request->getSipDialogID();
  if (handler->admit("SessionService::NotifyRequest", code, dialogId)) dispatchRequest(*handler, code, dialogId);
}

void SessionService::dispatchRequest(RequestHandler& handler, rzErrorCodes code, const char* dialogId) {
  if (code == kCcByeReceived || (code == kCcSubscribeReceived && handler.unsubscribes())) {
    SetReferChildSessionService();
  }
  if (code == kCcByeReceived) {
    const SipServerConnection* bye = handler.GetSipRequestHandler()->serverConnection();
    const std::string body(bye ? bye->body() : std::string_view());
    return sessionHolder()->processRequest(code, body.empty() ? nullptr : body.c_str(), &handler, this, dialogId);
  }
  if (code == kCcSubscribeReceived && !handler.GetHeader("Expires")) {
    IMS_TRACE("SessionService::NotifyRequest | No Expires header in SUBSCRIBE for REFER. Will not unsubscribe");
  }
  if (code == kCcSubscribeReceived && !handler.answer(vesk::kStatusOk)) {
    IMS_ERROR("SessionService::NotifyRequest | RzSendMessage failed");
    return handler.Close();
  }
  const RzeSipSessionEventType event = vesk::eventFor(kRequestEvents, code);
  IMS_TRACE("SessionService::NotifyResquest | RaiseEvent %d this %x ", event, this);
  vesk::raiseRequest(this, this, handler, event, dialogId);
}
