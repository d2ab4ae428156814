// The requests of an INVITE transaction: the first INVITE or a re-INVITE, their re-sends, the ACK and the CANCEL.

#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;
using vesk::viewOf;

namespace {

constexpr const char* kInvite = CC_GET_STR(CC_METHOD_INVITE);
// Twice the value of 70 that RFC 3261 recommends for a first request. resendInvite() uses it when
// the INVITE ran out of hops.
constexpr const char* kDoubledMaxForwards = "140";

// Without a registration, only the response can tell an emergency caller that it is behind a NAT (RFC 3581).
void askForRportIfUnregistered(SipClientConnection& invite) {
  MirelConfig* config = invite.config();
  // All three conditions must hold: keep-alive is enabled, the connection uses the emergency
  // configuration, and that configuration is not registered. Without a configuration the Via stays
  // as it is.
  if (config && config->GetKeepAliveEnableStatus() && invite.configId() == kMirelEmergency &&
      config->GetSipRegistrationStatus(kMirelEmergency) == 0) {
    invite.SetParameter("Via", nullptr, "rport", "");
  }
}

// In a request that this side has received, To names this side. kErrNone, or the error for a missing header.
VESK_EXCEPTION_CODES copyDialogIdentity(const SipConnection& origin, SipClientConnection& invite) {
  struct Field {
    const char* name;
    const char* nameWhenReceived;
    const char* logName;
  };
  // For a received INVITE with From A and To B, the re-INVITE of this side needs From B and To A,
  // tags included. For an INVITE that this side sent, the headers are copied under their own
  // names.
  constexpr Field kFields[] = {
      {"Call-ID", "Call-ID", "CallId"}, {"From", "To", "FromHeader"}, {"To", "From", "ToHeader"}};

  for (const Field& field : kFields) {
    if (invite.copyHeader(origin, field.name, origin.isIncoming() ? field.nameWhenReceived : field.name)) continue;
    IMS_ERROR("SipSessionService::ReInviteEx | Original %s is NULL", field.logName);
    // The address comparison singles out the first row. A missing Call-ID thus gives kErrNoMemory
    // in both directions, and a missing From or To gives kErrGeneral only if the original request
    // was received.
    return origin.isIncoming() && &field != kFields ? kErrGeneral : kErrNoMemory;
  }
  return kErrNone;
}

}  // namespace

// The first INVITE.

int SipSessionService::InviteEx() {
  const vesk::CallScope scope;
  if (!mainConnection()) return kRequestFailed;
  // A request that is still in progress is left untouched, and the caller can tell this result
  // from a failure. On success, headers can be set until InviteExSend() sends the INVITE.
  if (m_eInDialogRequest != CC_METHOD_NONE) return vesk::kRequestInProgress;
  setRequestInProgress(CC_METHOD_INVITE);
  startInvite();
  return kRequestOk;
}

void SipSessionService::startInvite() {
  // The first INVITE and a re-INVITE both begin here. The flags have to be reset for each:
  // m_isInviteUnsent steers calls without an id to the main connection, and a leftover
  // m_isInviteCancelled would keep resendInvite() from answering a challenge.
  m_invite.restart();
  m_isInviteUnsent = true;
  m_isInviteCancelled = false;
  startRequest(kInvite);
}

int SipSessionService::InviteExSend(const char* body, const char* contentLength, int /*unused*/) {
  constexpr const char* kSender = "SipSessionService::InviteExSend";
  const vesk::CallScope scope;
  setRequestInProgress(CC_METHOD_INVITE);
  SipClientConnection* invite = mainConnection();
  if (!invite) {
    IMS_ERROR("SipSessionService::InviteExSend | m_pSipClientConnection is NULL");
    return kRequestFailed;
  }
  askForRportIfUnregistered(*invite);

  // The length comes as text. " 120 " gives 120, "120 bytes" gives 120 as well, and null, text
  // without leading digits or a number too large to read gives 0.
  const unsigned int length = vesk::readDecimal(vesk::leadingDigits(vesk::trim(viewOf(contentLength)))).value_or(0);
  if (!takeBody(kSender, *invite, m_invite.body(), vesk::contentOf(body, length))) return kRequestFailed;
  return sendInvite(kSender, *invite, nullptr);
}

