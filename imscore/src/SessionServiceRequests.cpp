// The requests that follow a session's INVITE.

#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

// The steps that all methods share. `operation` includes the class.

SipSessionService* SessionService::beginRequest(const char* operation, Gate gate, const char* dialogId) {
  // The gate and dialog are judged by coreFor alone. When it gives null, the additional array is
  // left as it was, so a refused request disturbs nothing that an earlier call prepared.
  SipSessionService* core = coreFor(operation, gate, dialogId);
  if (core) CleanAdditionalArray();
  return core;
}

// Null stands both for a missing core and for missing common data, so each send method needs a
// single test before it goes on. No gate is passed here, unlike in beginRequest.
SipSessionService* SessionService::beginSend(const char* operation) {
  SipSessionService* core = coreFor(operation);
  return core && hasCommonData(operation) ? core : nullptr;
}

// Null and empty ids are treated alike and fall back to GetDialogID(). The result can still be
// null, which is why callers such as AckExSend and ByeExSend test it before use.
const char* SessionService::idOrOnlyDialog(const char* dialogId) {
  return vesk::viewOf(dialogId).empty() ? GetDialogID() : dialogId;
}

// ACK and CANCEL.

// The ACK of a 2xx that has come goes whatever the registration (RFC 3261, 13.2.2.4).
int SessionService::AckEx(const char* dialogId) {
  // Only the request is formed here. The dialog's state waits for AckExSend, so forming an ACK
  // that is then not sent moves nothing.
  SipSessionService* core = beginRequest("SessionService::AckEx", Gate::kNone, dialogId);
  return core ? core->AckEx(dialogId) : kRequestFailed;
}

// An ACK needs only the SIP session, so this skips beginSend and its test for common data.
int SessionService::AckExSend(const char* body, unsigned int length, const char* dialogId) {
  if (!sipSession()) {
    IMS_ERROR("SessionService::AckExSend | m_pSipSessionService/m_pSessionHolder NULL");
    return kRequestFailed;
  }
  const char* id = idOrOnlyDialog(dialogId);
  // The result is not looked at: the ACK goes out even when the state machine refuses the move.
  moveForRequest("AckExSend", RZE_SESS_TRIG_ACK, id);
  // Each dialog is noted once, however often its ACK is repeated. beginReInvite empties the list,
  // so that the ACK of the next INVITE can be noted afresh.
  if (id && !isAcknowledged(id)) m_acknowledged.emplace_back(id);
  // The id found above serves the state and the list. The core gets the caller's own dialogId,
  // which may be null.
  return sendAck(body, length, dialogId);
}

// With a parent set, four headers are taken off before the ACK is sent; without one, the request
// goes as AckEx and the caller left it.
int SessionService::sendAck(const char* body, unsigned int length, const char* dialogId) {
  if (m_pParent) {
    IMS_TRACE("SessionService::AckExSend | Session refresh ACK message, removing | removing session timer headers");
    for (const char* name : {"Session-Expires", "Supported", "Content-Type", "Contact"}) RemoveHeader(name, dialogId);
  }
  return sipSession()->AckExSend(body, length, dialogId);
}

int SessionService::Ack(const char* dialogId) {
  return AckEx(dialogId) == kRequestOk ? AckExSend(nullptr, 0, dialogId) : kRequestFailed;
}

// The result is 1 or 0 here, not kRequestOk or kRequestFailed. The error code is cleared before
// the move, so an error that the move sets is not wiped. A refused move also stops the core's
// Cancel() from being called: a confirmed session, for example, has no transition for CANCEL.
int SessionService::Cancel() {
  SipSessionService* core = coreFor("SessionService::Cancel");
  if (!core) return 0;
  SetLastErrorCode(kErrNone);
  return moveForRequest("Cancel", RZE_SESS_TRIG_CANCEL, GetDialogID()) && core->Cancel() == 1;
}

// Re-INVITE.

