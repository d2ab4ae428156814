// A subscription's life cycle, and its SUBSCRIBE requests.

#include "imscore/sipcore/inc/SipSubscribeService.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/Connector.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;
using vesk::viewOf;

namespace {

constexpr vesk::AuthPolicy kAuthPolicy{.service = "SipSubscribeService",
                                       .algorithms = vesk::AuthPolicy::Algorithms::kMd5AkaAndCave,
                                       .scheme = vesk::AuthPolicy::Scheme::kSharedMd5,
                                       .maxResends = vesk::KeptRequest::kMaxNegotiatedResends};
constexpr const char* kSubscribe = CC_GET_STR(CC_METHOD_SUBSCRIBE);
// Sent only when neither the application nor an earlier interval refusal has supplied an Expires.
// The same figure stands as kAssumedExpires where a success states no lifetime.
constexpr const char* kDefaultExpires = "600000";

bool areGiven(const char* to, const char* event) { return !viewOf(to).empty() && !viewOf(event).empty(); }

// False when the header is missing.
bool addTag(SipClientConnection& request, const char* name, const std::string& tag) {
  // An empty tag succeeds without a look at the header, which is the case for a first SUBSCRIBE. A
  // party that already has a tag is left alone, so that it never carries two. Otherwise
  // "<sip:a@b>" with the tag "77" becomes "<sip:a@b>;tag=77".
  const std::string_view party = request.headerValue(name);
  if (tag.empty() || vesk::findParameter(party, "tag")) return true;
  return !party.empty() && request.replaceTopValue(name, std::string(party) + ";tag=" + tag);
}

}  // namespace

SipSubscribeService::SipSubscribeService(SipRequestProcessor* processor, const char* dialogId)
    : SipCommonComponentsBase(processor, vesk::kSubscribeService, kAuthPolicy), MafTimer(0, 0) {
  // Having this id, even an empty one, sends SubscribeEx through joinSessionDialog.
  // SubscribeExSend drops it, so refreshes run on the subscription's own connection.
  if (dialogId) m_sessionDialogId = dialogId;
}

int SipSubscribeService::Open(const char* uri, rzCCConnType type) {
  // An empty URI leaves the flag as it was; openAfresh is called in either case.
  if (!viewOf(uri).empty()) m_isUnsubscribing = false;
  return openAfresh(uri, type);
}

void SipSubscribeService::Close() {
  const vesk::CallScope scope;
  // The base closes first, so the main connection may be gone by the time forgetDialog looks for
  // it, which is why that method copes with null.
  SipCommonComponentsBase::Close();
  m_request.restart();
  forgetDialog();
}

void SipSubscribeService::SetHeader(const char* name, const char* value, const char* dialogId) {
  // Both outcomes write the last error code, so a SetHeader inside another method replaces the
  // code that was there before.
  if (viewOf(name).empty() || viewOf(value).empty()) return SetLastErrorCode(kErrInvalidArgument);
  SipCommonComponentsBase::SetHeader(name, value, dialogId);
  SetLastErrorCode(kErrNone);
}

int SipSubscribeService::refuse(VESK_EXCEPTION_CODES code) {
  SetLastErrorCode(code);
  return kRequestFailed;
}

// The dialog.

void SipSubscribeService::forgetDialog() {
  StopReSubscribeTimer();
  // Stays set until a success, a challenge or a too-brief interval answers the request. With
  // m_callId empty, nameDialog adopts the Call-ID of the next request instead of imposing the old
  // one.
  m_takesFreshCallId = true;
  m_callId.clear();
  m_fromTag.clear();
  m_toTag.clear();
  m_sessionDialog.reset();

  SipClientConnection* request = mainConnection();
  // The dialog lets go of the connection before the connection lets go of the dialog, as the
  // pointer to the dialog is lost with the second step.
  if (SipDialog* dialog = request ? request->rzSipisDialogPresent() : nullptr) {
    dialog->rzSipResetConnectionReferences(request);
    request->rzSetDialog(nullptr);
  }
}

// Replaces the main connection by a request that the session's dialog has filled in. From then on the connection is the
// subscription's alone, so that neither's end is the other's.
int SipSubscribeService::joinSessionDialog() {
  IMS_TRACE("SipSubscribeService::SubscribeEx() Application triggered In-Dialog Subscribe");
  vesk::DialogOwner* owner = m_sessionObject.get();
  if (owner && !owner->mayOwnDialog(m_sessionDialogId->c_str())) return kRequestFailed;
  SipDialog* dialog = owner && connector() ? owner->ownedDialog(m_sessionDialogId->c_str()) : nullptr;
  if (!dialog) {
    IMS_ERROR("SipSubscribeService::SubscribeEx | No dialog to subscribe in");
    return refuse(kErrGeneral);
  }

  // The new request would otherwise stay behind as the dialog's latest connection. Reading the
  // session's own before the request is made, and putting it back after, leaves the session
  // working on its own connection.
  SipConnection* sessionLatest = dialog->latestConnection();
  SipClientConnection* request = dialog->getNewClientConnection(kSubscribe);
  if (!request) return kRequestFailed;
  dialog->rzSetLatestConnection(sessionLatest);
  // The request loses its link to the dialog, so forgetDialog cannot reach the session's dialog
  // through it. m_sessionDialog keeps the dialog at hand for startSubscribe, which needs its CSeq
  // number and route.
  request->rzSetDialog(nullptr);
  request->SetMidDialogConn(0);
  m_sessionDialog = dialog;

  // The remote address has to be copied before the previous connection is closed, and the
  // responses to it are forgotten while it still exists.
  if (SipClientConnection* previous = mainConnection()) {
    request->rzSipSetRemoteAddress(previous->rzSipGetRemoteAddress());
    forgetResponsesTo(*previous);
    connector()->close(previous);
  }
  connector()->addClientConn(request);
  setMainConnection(request);
  return kRequestOk;
}

