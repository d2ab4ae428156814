// What a server connection does by itself for each method, before the listener hears of the request.

#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

constexpr int kAcceptable = 0;
constexpr const char* kCancelSendFailed = "SipServerConnection::rzSipProcessCancelRequest | rzSipSend Failed";

void dropStreams(SipConnection& connection) {
  connection.dropOutputStream();
  connection.dropInputStream();
}

bool isInState(const RzSipTransaction* transaction, RZ_SIP_TRAN_STATES state) {
  return transaction && transaction->state() == state;
}

// Whether the send has neither happened nor failed for good.
bool isHeldBack(int sendResult) { return sendResult != kSent && sendResult != kSendFailed; }

void terminateRequest(SipConnection& invite, const char* failureLog) {
  invite.initResponse(sip_status::kRequestTerminated);
  if (invite.send() == kSendFailed) SIP_ERROR(failureLog);
}

bool parses(const SipConnection& message, const char* name) {
  if (message.validateHeader(name) == kErrNone) return true;
  SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest() | SipHeader parsing error");
  return false;
}

bool isForSubscription(const SipConnection& notify, SipClientConnection* subscription) {
  if (!subscription) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest | No connection matching NOTIFY");
    return false;
  }
  SIP_TRACE("SipServerConnection::rzSipProcessNotifyRequest| Enter. n_pMatchedSubRefConn = %x", subscription);
  if (subscription->method().empty()) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest | Matched connection method is NULL");
  } else if (!subscription->hasMethod("SUBSCRIBE") && !subscription->hasMethod("REFER")) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest | Notify recieved for neither Subscribe nor Refer");
  } else if (!notify.hasHeader("Event")) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest | Notify recieved with no Event");
  } else {
    return true;
  }
  return false;
}

// kAcceptable, or the status code to refuse the NOTIFY with (RFC 6665, 4.1.3).
int checkNotify(SipConnection& notify, SipClientConnection* subscription) {
  if (!isForSubscription(notify, subscription)) return sip_status::kNoSuchTransaction;
  if (subscription->rzSipMatchNotifyEvent(&notify) != 1) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest || Events do not match");
    return sip_status::kNoSuchTransaction;
  }
  if (!parses(notify, "To") || !parses(*subscription, "From")) return sip_status::kBadRequest;
  if (notify.toTag().empty() || notify.toTag() != subscription->fromTag()) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest | To tag is not the From tag of the subscription");
    return sip_status::kNoSuchTransaction;
  }
  if (!notify.hasHeader("Subscription-State")) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest() | Mandatory Subscription-State header missing");
    return sip_status::kNoSuchTransaction;
  }
  if (!parses(notify, "Subscription-State")) return sip_status::kBadRequest;
  if (withoutParameters(notify.headerValue("Subscription-State")).empty()) {
    SIP_ERROR("SipServerConnection::rzSipProcessNotifyRequest() | Subscription-State header empty");
    return sip_status::kNoSuchTransaction;
  }
  return kAcceptable;
}

// RFC 3515, 2.4.2, and RFC 3892, 2.1.
bool isValidRefer(const SipConnection& refer) {
  if (refer.headerValues("Contact").size() != 1) {
    SIP_ERROR("SipServerConnection::rzSipProcessReferRequest | More or No Contact Hdr in REFER request");
  } else if (refer.headerValues("Refer-To").size() != 1) {
    SIP_ERROR("SipServerConnection::rzSipProcessReferRequest | More or No Refer-To hdr in REFER request");
  } else if (refer.headerValues("Referred-By").size() > 1) {
    SIP_ERROR("SipServerConnection::rzSipProcessReferRequest | More or No Refer-By hdr in REFER request");
  } else {
    return true;
  }
  return false;
}

void endDialogByPeersBye(SipDialog& dialog) {
  dialog.noteBye();
  if (!dialog.isTerminated()) dialog.rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
}

}  // namespace

int SipServerConnection::answer(int statusCode, const char* failureLog) {
  rzSipInitResponse(statusCode);
  const int result = rzSipSend();
  if (result == kSendFailed) SIP_ERROR(failureLog);
  return result;
}

// --- INVITE, ACK and PRACK ---