int SipSessionService::Invite(const char* body, const char* contentLength, int /*unused*/) {
  const int result = InviteEx();
  // A failure of the first half is returned unchanged, kRequestInProgress included. Whoever wants
  // to set headers in between has to call the two halves separately.
  return result == kRequestOk ? InviteExSend(body, contentLength) : result;
}

int SipSessionService::sendInvite(const char* sender, SipClientConnection& invite, const char* dialogId) {
  // The first INVITE and the re-INVITE both end up here. If the credentials cannot be added,
  // nothing has been sent yet and m_isInviteUnsent stays true.
  if (!addCredentials(sender, invite, m_invite)) return fail(kErrNoMemory);
  AttachAdditionalHeaders(&invite);
  m_invite.body().describeOn(invite);
  if (rzGetSessionTimerStatus() == vesk::kSessionTimerOn) {
    SipCoreSessionTimer::ProcessOutgoingSessionRefreshRequest(this, dialogId);
  }
  // A re-INVITE is left out because startReInvite() has already taken the privacy value from the
  // dialog.
  if (!m_bReInvite && invite.hasHeader("Privacy")) invite.rzSetPrivacyHeader(invite.getHeader("Privacy"));

  // The copy is taken once credentials, headers, body description and session timer are all in
  // place, and before sending, because the answer may call for a resend that starts from it. A
  // header added after this line would be missing from the resend.
  m_invite.keep(invite);
  const int result = vesk::resultOfSend(transmit(invite));
  if (result != kRequestOk) {
    IMS_SERIOUS("%s | Send FAILED", sender);
    // After a failed send the session still counts as having an INVITE, so connectionForHeader()
    // goes on accepting headers.
    m_eSessionRequest = CC_METHOD_INVITE;
    return result;
  }
  // From here on, calls without an id go to the listed dialog, if there is one, rather than to the
  // main connection.
  m_isInviteUnsent = false;
  vesk::recordMilestone(vesk::SessionMilestone::kStart, invite.callId().data());
  IMS_TRACE("EVENT_SIP_SESSION_START: %s ", invite.callId());
  return kRequestOk;
}

// Sending it again.

bool SipSessionService::resendInvite(RetryCause cause) {
  SipClientConnection* invite = mainConnection();
  // Once Cancel() has been called, a challenge or a 422 that arrives late must not bring the
  // INVITE back to life.
  if (!invite || m_isInviteCancelled) return false;
  // The change is made in the kept copy, before restoreOn() below writes that copy onto the
  // connection.
  if (cause == RetryCause::kTooManyHops) m_invite.replaceHeader("Max-Forwards", kDoubledMaxForwards);

  // Other requests may have counted the dialog's CSeq up meanwhile.
  const SipDialog* dialog = m_bReInvite ? invite->rzSipisDialogPresent() : nullptr;
  // Starting the request takes the next number, so the dialog's current one has to be set first.
  // If the dialog has counted up to 5, the resend goes out with 6.
  if (dialog) invite->rzSipSetCallCSeqNum(static_cast<int>(dialog->localCSeq()));
  startRequest(kInvite);
  AttachAdditionalHeaders(invite);
  // startRequest() has begun a new INVITE, so the headers and body of the earlier attempt have to
  // be put back before it is routed and signed.
  if (!m_invite.restoreOn(*invite)) {
    IMS_SERIOUS("SipSessionService::notifyResponse | OutputStream is Null");
    return false;
  }
  if (dialog) {
    routeReInvite(*invite, *dialog);
  } else {
    askForRportIfUnregistered(*invite);
  }

  if (cause == RetryCause::kIntervalTooSmall && !raiseInterval(*invite)) return false;
  // Credentials come after routing and the new interval, since a digest covers the request URI,
  // which routeReInvite() may just have changed.
  if (!addCredentials("SipSessionService::notifyResponse", *invite, m_invite)) return false;
  if (vesk::resultOfSend(transmit(*invite)) == kRequestOk) return true;
  IMS_ERROR("SipSessionService::notifyResponse | send failed");
  return false;
}

