// The requests that a handler sends in its dialog.

#include <algorithm>
#include <iterator>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

// The steps that all methods share. `operation` includes the class.

SipRequestHandler* RequestHandler::beginRequest(const char* operation) {
  // The gate comes first, so a request that may not go out leaves the additional array untouched.
  // Callers see a closed gate and an absent core alike, as null.
  if (!passesRegistrationGate(operation)) return nullptr;
  if (!GetSipRequestHandler()) IMS_TRACE("%s | m_pSipRequestHandler is NULL", operation);
  CleanAdditionalArray();
  return GetSipRequestHandler();
}

// The second half of each request, after beginRequest() and the core's building step. It does not
// ask the registration gate again, but does require the common data.
SipRequestHandler* RequestHandler::beginSend(const char* operation) {
  if (!GetSipRequestHandler()) {
    IMS_ERROR("%s | m_pSipRequestHandler is NULL", operation);
    return nullptr;
  }
  if (!hasCommonData(operation)) return nullptr;
  preferIdentity(operation);
  return GetSipRequestHandler();
}

// The identity is a preference: if it cannot be set, the failure is traced and the request still
// goes out.
void RequestHandler::preferIdentity(const char* operation) {
  if (!SetPPreferredId()) IMS_TRACE("%s | SetPPreferredId() Failure", operation);
}

// BYE.

namespace {

// The states from which a BYE may leave; from the confirmed state, also while a re-INVITE or UPDATE is in progress.
constexpr RzSipSessionStates kStatesForBye[] = {RZE_SESS_CONFIRMED, RZE_SESS_REINV_INITIATED, RZE_SESS_REINV_REJECTED,
                                                RZE_SESS_REINV_CANCELLING, RZE_SESS_UPDATE_INITIATED};

// RZE_SESS_ACK_PENDING, RZE_SESS_TERM_PENDING and RZE_SESS_TERMINATED are not in the list, so the
// callers below deal with them by name.
bool allowsBye(RzSipSessionStates state) {
  return std::find(std::begin(kStatesForBye), std::end(kStatesForBye), state) != std::end(kStatesForBye);
}

}  // namespace

// The session's state moves only once the BYE has gone, so that a BYE that cannot go leaves the call to be ended again.
int RequestHandler::InitByeMessage() {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::InitBye | this %x", this);
  IMS_TRACE("RequestHandler::InitByeMessage() | Enter");
  const char* dialogId = GetDialogID();
  if (!dialogId || !processor()) {
    IMS_ERROR("RequestHandler::InitByeMessage() | m_pRequestProcessor/pDialogID is NULL. InitByeMessage Failed");
    return 0;
  }
  const RzSipSessionStates state = processor()->GetCurrentSessionState(dialogId);
  IMS_TRACE("RequestHandler::InitByeMessage() | eCurrentSessionState: %d", state);
  if (state == RZE_SESS_ACK_PENDING) {
    // The callee must not send BYE before the ACK (RFC 3261, 15).
    IMS_TRACE("RequestHandler::InitByeMessage() | session not in RZE_SESS_CONFIRMED state %d", state);
    // Nothing has been built although 1 is returned: the move records that the session is to end.
    // The caller goes on to SendByeMessage() as usual, which holds back while the state is
    // RZE_SESS_TERM_PENDING.
    move(RZE_SESS_TRIG_TERMINATE_BEFORE_ACK, dialogId);
    return 1;
  }
  // RZE_SESS_TERM_PENDING passes although allowsBye() refuses it, so that a BYE can be built in
  // that state.
  if (!allowsBye(state) && state != RZE_SESS_TERM_PENDING) {
    IMS_ERROR("RequestHandler::InitByeMessage() | InitByeMessage called in invalid state");
    return 0;
  }
  IMS_TRACE("RequestHandler::InitByeMessage() | session in state %d. Preparing BYE", state);
  return prepareBye();
}

// Builds the BYE without looking at the session state, so that giveUpOnAck() can use it too. The
// core must exist; both callers first make sure of a dialog ID and a processor.
int RequestHandler::prepareBye() {
  CleanAdditionalArray();
  // The core has to create the message first, as the identity and security headers below are put
  // on it.
  if (GetSipRequestHandler()->InitByeMessage() != 1) return 0;
  preferIdentity("RequestHandler::InitBye");
  requireSecAgreeInImsMode();
  return 1;
}