void SipServerConnection::rzSipProcessInviteRequest(int transactionId) {
  const CallScope scope;
  SIP_TRACE("SipServerConnection::rzSipProcessInviteRequest|Enter. n_iTransID = %d", transactionId);
  m_inviteTransactionId = transactionId;
  rzSipStoreInviteViaHeaders();
  if (m_isRequestNotified) {
    repeatInviteResponse();
    return;
  }

  const bool isInitial = rzSipGetReInviteConn() == 0;
  if (isInitial && !openInviteDialog()) return;
  if (SipDialog* dialog = rzSipGetActiveDialog()) {
    dialog->rzSipSetRemoteCSeq(rzSipGetHeader("CSeq"));
    if (!isInitial && refuseIfCrossing("SipServerConnection::rzSipProcessInviteRequest | rzSipSend Failed")) {
      SIP_TRACE("SipServerConnection::rzSipProcessInviteRequest | INVITE in progress in the dialog. Refused");
      return;
    }
    dialog->rzSipSetContactValue(keptContact());
    dialog->rzSipAddRecentInviteConn(this);
  }

  constexpr const char* kSendFailedLog = "SipServerConnection::rzSipProcessInviteRequest | rzSipSend Failed";
  RzSipTransaction* current = currentTransaction();
  if (isInState(current, RZ_SIP_INITIAL_STATE)) {
    current->rzSipSetTransState(RZ_SIP_PROCEEDING_STATE);
    answer(sip_status::kTrying, kSendFailedLog);
  } else if (isInState(current, RZ_SIP_PROCEEDING_STATE) && isInitial) {
    answer(sip_status::kRinging, kSendFailedLog);
  }
  SIP_TRACE("SipServerConnection::rzSipProcessInviteRequest| Exit");
}

void SipServerConnection::repeatInviteResponse() {
  if (rzSipGetStatusCode() == 0) {
    SIP_ERROR("SipServerConnection::rzSipProcessInviteRequest | Invite had been notified before but no response code");
    return;
  }
  auto sentBody = std::move(m_pOutputStream);
  rzSipInitResponse(rzSipGetStatusCode());
  m_pOutputStream = std::move(sentBody);
  if (m_pOutputStream) rzSipSetThisHeader("Content-Type");
  rzSipSend();
}

bool SipServerConnection::openInviteDialog() {
  rzSipGetSessionTimerHandler();
  SipDialog* dialog = rzSipGetDialog();
  if (!dialog) {
    SIP_SERIOUS("SipServerConnection::rzSipProcessInviteRequest | new failed");
    return false;
  }
  dialog->rzSipSetDialogState(RZ_SIP_DIALOG_EARLY_STATE);
  handSessionTimerTo(*dialog);
  if (!isMidDialog() && !dialog->learnRouteSet(*this, kRecordRouteInRequest)) {
    SIP_TRACE("SipServerConnection::rzSipProcessInviteRequest | BuildRouteSet returns false ");
  }
  return true;
}

bool SipServerConnection::awaitsAck() const {
  const RzSipTransaction* invite = transaction(0);
  // A 200 takes its transaction with it.
  return !invite || (invite->lastResponseCode() >= sip_status::kOk && invite->state() != RZ_SIP_CONFIRMED_STATE);
}

void SipServerConnection::rzSipProcessAckRequest(int transactionId, SipServerConnection* invite) {
  const CallScope scope;
  SIP_TRACE("SipServerConnection::rzSipProcessAckRequest| Enter. n_iTransID = %d", transactionId);
  if (invite) SIP_TRACE("SipServerConnection::rzSipProcessAckRequest::Matched Server Connection = %x", invite);
  SipServerConnection& target = invite ? *invite : *this;
  if (!target.awaitsAck()) return;
  if (!rzSipGetDialog()) {
    SIP_ERROR("SipServerConnection::rzSipProcessAckRequest | ACK for NULL dialog");
    return;
  }
  dropOutputStream();
  rzSipSetStatusCode(target.rzSipGetStatusCode());

  RzSipTransaction* acknowledged = target.transaction(0);
  if (isInState(acknowledged, RZ_SIP_COMPLETED_STATE) && acknowledged->transport() == kTransportUdp) {
    // The transaction stays to absorb copies of this ACK (RFC 3261, 17.2.1).
    acknowledged->rzSipSetTransState(RZ_SIP_CONFIRMED_STATE);
    acknowledged->stopTimerOfType(kTimerG);
    acknowledged->stopTimerOfType(kTimerH);
    if (config()) acknowledged->StartTimer(config()->GetTimerT4(acknowledged->configId()), kTimerI);
  } else if (acknowledged) {
    if (target.isCloseDeferred()) {
      IMS_TRACE("SipServerConnection::rzSipProcessAckRequest| Deleting deferred ServerConnection = %x", &target);
    }
    target.rzSipDeleteTransaction(acknowledged->id());
  }
  SIP_TRACE("SipServerConnection::rzSipProcessAckRequest| Exit");
}