// The stack has taken the Min-SE from the 422, and writes that header too unless the request has one (RFC 4028, 7.4).
bool SipSessionService::raiseInterval(SipClientConnection& invite) {
  const unsigned short minimum = invite.getMinExpires();
  // A 422 that names no minimum gives 0 and ends the attempt. With a Min-SE of 1800 the session
  // interval is raised to exactly 1800.
  if (minimum == 0 || !invite.setSessionExpiresHeader(minimum)) return false;
  invite.removeHeaderAllValues("Min-SE");
  // It must leave the additional headers too, or AttachAdditionalHeaders() would bring the old
  // value back on the next resend.
  RemoveMultipleHeaderInAddArray("Min-SE");
  // The raised interval is kept as well. If the resend is challenged in turn, the following
  // attempt starts from the new value and not from the one that was refused.
  m_invite.keep(invite);
  return true;
}

bool SipSessionService::SetNewSessionExpiresAndResend() {
  const vesk::CallScope scope;
  // Without a kept INVITE there is nothing to repeat, so the result is false and nothing is sent.
  return m_invite.isKept() && resendInvite(RetryCause::kIntervalTooSmall);
}

// The re-INVITE.

int SipSessionService::ReInviteEx(SipSessionService* established, const char* dialogId) {
  const vesk::CallScope scope;
  IMS_TRACE("SipSessionService::ReInviteEx |ReInvite Entry this %x", this);
  // Both members are set before the arguments are checked, so the session counts as a re-INVITE
  // even after a failure. Open() takes that back.
  m_bReInvite = true;
  m_eSessionRequest = CC_METHOD_INVITE;
  if (!established) {
    IMS_ERROR("SipSessionService::ReInviteEx | No New SessionService is avilable for REINVITE");
    return fail(kErrInvalidArgument);
  }
  // The flag is kept apart from the pointer. If the pointer is null by the time ReInviteExSend()
  // runs, the flag still says that there was an established session, and the send is refused.
  m_hasOrigSession = true;
  m_pOrigSessionService = established;

  // Without an id this works only if the established session has exactly one dialog. With several
  // forks the lookup gives null and the call fails.
  if (SipConnection* origin = established->getDialogCreatingConnection(dialogId)) {
    return startReInvite(*origin, *established);
  }
  IMS_ERROR("SipSessionService::ReInviteEx | Orignal Client Conn is NULL");
  return fail(kErrGeneral);
}

int SipSessionService::ReInviteEx(SipRequestHandler* established) {
  const vesk::CallScope scope;
  IMS_TRACE("SipSessionService::ReInviteEx | Setting ReInvite Sesssion for this %x", this);
  m_bReInvite = true;
  m_eSessionRequest = CC_METHOD_INVITE;
  if (!established) {
    IMS_ERROR("SipSessionService::ReInviteEx | No New RequestHandler is avilable for REINVITE");
    return fail(kErrInvalidArgument);
  }
  // When the call was received, m_hasOrigSession stays as it was. With the false that Open() sets,
  // ReInviteExSend() skips its check of the id against an established session, and routeReInvite()
  // goes by the dialog alone.
  if (established->serverConnection()) return startReInvite(*established->serverConnection(), *established);
  IMS_ERROR("SipSessionService::ReInviteEx | Orignal Server Conn is NULL");
  return fail(kErrGeneral);
}