template <typename Prepare>
int SessionService::beginReInvite(SessionParty& established, const char* dialogId, Prepare prepare) {
  // All checks come before the state moves, and `prepare` runs last, so a failure up to the move
  // needs no undoing and only a failed `prepare` does.
  if (!dialogId) {
    IMS_ERROR("SessionService::ReInviteEx | m_pRequestProcessor/DialogID is NULL. Cannot form RE-INVITE");
    return fail(kErrGeneral);
  }
  // The party that owns the dialog is asked, not this object, which merely carries the new
  // request.
  if (!established.allowsOwnOffer("ReInviteEx", "INVITE", dialogId)) return fail(kErrGeneral);
  // Otherwise the state is another re-INVITE's too.
  const bool isOnlyOffer = stateOf(dialogId) == RZE_SESS_CONFIRMED;
  // A dialog in conf goes to reInit. One already in reInit stays there and is accepted too, which
  // is why the state before the move had to be read first.
  if (!moveForRequest("ReInviteEx", RZE_SESS_TRIG_REINVITE, dialogId)) return kRequestFailed;
  // The dialog is remembered only when this call took it out of the confirmed state.
  // abandonReInvite then has nothing to end if another re-INVITE was already running.
  if (isOnlyOffer) m_reInvitedDialog = dialogId;
  m_acknowledged.clear();

  const int result = prepare();
  // The state has already moved, so without this a request that was never formed would leave the
  // dialog waiting in reInit.
  if (result != kRequestOk) abandonReInvite();
  return result;
}

// This object carries the re-INVITE while `established` owns the dialog. The gate is therefore
// asked without a dialog id, and the id falls back to the only dialog of `established`, not of
// this object.
int SessionService::ReInviteEx(SessionService* established, const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::ReInviteEx", Gate::kUnlessEmergency);
  if (!core) return kRequestFailed;
  if (!established) {
    IMS_ERROR("SessionService::ReInviteEx | Illegal Input Parameter");
    return fail(kErrInvalidArgument);
  }
  // The checks and the state use the resolved id, while the core receives dialogId as the caller
  // gave it. Capturing by reference is enough, as the lambda runs before beginReInvite returns.
  return beginReInvite(*established, established->idOrOnlyDialog(dialogId),
                       [&] { return core->ReInviteEx(established->sipSession(), dialogId); });
}

// Does the same for a dialog that a RequestHandler owns, but with the gate kAlways and with that
// handler's own dialog id, as there is none to choose.
int SessionService::ReInviteEx(RequestHandler* established) {
  SipSessionService* core = beginRequest("SessionService::ReInviteEx", Gate::kAlways);
  if (!core) return kRequestFailed;
  if (!established) {
    IMS_ERROR("SessionService::ReInviteEx | Illegal Input Parameter");
    return fail(kErrInvalidArgument);
  }
  return beginReInvite(*established, established->GetDialogID(),
                       [&] { return core->ReInviteEx(established->GetSipRequestHandler()); });
}

int SessionService::ReInviteExSend(const char* body, unsigned int length, const char* dialogId) {
  SipSessionService* core = beginSend("SessionService::ReInviteExSend");
  if (!core) return kRequestFailed;
  requireSecAgreeIfVerified(dialogId);
  // The option tag 100rel announces reliable provisional responses (RFC 3262), which QoS
  // preconditions rely on.
  if (sessionHolder()->qosMode() != kQoSNone) SetHeader("Supported", "100rel");

  // The SIP core keeps the offer for a session refresh only when it is told the dialog.
  const char* id = idOrOnlyDialog(dialogId);
  const int result = core->ReInviteExSend(body, length, id);
  if (result == kRequestOk) {
    SetLastErrorCode(kErrNone, dialogId);
  } else {
    IMS_ERROR("SessionService::ReInviteExSend | ReInviteExSend is failed");
    // Nothing went out, so no response can close this re-INVITE; the state has to be led back
    // here.
    endReInvite(id);
  }
  return result;
}

// The stack acknowledges a refusal by itself.
void SessionService::endReInvite(const char* dialogId) {
  m_reInvitedDialog.clear();
  const RzSipSessionStates state = stateOf(dialogId);
  // These are the states in which a re-INVITE still lacks its final response. In reAck a 2xx has
  // come and its ACK is due, and in conf there is nothing to end.
  if (state != RZE_SESS_REINV_INITIATED && state != RZE_SESS_REINV_EARLY && state != RZE_SESS_REINV_CANCELLING) return;
  // Two steps are needed, as no single trigger leads back: reInit goes to reRej on the failure and
  // from there to conf on the ACK. Stopping after the first would leave the dialog in reRej, which
  // refuses UPDATE.
  move(RZE_SESS_TRIG_FAILURE, dialogId);
  move(RZE_SESS_TRIG_ACK, dialogId);
}

// No response will move the state any more, and in it the callee could not even hang up.
void SessionService::abandonReInvite() {
  // The id is moved out before the call because endReInvite clears m_reInvitedDialog first.
  // Passing that member's own c_str() would empty the text while it is still needed.
  if (!m_reInvitedDialog.empty()) endReInvite(std::exchange(m_reInvitedDialog, {}).c_str());
}