void SipServerConnection::ProcessPRACKRequest(SipServerConnection* /*prack*/) {
  RzSipTransaction* invite = ownTransaction();
  if (!invite || !invite->hasTimer(kTimerR)) return;
  SIP_TRACE("SipServerConnection::ProcessPRACKRequest| Stopping 183 timers");
  invite->stopTimerOfType(kTimerR);
}

// --- BYE ---

void SipServerConnection::rzSipProcessByeRequest() {
  dropStreams(*this);
  SIP_ERROR("SipServerConnection::rzSipProcessByeRequest | API should NOT be called in non-JSR mode");
}

int SipServerConnection::rzSipProcessByeRequest(SipConnection* invite) {
  const CallScope scope;
  if (!invite) {
    SIP_ERROR("SipServerConnection::rzSipProcessByeRequest | n_pMatchedServerConn NULL");
    return 0;
  }
  SIP_TRACE("SipServerConnection::rzSipProcessByeRequest| Enter. n_pMatchedServerConn = %x", invite);
  dropStreams(*invite);

  SipDialog* dialog = rzSipGetActiveDialog();
  if (!invite->isIncoming()) return processByeAsCaller(dialog);
  if (dialog) return processByeAsCallee(*invite, *dialog);
  SIP_ERROR("SipServerConnection::rzSipProcessByeRequest | BYE is not processed");
  return 0;
}

// An INVITE that is still unanswered ends with 487 (RFC 3261, 15.1.2).
int SipServerConnection::processByeAsCallee(SipConnection& invite, SipDialog& dialog) {
  constexpr const char* kSendFailedLog = "SipServerConnection::rzSipProcessByeRequest | rzSipSend Failed";
  const bool isUnanswered = isInState(invite.currentTransaction(), RZ_SIP_PROCEEDING_STATE);
  if (isUnanswered) {
    SIP_TRACE("SipServerConnection::rzSipProcessByeRequest | Stopping 183 TIMERS");
    invite.currentTransaction()->stopTimerOfType(kTimerR);
  } else {
    SIP_TRACE("SipServerConnection::rzSipProcessByeRequest | Final Response sent out already. Will NOT send a 487");
  }

  if (isHeldBack(answer(sip_status::kOk, kSendFailedLog))) {
    SIP_TRACE("SipServerConnection::rzSipProcessByeRequest | Returning due to DNS query not complete");
    return 1;
  }
  if (isUnanswered) {
    SIP_TRACE("SipServerConnection::rzSipProcessByeRequest | Send Response 487");
    terminateRequest(invite, kSendFailedLog);
  }
  endDialogByPeersBye(dialog);
  SIP_TRACE("SipServerConnection::rzSipProcessByeRequest| Exit");
  return 1;
}

// The callee must not send BYE in an early dialog (RFC 3261, 15).
int SipServerConnection::processByeAsCaller(SipDialog* dialog) {
  const RZ_SIP_DIALOG_STATES state = dialog ? dialog->storedState() : RZ_SIP_DIALOG_NEW_STATE;
  if (state == RZ_SIP_DIALOG_NEW_STATE || state == RZ_SIP_DIALOG_ACCEPTED_STATE) {
    SIP_ERROR("SipServerConnection::rzSipProcessByeRequest | Dialog is NULL or Invalid State");
    return 0;
  }
  answer(state == RZ_SIP_DIALOG_CONFIRMED_STATE ? sip_status::kOk : sip_status::kNoSuchTransaction,
         "SipServerConnection::rzSipProcessByeRequest | rzSipSend Failed");
  endDialogByPeersBye(*dialog);
  return 1;
}