// `origin` is the connection that made the dialog.
int SipSessionService::startReInvite(SipConnection& origin, DialogService& established) {
  SipDialog* dialog = origin.rzSipisDialogPresent();
  if (!dialog) {
    IMS_ERROR("SipSessionService::ReInviteEx | Dialog is NULL");
    return fail(kErrGeneral);
  }
  SipClientConnection* invite = mainConnection();
  if (!invite) {
    IMS_ERROR("SipSessionService::ReInviteEx | Orignal Client Conn is NULL");
    // There is no connection that could hold an error code, so the plain result is returned
    // without going through fail().
    return kRequestFailed;
  }

  // With the dialog attached, starting the request takes its next CSeq number.
  invite->rzSipSetReInviteConn(1);
  invite->SetMidDialogConn(1);
  // The dialog has to be attached before startInvite(). If its last number was 3, that call then
  // gives the re-INVITE 4.
  if (invite->rzSipisDialogPresent() != dialog) invite->rzSetDialog(dialog);
  invite->rzSipSetCallCSeqNum(static_cast<int>(dialog->localCSeq()));
  startInvite();
  if (const VESK_EXCEPTION_CODES error = copyDialogIdentity(origin, *invite); error != kErrNone) return fail(error);

  dialog->rzSipSetSipConection(invite);
  dialog->rzSipAddRecentInviteConn(invite);
  AddSipDialogInList(dialog);
  // The entry surely exists, as the line above has just added or found it.
  // acknowledgingConnection() later takes the INVITE to acknowledge from this field.
  m_dialogs.find(*dialog)->invite = invite;
  inheritSessionTimer(established);

  // The re-INVITE repeats the privacy that the dialog was set up with. sendInvite() does not do
  // it, as it skips the header for a re-INVITE.
  if (dialog->privacy()) {
    invite->replaceHeader("Privacy", dialog->privacy());
    invite->rzSetPrivacyHeader(dialog->privacy());
  }
  routeReInvite(*invite, *dialog);
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

// The re-INVITE of an emergency call that this side started stays addressed as it was opened.
void SipSessionService::routeReInvite(SipClientConnection& invite, const SipDialog& dialog) const {
  // A copy of its own is needed, because routing may overwrite the text that requestUri() refers
  // to.
  const std::string ownUri(invite.requestUri());
  const bool keepsOwnUri = m_hasOrigSession && configId() != kMirelNormal;
  // The dialog is asked to route the request in either case. Only the URI is put back afterwards,
  // when routing fails or the call keeps its own.
  if (!dialog.routeRequest(invite) || keepsOwnUri) invite.rzSipSetReqURI(ownUri.c_str());
}

int SipSessionService::ReInviteExSend(const char* body, unsigned int length, const char* dialogId) {
  constexpr const char* kSender = "SipSessionService::ReInviteExSend";
  const vesk::CallScope scope;
  IMS_TRACE(kSender);
  m_eInDialogRequest = CC_METHOD_INVITE;

  SipClientConnection* invite = mainConnection();
  SipDialog* dialog = invite ? invite->rzSipisDialogPresent() : nullptr;
  // An id is checked only against the session that this re-INVITE came from. A re-INVITE made from
  // a request handler has no such session and passes.
  const bool isKnownDialog =
      !m_hasOrigSession || (m_pOrigSessionService && m_pOrigSessionService->currentRequest(dialogId));
  // The dialog must still be listed as well, since it may have been removed between ReInviteEx()
  // and this call.
  if (!dialog || !m_dialogs.find(*dialog) || !isKnownDialog) {
    IMS_ERROR("SipSessionService::ReInviteExSend | Orignal Server Conn is NULL or Invalid Dialog Id");
    return fail(kErrGeneral);
  }

  dialog->rzSetLatestConnection(invite);
  if (!takeBody(kSender, *invite, m_invite.body(), vesk::contentOf(body, length))) return kRequestFailed;
  // The content is stored on the dialog only when the caller named one that is listed. Without an
  // id the re-INVITE is sent all the same.
  if (dialogId && m_dialogs.find(dialogId)) dialog->StoreLastContent(invite, body, length);
  return sendInvite(kSender, *invite, dialogId);
}

// The ACK.

// Whatever has been sent or received in the dialog since, the ACK belongs to the INVITE.
SipClientConnection* SipSessionService::acknowledgingConnection(const char* dialogId) {
  // Without a dialog in the list, for instance after a plain failure response, the ACK is built on
  // the main connection.
  if (viewOf(dialogId).empty() && m_dialogs.empty()) return mainConnection();
  const vesk::SessionDialog* entry = findDialog("getMatchingSipClientConn", dialogId);
  SipClientConnection* invite = entry ? entry->invite.get() : nullptr;
  if (!invite) return nullptr;

  // An UPDATE or INFO may have become the dialog's latest connection since, so the INVITE is put
  // back in front before the ACK is built.
  entry->dialog->rzSetLatestConnection(invite);
  // The final response need not have been received into the connection.
  if (entry->inviteStatus != 0) invite->rzSipSetStatusCode(static_cast<short>(entry->inviteStatus));
  return invite;
}

int SipSessionService::AckEx(const char* dialogId) {
  const vesk::CallScope scope;
  SipClientConnection* ack = acknowledgingConnection(dialogId);
  if (!ack) {
    IMS_ERROR("SipSessionService::AckEx | pTmpSipClientConnection is NULL");
    return fail(kErrGeneral);
  }
  // An attempt would spoil the connection for the ACK that is due later.
  if (!vesk::isSuccess(ack->rzSipGetStatusCode()) && !vesk::isFailure(ack->rzSipGetStatusCode())) {
    IMS_ERROR("SipSessionService::AckEx | No final response to acknowledge");
    return fail(kErrNotAllowed, ack);
  }
  ack->initAck();
  if (ack->requestUri().empty()) {
    IMS_ERROR("SipSessionService::AckEx | No Req Uri");
    return kRequestFailed;
  }

  for (const auto& [name, value] : additionalHeaders()) {
    // Of the additional headers only this one is set now. AckExSend() attaches the others just
    // before sending.
    if (name == "P-Preferred-Identity") ack->setHeader(name.data(), value.data());
  }
  SetLastErrorCode(kErrNone, ack);
  return kRequestOk;
}

int SipSessionService::AckExSend(const char* body, unsigned int length, const char* dialogId) {
  constexpr const char* kSender = "SipSessionService::AckExSend";
  const vesk::CallScope scope;
  SipClientConnection* ack = acknowledgingConnection(dialogId);
  // initAck() in AckEx() is what turns the connection's request into an ACK, so this check refuses
  // a call that was not preceded by a successful AckEx().
  if (!ack || !ack->hasMethod("ACK")) return fail(kErrGeneral, ack);

  AttachAdditionalHeaders(ack);
  if (!takeBody(kSender, *ack, m_invite.body(), vesk::contentOf(body, length))) return fail(kErrNoMemory, ack);
  const int result = vesk::resultOfSend(transmit(*ack));
  if (result != kRequestOk) IMS_SERIOUS("SipSessionService::AckExSend| Send FAIL");
  return result;
}

int SipSessionService::Ack(const char* dialogId) {
  m_eInDialogRequest = CC_METHOD_ACK;
  if (AckEx(dialogId) != kRequestOk) return kRequestFailed;
  // The request is noted as an ACK only after AckEx() has succeeded. A refused ACK leaves
  // m_eSessionRequest as it was.
  m_eSessionRequest = CC_METHOD_ACK;
  return AckExSend(nullptr, 0, dialogId);
}

// The CANCEL.

int SipSessionService::Cancel() {
  const vesk::CallScope scope;
  SipClientConnection* invite = mainConnection();
  if (!invite) {
    IMS_ERROR("SipSessionService::Cancel | m_pSipClientConnection is NULL");
    return 0;
  }
  m_eSessionRequest = CC_METHOD_CANCEL;
  // Set before anything is sent, so resendInvite() stays blocked even if the CANCEL itself fails.
  m_isInviteCancelled = true;

  // The CANCEL takes its credentials from the INVITE's connection, but its digest covers its own method.
  if (invite->hasMethod(kInvite)) {
    // A separate request object leaves the kept INVITE and its credentials untouched. The method
    // name is changed only while the digest is computed and goes back at once, because
    // initCancel() works on a connection that still holds the INVITE.
    vesk::KeptRequest cancel(authenticator());
    invite->rzSipSetMethodName(CC_GET_STR(CC_METHOD_CANCEL));
    addCredentials("SipSessionService::Cancel", *invite, cancel);
    invite->rzSipSetMethodName(kInvite);
  }

  // While the SIM works on its challenge, no INVITE is under way. Without one the listener may hear of it at once.
  const vesk::Weak self(this);
  const bool isSent = !m_invite.waitsForSim() && invite->initCancel();
  if (!isSent) IMS_ERROR("SipSessionService::Cancel | Failure");
  // The call above may lead a listener to destroy this session, so members are touched only if the
  // weak reference still holds. The result is a local variable and can be returned either way.
  if (self) SetLastErrorCode(isSent ? kErrNone : kErrGeneral);
  return isSent;
}