// An offer needs a SIP session, its main connection and the dialog. If one is missing the result
// is nullopt, so callers must test it before use.
std::optional<SessionService::RefreshOffer> SessionService::refreshOffer(const char* dialogId) {
  if (!sipSession()) {
    IMS_SERIOUS("SessionService::SendSessionRefreshInvite | SessionService object is NULL");
    return std::nullopt;
  }
  const SipClientConnection* invite = sipSession()->mainConnection();
  if (!invite) {
    IMS_SERIOUS("SessionService::SendSessionRefreshInvite | Client Connection on sesssionservice is NULL");
    return std::nullopt;
  }
  // The lookup fills this pointer, and it is followed only when the lookup returns true.
  SipDialog* dialog = nullptr;
  if (sipSession()->CheckandReturnSipDialogInList(idOrOnlyDialog(dialogId), &dialog))
    return offerOf(*dialog, *invite, m_inviteContentType);
  IMS_ERROR("SessionService::SendSessionRefreshInvite | Dialog not found");
  return std::nullopt;
}

// Here the roles are turned round: `carrier` sends the re-INVITE and keeps the note of it for
// undoing, while this object stays the owner of the dialog.
int SessionService::prepareRefresh(SessionService& carrier, const char* dialogId) {
  return carrier.ReInviteEx(this, dialogId);
}

// BYE.

// A BYE ends what exists, and goes whatever the registration (RFC 3261, 15).
int SessionService::ByeEx(const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::ByeEx", Gate::kNone, dialogId);
  // Any result other than kRequestFailed counts as formed, and the identity is added only then.
  if (!core || core->ByeEx(dialogId) == kRequestFailed) return kRequestFailed;
  preferIdentity("SessionService::ByeEx", dialogId);
  return kRequestOk;
}

int SessionService::ByeExSend(const char* dialogId) {
  SipSessionService* core = beginSend("SessionService::ByeExSend");
  if (!core) return kRequestFailed;
  requireSecAgreeIfVerified(dialogId);

  // A BYE that cannot go leaves the session as it was, to be ended again.
  const bool isSent = core->ByeExSend(dialogId) == kRequestOk;
  const char* id = idOrOnlyDialog(dialogId);
  // Without an id or a processor just the state is left alone; the result still tells whether the
  // BYE went.
  if (!id || !processor()) {
    IMS_ERROR("SessionService::ByeExSend | m_pRequestProcessor/DialogID is NULL. Csnnot set state");
  } else if (isSent) {
    // The move needs the record that the next call removes, so the order matters.
    moveForRequest("ByeExSend", RZE_SESS_TRIG_BYE, id);
    processor()->RemoveSessionStateMachineByDialogID(id);
  }
  if (isSent) SetReferChildSessionService();
  SetLastErrorCode(isSent ? kErrNone : kErrGeneral, dialogId);
  return isSent ? kRequestOk : kRequestFailed;
}

int SessionService::Bye(const char* dialogId) {
  return ByeEx(dialogId) == kRequestOk ? ByeExSend(dialogId) : kRequestFailed;
}

// PRACK and UPDATE.

int SessionService::PrackEx(const char* dialogId, int which) {
  // Neither half of a PRACK moves the dialog's state; the transition table has no column for it.
  SipSessionService* core = beginRequest("SessionService::PrackEx", Gate::kUnlessEmergency, dialogId);
  return core ? core->PrackEx(dialogId, which) : kRequestFailed;
}

int SessionService::PrackExSend(const char* body, unsigned int length, const char* dialogId, int which) {
  SipSessionService* core = beginSend("SessionService::PrackExSend");
  if (!core) return kRequestFailed;
  // Without a Security-Verify value both headers are removed, since a leftover Proxy-Require would
  // still oblige proxies to support what it names.
  if (hasSecurityVerify()) {
    requireSecAgree(dialogId);
  } else {
    RemoveHeader("Security-Verify", dialogId);
    RemoveHeader("Proxy-Require", dialogId);
  }
  return core->PrackExSend(body, length, dialogId, which);
}

int SessionService::UpdateEx(const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::UpdateEx", Gate::kUnlessEmergency, dialogId);
  return core ? core->UpdateEx(dialogId) : kRequestFailed;
}