void RequestHandler::SendByeMessage() {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::SendBye | this %x", this);
  const char* dialogId = GetDialogID();
  if (!dialogId || !processor()) {
    IMS_ERROR("RequestHandler::SendByeMessage() | m_pRequestProcessor/pDialogID returned NULL. SendBye failed");
    return SetLastErrorCode(kErrGeneral);
  }

  // The state is read afresh, since it may have changed since InitByeMessage().
  // RZE_SESS_TERMINATED is let through here, though InitByeMessage() refuses it. There is no
  // return value: a failure to send shows in the last error code and as an event.
  const RzSipSessionStates state = processor()->GetCurrentSessionState(dialogId);
  if (state == RZE_SESS_TERM_PENDING) {
    IMS_TRACE("RequestHandler::SendByeMessage() | session in RZE_SESS_TERM_PENDING state. Bye will be sent later");
  } else if (!allowsBye(state) && state != RZE_SESS_TERMINATED) {
    IMS_ERROR("RequestHandler::SendByeMessage() | SendByeMessage called in invalid state");
  } else if (hasCommonData("RequestHandler::SendByeMessage")) {
    IMS_TRACE("RequestHandler::SendByeMessage() | session in state %d | Sending BYE", state);
    sendPreparedBye(dialogId);
  }
}

// On a refusal the session stays where it was, and the component hears that its BYE has failed.
bool RequestHandler::sendPreparedBye(const char* dialogId) {
  if (!GetSipRequestHandler()->SendByeMessage()) {
    IMS_ERROR("RequestHandler::SendByeMessage | BYE not sent. State unaffected");
    SetLastErrorCode(kErrGeneral);
    // The last argument is false because no response has arrived that the component could receive.
    raise(kEventRequestFailed, dialogId, false);
    return false;
  }
  move(RZE_SESS_TRIG_BYE, dialogId);
  SetReferChildSessionService();
  return true;
}

// UPDATE, INFO and any other method.

int RequestHandler::UpdateEx() {
  SetLastErrorCode(kErrNone);
  // The session is not moved yet; that waits for UpdateExSend(), so an UPDATE that is built but
  // not sent does not block other offers.
  return GenericMessageEx("UPDATE");
}

int RequestHandler::UpdateExSend(const char* body, unsigned int length) {
  const vesk::CallScope scope;
  SetLastErrorCode(kErrNone);
  const char* dialogId = GetDialogID();
  // refresh() sets this mark between UpdateEx() and UpdateExSend(). Its call with a null body and
  // length 0 therefore skips the offer check, leaves the session's state alone and stores no
  // content.
  const bool isRefresh = GetSipRequestHandler() && GetSipRequestHandler()->IsSessionRefreshRequest();
  // An UPDATE without a body makes no offer, so it cannot cross another one and needs no
  // permission.
  if (length != 0 && !allowsOwnOffer("UpdateExSend", "UPDATE", dialogId)) return fail(kErrGeneral);
  // The move comes before sending, unlike that of a BYE. `hasMoved` remembers whether this call
  // made it.
  const bool hasMoved = !isRefresh && moveForRequest("UpdateExSend", RZE_SESS_TRIG_UPDATE, dialogId);

  const int result = GenericMessageExSend(body, length);
  // Undoes just the move made above. A failed refresh, or an UPDATE that did not move the session,
  // must not finish an exchange that belongs to another request.
  if (result != kRequestOk && hasMoved) finishUpdate(false, dialogId);
  // A session refresh must not go back to an older offer.
  if (SipDialog* dialog = result == kRequestOk && length != 0 ? GetSipDialog() : nullptr) {
    // Reached after a successful send with a body, so a failed offer does not replace the stored
    // one.
    dialog->StoreLastContent(dialog->latestConnection(), body, length);
  }
  return result;
}

// Unlike UPDATE and BYE, INFO has no effect on the session state; this step and InfoExSend() just
// add the shared checks to the core's calls.
int RequestHandler::InfoEx() {
  SipRequestHandler* core = beginRequest("RequestHandler::InfoEx");
  return core ? core->InfoEx() : kRequestFailed;
}

int RequestHandler::InfoExSend(const char* body, unsigned int length) {
  SipRequestHandler* core = beginSend("RequestHandler::InfoExSend");
  return core ? core->InfoExSend(body, length) : kRequestFailed;
}