int SipSubscribeService::StoreToTagForSubscribe(SipClientConnection* connection) {
  // Without a session dialog there is nothing to copy, and that counts as success. With one, a
  // missing To tag gives 0 and stops SubscribeExSend, since the request could not be placed in the
  // dialog.
  if (!m_sessionDialogId) return 1;
  if (!connection || connection->toTag().empty()) return 0;
  m_fromTag = connection->fromTag();
  m_toTag = connection->toTag();
  return 1;
}

// Starts a request on the main connection with the next CSeq number, and along the route of the dialog if there is one.
SipClientConnection* SipSubscribeService::startSubscribe() {
  SipClientConnection* request = mainConnection();
  if (!request) return nullptr;
  SipDialog* session = m_sessionDialog.get();
  // The session and the subscription share one number sequence. With the connection at 2 and the
  // dialog at 7, 7 is set before startRequest moves to the next number. The result is then written
  // back to the dialog, so that the session's next request does not use it again.
  if (session) request->rzSipSetCallCSeqNum(static_cast<int>(std::max(request->cseqNumber(), session->localCSeq())));
  startRequest(kSubscribe);
  if (session) session->rzSipSetLocalCSeqValue(request->cseqNumber());

  // A joined session dialog goes before the request's own. The URI is copied first because
  // routeRequest works on the request itself; when it reports false, the copy is put back.
  if (const SipDialog* dialog = session ? session : request->rzSipisDialogPresent()) {
    const std::string ownUri(request->requestUri());
    if (!dialog->routeRequest(*request)) request->rzSipSetReqURI(ownUri.c_str());
    if (dialog->privacy()) SetHeader("Privacy", dialog->privacy(), nullptr);
  }
  return request;
}

bool SipSubscribeService::nameDialog(SipClientConnection& request) {
  // The first request sent gives the subscription its Call-ID. Each later one has its own replaced
  // by it, and gets the remembered tags, so that the server sees one dialog across refreshes,
  // resends and the un-subscribe.
  if (m_callId.empty()) {
    m_callId = request.callId();
  } else {
    IMS_TRACE("SipSubscribeService::SubscribeExSend | Using the Previous Call-ID");
    request.replaceTopValue("Call-ID", m_callId);
  }
  return addTag(request, "From", m_fromTag) && addTag(request, "To", m_toTag);
}

// Subscribing.

int SipSubscribeService::SubscribeEx(const char* to, const char* event) {
  const vesk::CallScope scope;
  if (!areGiven(to, event)) {
    IMS_ERROR("*** SipSubscribeService::SubscribeEx() | FAILED");
    return refuse(kErrInvalidArgument);
  }
  // The first event sticks: after "reg", a call with "presence" still sends "reg". UnSubscribeEx
  // compares its argument with this same value.
  if (m_event.empty()) m_event = event;
  // Comes before the request is started, because startSubscribe would otherwise route it along the
  // old dialog.
  if (m_takesFreshCallId) forgetDialog();

  if (m_sessionDialogId ? joinSessionDialog() != kRequestOk : !startSubscribe()) return kRequestFailed;
  m_request.restart();
  SetHeader("Event", m_event.c_str(), nullptr);

  // The target given to Open may be a name-addr.
  const std::string target(mainConnection()->requestUri());
  // Zero means success here. The target is a copy, as the call replaces the very URI it was read
  // from. An empty target is no error.
  if (target.empty() || mainConnection()->rzSipSetRequestURI(target.c_str()) == 0) return kRequestOk;
  IMS_ERROR("SipSubscribeService::SubscribeEx | rzSipSetRequestURI failed");
  return kRequestFailed;
}

int SipSubscribeService::SubscribeExSend() {
  const vesk::CallScope scope;
  SipClientConnection* request = mainConnection();
  // The tags must be stored while m_sessionDialogId is still set; with the id reset first,
  // StoreToTagForSubscribe would return 1 without copying them.
  if (!request || !StoreToTagForSubscribe(request)) return kRequestFailed;
  m_sessionDialogId.reset();
  m_isUnsubscribing = false;

  AttachAdditionalHeaders(request);
  // Checked after the additional headers are attached, so that an Expires from the application, or
  // one raised by raiseExpires, wins over the default.
  if (!request->hasHeader("Expires")) SetHeader("Expires", kDefaultExpires, nullptr);
  if (request->hasHeader("Privacy") && !request->rzSipisDialogPresent()) {
    request->rzSetPrivacyHeader(request->getHeader("Privacy"));
  }
  return send("SipSubscribeService::SubscribeExSend", *request);
}

