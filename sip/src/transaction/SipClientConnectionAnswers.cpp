// What becomes of a 2xx to an INVITE (RFC 3261, 13.2.2.4). The listener gets the answers that the phone keeps. Every
// other one the stack acknowledges, copy by copy, and ends with one BYE; its listener hears of it only when it is the
// first news of the INVITE's end, and then as the INVITE's failure.

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelTask.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk::sip_status;

int SipClientConnection::processInvite2xx(RzSipTransaction& invite, SipClientConnection& child) {
  const bool isInviteOpen = !invite.isGivenUp();
  invite.DeleteAllTimers();
  invite.rzSipSetTransState(RZ_SIP_TERMINATED_STATE);

  SipClientConnection& parent = *child.parentConnection();
  SipDialog* dialog = parent.rzSipGetActiveDialog();
  if (!dialog) {
    SIP_ERROR("No dialog for connection %x", &parent);
    return failRequest(invite, child);
  }
  const int result = takeAnswer(child, *dialog, isInviteOpen);
  // A listener that deleted this connection has ended the transaction with it.
  if (invite.isRetired()) return result;
  if (isCloseDeferred() && !m_isAccepted) {
    absorbRepeats(invite);
  } else {
    rzSipDeleteTransaction(invite.id());
  }
  return result;
}

// Once this connection is closed, only the transaction keeps it, and so its memory of the answers that it has ended:
// the transaction stays for as long as the 2xx may be repeated (RFC 3261, 13.2.2.4), so that each copy gets its ACK.
void SipClientConnection::absorbRepeats(RzSipTransaction& invite) {
  if (!config()) return rzSipDeleteTransaction(invite.id());
  invite.rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
  invite.StartTimer(vesk::kTimeoutFactor * config()->GetTimerT1(configId()), kTimerD);
}

// The listener that acknowledged a 2xx is gone once this connection is closed, but the peer repeats its 2xx whenever
// that ACK was lost (RFC 3261, 13.3.1.4). The connection stays until the last repeat may come, so that each one finds
// it and is acknowledged, and ended with BYE unless a BYE has ended its dialog already.
void SipClientConnection::awaitRepeatsOfAcceptedAnswer() {
  if (!m_isAccepted || isRetired() || isCloseDeferred() || !transactions().empty()) return;
  const std::uint64_t lastRepeatMs = m_acceptedAtMs + repeatsOfAnswerLastMs();
  const std::uint64_t nowMs = rzKelGetTimeInMilliSeconds();
  if (nowMs < lastRepeatMs) holdFor(static_cast<unsigned int>(lastRepeatMs - nowMs));
}

// A repeated 2xx, or the first one of another fork, after the INVITE's transaction has ended.
int SipClientConnection::processLate2xx(SipClientConnection& child) {
  SipDialog* dialog = child.parentConnection()->rzSipGetActiveDialog();
  if (!dialog) return m_isAccepted ? handOn(child) : 0;
  return takeAnswer(child, *dialog, false);
}

int SipClientConnection::takeAnswer(SipClientConnection& child, SipDialog& dialog, bool isInviteOpen) {
  SipClientConnection& parent = *child.parentConnection();
  if (!parent.m_isAnswerKept) confirmDialog(dialog, child);
  if (keepsAnswer(child, dialog, isInviteOpen)) {
    parent.m_isAnswerKept = true;
    m_isAccepted = true;
    m_acceptedAtMs = rzKelGetTimeInMilliSeconds();
    return handOn(child);
  }
  refuseAnswer(child, dialog);
  if (!isInviteOpen) return 0;
  child.m_isRefusedAnswer = true;
  return handOn(child);
}

// The phone takes only a 200 as the acceptance of its INVITE, only while the INVITE is open or another fork has been
// accepted, and only when the session timer agrees. Somebody has to be there to acknowledge it. A dialog keeps the
// fate of its first 2xx until it ends: a dialog that has ended, or that a BYE ends, is nobody's call any more.
bool SipClientConnection::keepsAnswer(SipClientConnection& child, SipDialog& dialog, bool isInviteOpen) const {
  if (!listener() || m_forks.hasEndedAnswer(child.toTag())) return false;
  if (dialog.isTerminated() || dialog.isEndedByBye()) return false;
  if (child.parentConnection()->m_isAnswerKept) return true;
  if (child.rzSipGetStatusCode() != kOk || !(isInviteOpen || m_isAccepted)) return false;
  return agreeOnSessionTimer(dialog, child);
}