// --- CANCEL (RFC 3261, 9.2) ---

int SipServerConnection::rzSipProcessCancelRequest(SipServerConnection* invite) {
  const CallScope scope;
  if (!invite) {
    SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest| Enter. n_pMatchedServerConn NULL");
    refuse(sip_status::kNoSuchTransaction, kCancelSendFailed);
    return 0;
  }
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest| Enter. n_pMatchedServerConn = %x", invite);
  if (!rzSipGetActiveDialog()) {
    SIP_ERROR("SipServerConnection::rzSipProcessCancelRequest | No Dialog");
    refuse(sip_status::kNoSuchTransaction, kCancelSendFailed);
    return 0;
  }

  RzSipTransaction* cancelled = invite->currentTransaction();
  if (!isInState(cancelled, RZ_SIP_PROCEEDING_STATE)) {
    SIP_TRACE(
        isInState(cancelled, RZ_SIP_COMPLETED_STATE)
            ? "SipServerConnection::rzSipProcessCancelRequest | Non-2xx Final Response sent out already. Send a 481"
            : "SipServerConnection::rzSipProcessCancelRequest | Final Response sent out already. Will send a 481");
    SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Illegal Cancel or Cancel Crossover. Sending 481");
    refuse(sip_status::kNoSuchTransaction, kCancelSendFailed);
    return 0;
  }

  dropStreams(*invite);
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Stopping 183 TIMERS");
  cancelled->stopTimerOfType(kTimerR);
  if (isHeldBack(answer(sip_status::kOk, kCancelSendFailed))) {
    SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Returning due to DNS query not complete");
    return 1;
  }
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Init Response 487");
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Send Response 487");
  terminateRequest(*invite, "SipServerConnection::rzSipProcessCancelRequest | send Failed");
  cancelled->rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest| Exit");
  return 1;
}

void SipServerConnection::rzSipProcessCancelRequest(int /*transactionId*/, SipServerConnection* invite) {
  const CallScope scope;
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest::Matched Server Connection");
  if (invite) m_inviteTransactionId = invite->currentTransactionId();
  const SipDialog* dialog = rzSipGetActiveDialog();
  if (!dialog) {
    SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest| Exit");
    return;
  }
  if (GetOutputStream()) SIP_TRACE("Deleting m_pOutputStream to remove SDP in 200 OK of CANCEL\n");
  dropOutputStream();

  if (!invite || !fitsCancelledInvite(*invite, *dialog)) {
    SIP_SERIOUS("SipServerConnection::rzSipProcessCancelRequest | Illegal Cancel or Cancel Crossover. Sending 481");
    refuse(sip_status::kNoSuchTransaction, "SipServerConnection::rzSipProcessCancelRequest | Sip Send FAIL");
    return;
  }

  if (RzSipTransaction* own = currentTransaction()) {
    if (const auto* cancelled = invite->transaction(m_inviteTransactionId)) {
      own->rzSipSetRemoteAddr(cancelled->rzSipGetRemoteAddr());
    }
    SIP_TRACE("~~~ SipServerConnection::rzSipProcessCancelRequest | Stopping 183 TIMERS");
    own->stopTimerOfType(kTimerR);
  }
  SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Adding the To header tag from Dialog");
  if (dialog->localTag() && toTag().empty() &&
      !replaceTopValue("To", std::string(headerValue("To")) + ";tag=" + dialog->localTag())) {
    SIP_ERROR("SipServerConnection::rzSipProcessCancelRequest | rzSipSetHeader on RZ_SIP_TO_STR Failed");
  }
}

bool SipServerConnection::fitsCancelledInvite(SipServerConnection& invite, const SipDialog& dialog) {
  const RzSipTransaction* cancelled = invite.transactions().find([this](const RzSipTransaction& candidate) {
    return candidate.id() <= m_inviteTransactionId &&
           (candidate.state() == RZ_SIP_PROCEEDING_STATE || candidate.state() == RZ_SIP_COMPLETED_STATE);
  });
  if (!isInState(cancelled, RZ_SIP_PROCEEDING_STATE)) {
    SIP_TRACE("SipServerConnection::rzSipProcessCancelRequest | Non-2xx Final Response sent out already. Send a 481");
  } else if (cseqNumber() != invite.cseqNumber()) {
    SIP_ERROR("CSEQ of Cancel Not Matching");
  } else if (callId() != viewOf(dialog.callId())) {
    SIP_ERROR("Call Id of Cancel Not Matching %s != %s", callId(), dialog.callId());
  } else if (dialog.remoteTag() && fromTag() != dialog.remoteTag()) {
    SIP_ERROR("from tag of Cancel Not Matching");
  } else {
    return true;
  }
  return false;
}