int RequestHandler::GenericMessageEx(const char* method) {
  SipRequestHandler* core = beginRequest("RequestHandler::GenericMessageEx");
  if (!core) return kRequestFailed;
  // Noted after beginRequest() has succeeded, so a request stopped at the gate does not change the
  // noted method.
  noteGenericMethod(method);
  return core->GenericMessageEx(method);
}

int RequestHandler::GenericMessageExSend(const char* body, unsigned int length) {
  SipRequestHandler* core = beginSend("RequestHandler::GenericMessageExSend");
  if (!core) return kRequestFailed;
  // The content to send may differ from the arguments, so the call below takes both pointer and
  // size from `content` and not from `body` and `length`. An empty optional means that the request
  // must not go.
  const std::optional<std::string_view> content = completeGenericRequest(body, length, nullptr);
  if (!content) {
    IMS_ERROR("RequestHandler::GenericMessageExSend | Notify without a body");
    return fail(kErrInvalidArgument);
  }
  return core->GenericMessageExSend(content->data(), static_cast<unsigned int>(content->size()));
}

// REFER.

int RequestHandler::ReferEx(const char* referTo) {
  IMS_TRACE("RequestHandler::ReferEx | this %x", this);
  constexpr const char* kOperation = "RequestHandler::ReferEx";
  // The common data is checked before the gate; if it is absent, beginRequest() is not called at
  // all.
  SipRequestHandler* core = hasCommonData(kOperation) ? beginRequest(kOperation) : nullptr;
  if (!core) return kRequestFailed;
  if (vesk::viewOf(referTo).empty()) {
    IMS_TRACE("*** RequestHandler::ReferEx() | FAILED");
    return fail(kErrInvalidArgument);
  }

  IMS_TRACE("RequestHandler::ReferEx|ReferToHeader:%s", referTo);
  // No error code is set on this path, so whatever the core has left remains readable.
  if (core->ReferEx(referTo) != kRequestOk) {
    IMS_ERROR("RequestHandler::ReferEx | SipRequestHandler ReferEx FAIL");
    return kRequestFailed;
  }
  // These headers must follow the core's ReferEx(), which creates the message they belong to.
  // "Privacy: none" asks the network to apply no privacy to this request (RFC 3323).
  requireSecAgreeInImsMode();
  SetHeader("Privacy", "none");
  preferIdentity(kOperation);
  return kRequestOk;
}

int RequestHandler::ReferExSend(const char* body, unsigned int length) {
  SipRequestHandler* core = beginSend("RequestHandler::ReferExSend");
  return core ? core->ReferExSend(body, length) : kRequestFailed;
}

// Does both steps in one call; the send is skipped if the preparation fails. ReferEx() tests the
// target as well, but testing it here reports kErrInvalidArgument before the common data and the
// registration are looked at.
int RequestHandler::Refer(const char* referTo, const char* body, unsigned int length) {
  SetLastErrorCode(kErrNone);
  IMS_TRACE("RequestHandler::Refer | this %x", this);
  if (vesk::viewOf(referTo).empty()) {
    IMS_TRACE("*** RequestHandler::Refer() | FAILED");
    return fail(kErrInvalidArgument);
  }
  IMS_TRACE("RequestHandler::Refer|ReferToHeader:%s", referTo);
  return ReferEx(referTo) == kRequestOk && ReferExSend(body, length) == kRequestOk ? kRequestOk : kRequestFailed;
}

// Session refresh by re-INVITE.

std::optional<RequestHandler::RefreshOffer> RequestHandler::refreshOffer(const char* /*dialogId*/) {
  // The dialog ID is not needed, since the handler's own request leads to its dialog. Without a
  // request or a dialog there is nothing to base an offer on, and nullopt is returned.
  if (!request()) {
    IMS_SERIOUS("RequestHandler::SendSessionRefreshInvite | RequestHandler object is NULL");
    return std::nullopt;
  }
  if (const SipDialog* dialog = GetSipDialog()) return offerOf(*dialog, *request());
  IMS_ERROR("RequestHandler::SendSessionRefreshInvite | getDialogID does not have Dialog");
  return std::nullopt;
}

// The re-INVITE is built by the carrier and not by this handler's core; passing `this` tells the
// carrier which handler it is for.
int RequestHandler::prepareRefresh(SessionService& carrier, const char* /*dialogId*/) {
  return carrier.ReInviteEx(this);
}