int SessionService::UpdateExSend(const char* body, unsigned int length, const char* dialogId) {
  const vesk::CallScope scope;
  SipSessionService* core = beginSend("SessionService::UpdateExSend");
  if (!core) return kRequestFailed;
  requireSecAgreeIfVerified(dialogId);

  const char* id = idOrOnlyDialog(dialogId);
  // A session refresh takes no part in the UPDATE state: it neither moves it below nor finishes it
  // on failure.
  const bool isRefresh = core->IsSessionRefreshRequest(id);
  // A body is taken as an offer, so an UPDATE of length 0 skips this test.
  if (length != 0 && !allowsOwnOffer("UpdateExSend", "UPDATE", id)) {
    SetLastErrorCode(kErrGeneral, dialogId);
    return kRequestFailed;
  }
  // From conf this leads to upd, where the table refuses a second UPDATE or a re-INVITE until the
  // first is finished.
  if (!isRefresh && !moveForRequest("UpdateExSend", RZE_SESS_TRIG_UPDATE, id)) {
    SetLastErrorCode(kErrGeneral, dialogId);
    return kRequestFailed;
  }
  const int result = core->UpdateExSend(body, length, id);
  // Only a move made above is finished. For a refresh this would end an UPDATE that it never
  // started.
  if (result != kRequestOk && !isRefresh) finishUpdate(false, id);
  return result;
}

// INFO, REFER and any other method.

int SessionService::InfoEx(const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::InfoEx", Gate::kAlways, dialogId);
  return core ? core->InfoEx(dialogId) : kRequestFailed;
}

int SessionService::InfoExSend(const char* body, unsigned int length, const char* dialogId) {
  SipSessionService* core = beginSend("SessionService::InfoExSend");
  if (!core) return kRequestFailed;
  requireSecAgreeIfVerified(dialogId);
  return core->InfoExSend(body, length, dialogId);
}

int SessionService::ReferEx(const char* referTo, const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::ReferEx", Gate::kAlways, dialogId);
  if (!core || !hasCommonData("SessionService::ReferEx")) return kRequestFailed;
  // Tested before the trace below, which prints referTo as a string and so must not get null.
  if (vesk::viewOf(referTo).empty()) {
    IMS_ERROR("SessionService::ReferEx() | Illegal Parameter");
    SetLastErrorCode(kErrInvalidArgument, dialogId);
    return kRequestFailed;
  }

  IMS_TRACE("SessionService::ReferEx|ReferToHeader:%s", referTo);
  if (core->ReferEx(referTo, dialogId) == kRequestFailed) {
    IMS_ERROR("SessionService::ReferEx | ReferEx is failed");
    return kRequestFailed;
  }
  requireSecAgreeInImsMode(dialogId);
  // The value "none" asks that no privacy be applied to the request (RFC 3323).
  SetHeader("Privacy", "none", dialogId);
  SetLastErrorCode(kErrNone, dialogId);
  return kRequestOk;
}

int SessionService::ReferExSend(const char* body, unsigned int length, const char* dialogId) {
  SipSessionService* core = beginSend("SessionService::ReferExSend");
  if (!core) return kRequestFailed;
  preferIdentity("SessionService::ReferExSend", dialogId);
  return core->ReferExSend(body, length, dialogId);
}

int SessionService::Refer(const char* referTo, const char* body, unsigned int length, const char* dialogId) {
  CleanAdditionalArray();
  if (!vesk::viewOf(referTo).empty()) {
    IMS_TRACE("SessionService::Refer|ReferToHeader:%s", referTo);
    // The result of the send is returned as it is. A ReferEx that fails ends like an empty
    // referTo, with kErrInvalidArgument.
    if (ReferEx(referTo, dialogId) == kRequestOk) return ReferExSend(body, length, dialogId);
  }
  IMS_ERROR("SessionService::Refer() | Illegal Parameter");
  SetLastErrorCode(kErrInvalidArgument, dialogId);
  return kRequestFailed;
}

int SessionService::GenericMessageEx(const char* method, const char* dialogId) {
  SipSessionService* core = beginRequest("SessionService::GenericMessageEx", Gate::kAlways, dialogId);
  if (!core) return kRequestFailed;
  noteGenericMethod(method);
  return core->GenericMessageEx(method, dialogId);
}

int SessionService::GenericMessageExSend(const char* body, unsigned int length, const char* dialogId) {
  SipSessionService* core = beginSend("SessionService::GenericMessageExSend");
  if (!core) return kRequestFailed;
  // With no value the view is empty, its data() null and its size 0, so the message goes without a
  // body. The view owns no bytes, so it must be used while their owner is unchanged.
  const std::string_view content = completeGenericRequest(body, length, dialogId).value_or(std::string_view());
  return core->GenericMessageExSend(content.data(), static_cast<unsigned int>(content.size()), dialogId);
}