// --- Events ---

int SipServerConnection::rzSipProcessNotifyRequest(SipClientConnection* subscription) {
  const CallScope scope;
  if (const int refusal = checkNotify(*this, subscription); refusal != kAcceptable) {
    SIP_TRACE("SipServerConnection::rzSipProcessNotifyRequest | Illegal Notify. Send %d", refusal);
    refuse(refusal);
    return 0;
  }

  if (!subscription->rzSipGetActiveDialog()) adoptNotifyDialog(*subscription);
  SipDialog* dialog = rzSipGetActiveDialog();
  if (dialog && viewOf(subscription->rzSipGetSubscribeEvent()) == "presence" &&
      equalsIgnoreCase(withoutParameters(headerValue("Subscription-State")), "terminated")) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  }
  SIP_TRACE("SipServerConnection::rzSipProcessNotifyRequest| Exit");
  return 1;
}

// A NOTIFY that overtakes the 2xx creates the dialog (RFC 6665, 4.1.2.4).
void SipServerConnection::adoptNotifyDialog(SipClientConnection& subscription) {
  SipDialog* dialog = rzSipGetDialog();
  if (!dialog) {
    SIP_SERIOUS("SipServerConnection::rzSipProcessNotifyRequest | new failed");
    return;
  }
  // This side's requests count on from its SUBSCRIBE, not from the peer's NOTIFY.
  dialog->rzSipSetLocalCSeqValue(subscription.cseqNumber());
  if (keptContact()) dialog->rzSipSetContactValue(keptContact());
  subscription.rzSetDialog(dialog);
  dialog->rzSipSetSipConection(&subscription);
  if (!isMidDialog() && !dialog->isRouteSetBuilt() && !dialog->learnRouteSet(*this, kRecordRouteInRequest)) {
    SIP_TRACE("SipConnection::rzSipProcessNotifyRequest() | BuildRouteSet return false");
  }
}

void SipServerConnection::rzSipProcessReferRequest() {
  SIP_TRACE("SipServerConnection::rzSipProcessReferRequest | Refer validation start");
  if (!isValidRefer(*this)) {
    SIP_TRACE(
        "SipServerConnection::rzSipProcessReferRequest | Received a REFER with Invalid Refer-To/Referred-By. Sending "
        "400");
    refuse(sip_status::kBadRequest, "SipServerConnection::rzSipProcessReferRequest | rzSipSend Failed");
    return;
  }
  SipDialog* dialog = rzSipGetDialog();
  if (!dialog) {
    SIP_SERIOUS("SipServerConnection::rzSipProcessReferRequest | new failed");
    return;
  }
  dialog->rzSipSetContactValue(keptContact());
  dialog->SetDialogReferred(1);
  SIP_TRACE("SipServerConnection::rzSipProcessReferRequest| Exit");
}

void SipServerConnection::rzSipProcessSubscribeRequest() {
  SIP_TRACE("SipServerConnection::rzSipProcessSubscribeRequest| Enter");
  if (!keptContact()) {
    SIP_TRACE(
        "SipServerConnection::rzSipProcessSubscribeRequest | Received a Subscribe without contact header Sending 400");
    refuse(sip_status::kBadRequest, "SipServerConnection::rzSipProcessSubscribeRequest | rzSipSend Failed");
    return;
  }
  SipDialog* dialog = rzSipGetDialog();
  if (!dialog) {
    SIP_SERIOUS("SipServerConnection::rzSipProcessSubscribeRequest | new failed");
    return;
  }
  dialog->rzSipSetContactValue(keptContact());
  SIP_TRACE("SipServerConnection::rzSipProcessSubscribeRequest| Exit");
}