int SipSubscribeService::send(const char* sender, SipClientConnection& request) {
  // All requests leave through here: first sends, refreshes, resends and un-subscribes. A failure
  // in the body, the dialog's names or the credentials returns before anything is transmitted.
  if (!takeBody(sender, request, m_request.body(), {}) || !nameDialog(request)) return kRequestFailed;
  if (!addCredentials(sender, request, m_request)) return kRequestFailed;
  // Kept once the credentials are in place and before transmission, so that the copy is there when
  // a challenge or a too-brief interval asks for a resend.
  m_request.keep(request);

  const int result = vesk::resultOfSend(transmit(request));
  if (result != kRequestOk) IMS_ERROR("%s | send() returned Error", sender);
  return result;
}

int SipSubscribeService::Subscribe(const char* to, const char* event) {
  return SubscribeEx(to, event) == kRequestOk ? SubscribeExSend() : kRequestFailed;
}

int SipSubscribeService::SendSubscribeWithAuth() {
  const vesk::CallScope scope;
  // Returns 1 when sent and 0 when not, so callers test it with "!" and do not compare it with
  // kRequestOk. The kept request is checked first, so that no CSeq number is spent when there is
  // nothing to send again.
  SipClientConnection* request = m_request.isKept() ? startSubscribe() : nullptr;
  if (!request) return 0;
  AttachAdditionalHeaders(request);
  return m_request.restoreOn(*request) && send("SipSubscribeService::notifyResponse", *request) == kRequestOk;
}

// Refreshing.

int SipSubscribeService::ReSubscribe(const char* to) {
  if (m_event.empty() || !mainConnection()) return refuse(kErrGeneral);
  if (!to) return refuse(kErrInvalidArgument);
  // The address only has to occur within the connection's URI: "sip:a@b" matches "<sip:a@b>". An
  // empty one is refused later by SubscribeEx.
  if (!connectionUri() || !vesk::contains(connectionUri(), to)) {
    IMS_ERROR("SipSubscribeService::ReSubscribe | To Header different from Subscribe");
    return refuse(kErrGeneral);
  }
  return Subscribe(to, m_event.c_str());
}

// A refresh that cannot leave lets the subscription lapse, and the listener has last heard that it holds. Nothing else
// can tell the end of a refresh that never left, which may not even have been started.
void SipSubscribeService::TimerEventCallback() {
  // Read before the attempt, because SubscribeExSend clears m_isUnsubscribing on its way; the code
  // reported belongs to the state in which the timer fired.
  const rzErrorCodes failure = failureCode();
  if (ReSubscribe(connectionUri()) == kRequestOk) return;
  IMS_ERROR("SipSubscribeService::TimerEventCallback | ReSubscribe failed");
  m_request.restart();
  report(failure);
}

// Unsubscribing.

int SipSubscribeService::UnSubscribeEx(const char* to, const char* event) {
  const vesk::CallScope scope;
  if (!areGiven(to, event)) return refuse(kErrInvalidArgument);
  if (m_event != event) {
    IMS_ERROR("*** SipSubscribeService::UnSubscribeEx | Event different from Subscribe");
    return refuse(kErrGeneral);
  }
  // nameDialog fills m_callId during a send, so an un-subscribe with no earlier request is refused
  // here.
  if (m_callId.empty()) {
    IMS_ERROR("*** SipSubscribeService::UnSubscribeEx | Empty Call-Id");
    return refuse(kErrGeneral);
  }
  SipClientConnection* request = startSubscribe();
  if (!request) return kRequestFailed;

  // The refresh timer stops only once the request has started, so a refusal above leaves the
  // subscription being refreshed.
  StopReSubscribeTimer();
  m_request.restart();
  // Makes acceptSuccess report the end of the subscription instead of scheduling a refresh, and
  // keeps raiseExpires from lengthening the request.
  m_isUnsubscribing = true;
  request->replaceHeader("Expires", "0");
  request->replaceTopValue("Call-ID", m_callId);
  SetHeader("Event", event, nullptr);
  return kRequestOk;
}

int SipSubscribeService::UnSubscribeExSend() {
  const vesk::CallScope scope;
  SipClientConnection* request = mainConnection();
  if (!request) return kRequestFailed;
  // Set again because Open or a SubscribeExSend may have cleared it since UnSubscribeEx.
  m_isUnsubscribing = true;

  // The additional headers keep the subscription's own Expires, for the day that it is taken up again.
  AttachAdditionalHeaders(request);
  request->replaceHeader("Expires", "0");
  return send("SipSubscribeService::UnSubscribeExSend", *request);
}

int SipSubscribeService::UnSubscribe(const char* to, const char* event) {
  return UnSubscribeEx(to, event) == kRequestOk ? UnSubscribeExSend() : kRequestFailed;
}