// Each copy gets its ACK, since a lost ACK is all that a repeat means. The first one of a dialog also gets a BYE, also
// when this end had ended the dialog already (after a 487 or 486 of the same fork, say), since the 2xx has made it anew
// at the peer; but not when a BYE has ended it at both ends, and a re-INVITE's dialog goes on. The dialog is remembered
// by its To tag for as long as its 2xx may be repeated, since a fork that nobody keeps goes with its response.
void SipClientConnection::refuseAnswer(SipClientConnection& child, SipDialog& dialog) {
  const bool isFirst = !m_forks.hasEndedAnswer(child.toTag());
  if (isFirst) m_forks.rememberEndedAnswer(child.toTag(), rzKelGetTimeInMilliSeconds(), repeatsOfAnswerLastMs());
  SIP_TRACE("SipClientConnection::rzSipProcess2XXMessage | Ending a %d that is not kept", child.rzSipGetStatusCode());
  if (!child.parentConnection()->CreateNewConnAndSendAck(child.rzSipGetStatusCode(), &child)) {
    SIP_ERROR("SipClientConnection::rzSipProcess2XXMessage | ACK not sent");
  }
  if (!isFirst || isReInvite() || dialog.isEndedByBye()) return;

  SipClientConnection* bye = dialog.getNewClientConnection("BYE");
  if (!bye) {
    SIP_ERROR("SipClientConnection::rzSipProcess2XXMessage | No BYE for an answer that is not kept");
    return;
  }
  bye->sendOwnRequest();
}

// An answer beyond the forks' limit is kept nowhere: a connection of its own stands in for its fork, from a dialog made
// for the purpose.
void SipClientConnection::endUnwantedAnswer(SipClientConnection& response) {
  const vesk::Owned<SipClientConnection> answer(vesk::make<SipClientConnection>(kServerSideConnection));
  if (answer) describeChild(*answer, response);
  SipDialog* dialog = answer ? answer->rzSipGetDialog() : nullptr;
  if (!dialog) {
    SIP_SERIOUS("SipClientConnection::endUnwantedAnswer | No dialog to end the answer in");
    return;
  }
  copyInviteContextTo(*answer);
  answer->rzSipSetParentClientConn(answer.get());
  if (privacy()) dialog->rzSetPrivacyHeader(privacy());
  confirmDialog(*dialog, *answer);
  dialog->rzSetLatestConnection(answer.get());
  refuseAnswer(*answer, *dialog);
}

// The peer repeats a 2xx until its ACK comes, for up to 64 x T1 (RFC 3261, 13.3.1.4). Without a configuration to tell
// T1, an answer is remembered until the next one is.
std::uint64_t SipClientConnection::repeatsOfAnswerLastMs() const {
  return config() ? std::uint64_t{vesk::kTimeoutFactor} * config()->GetTimerT1(configId()) : 0;
}

// The 2xx has the last word on the route set (RFC 3261, 13.2.2.4). A dialog that this end has ended stays ended.
void SipClientConnection::confirmDialog(SipDialog& dialog, SipClientConnection& child) {
  if (!dialog.isConfirmed() && !dialog.isTerminated()) dialog.rzSipSetDialogState(RZ_SIP_DIALOG_CONFIRMED_STATE);
  if (child.keptContact()) dialog.rzSipSetContactValue(child.keptContact());
  if (!child.parentConnection()->isMidDialog()) dialog.learnRouteSet(child, kRecordRouteInResponse);
}

bool SipClientConnection::agreeOnSessionTimer(SipDialog& dialog, SipClientConnection& child) const {
  SipSessionTimer* timer = dialog.sessionTimer();
  if (!timer) return true;
  if (isReInvite() && operationMode() == RZ_CONFIG_IMS_OPRT_MODE_6) {
    SIP_ERROR("SipSessionTimer::rzSipProcess2xxResponse | Dont reset the session timer & refresher");
    return true;
  }
  return timer->rzSipProcess2xxResponse(&child) != 0;
}

// A call that rings for longer than Timer B is given up, which the callee has to hear of too (RFC 3261, 9.1). Its final
// response is still acknowledged, and a 2xx ended, when it comes within 64 x T1 more.
bool SipClientConnection::outlastsTimerB(RzSipTransaction& invite) {
  if (invite.isGivenUp() || invite.state() != RZ_SIP_PROCEEDING_STATE || !config()) return false;
  invite.giveUp();
  invite.StartTimer(vesk::kTimeoutFactor * config()->GetTimerT1(configId()), kTimerB);
  if (!m_cancel.isSent()) sendOwnCancel();
  if (listener()) reportAsResponse(vesk::kStatusTransactionTimeout);
  return true;
}
