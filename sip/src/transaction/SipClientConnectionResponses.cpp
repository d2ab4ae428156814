// What a response does to its transaction (RFC 3261, 17.1) and its dialog (12.1.2), by status class.

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk::sip_status;

namespace {

// Elsewhere Timer B runs on, and so also limits how long a call may ring.
bool provisionalStopsTimerB(int operationMode, int status) {
  const bool isAlerting = status >= 180 && status <= 189;
  const bool stopsWhenAlerting =
      operationMode == RZ_CONFIG_IMS_OPRT_SOREL_MODE || operationMode == RZ_CONFIG_IMS_OPRT_NARIN_MODE;
  return operationMode == RZ_CONFIG_IMS_OPRT_PRESA_MODE || (stopsWhenAlerting && isAlerting);
}

void proceedInvite(RzSipTransaction& invite, bool stopsTimerB) {
  invite.rzSipSetTransState(RZ_SIP_PROCEEDING_STATE);
  invite.stopTimerOfType(kTimerA);
  invite.stopTimerOfType(kTimerKalon);
  if (stopsTimerB) invite.stopTimerOfType(kTimerB);
}

// From now on the request is repeated every T2; over a reliable transport it never is.
void proceedNonInvite(RzSipTransaction& transaction) {
  transaction.rzSipSetTransState(RZ_SIP_PROCEEDING_STATE);
  if (!transaction.hasTimer(kTimerE)) return;
  transaction.stopTimerOfType(kTimerE);
  transaction.StartTimer(transaction.rzSipCalculateTimerValue(), kTimerE);
}

// The transaction stays until Timer D or K, to absorb repeated responses.
void complete(RzSipTransaction& transaction) {
  transaction.rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
  transaction.DeleteAllTimers();
  transaction.StartTimer(transaction.rzSipCalculateTimerValue(), transaction.isInvite() ? kTimerD : kTimerK);
}

SipDialog* dialogOfParent(SipClientConnection& child) {
  const SipClientConnection* parent = child.parentConnection();
  return parent ? parent->rzSipGetActiveDialog() : nullptr;
}

void takeRemoteTarget(SipDialog& dialog, const SipClientConnection& child) {
  if (child.keptContact()) dialog.rzSipSetContactValue(child.keptContact());
}

// Empty when the parameter is absent.
std::string_view authParameter(std::string_view value, std::string_view name) {
  const auto parameter = vesk::findAuthParameter(value, name);
  return parameter ? vesk::unquote(parameter->value) : std::string_view();
}

}  // namespace

int SipClientConnection::rzSipProcessIncomingResponse(short slot, SipClientConnection* child) {
  using Handler = int (SipClientConnection::*)(short, SipClientConnection*);
  static constexpr Handler kHandlers[] = {
      &SipClientConnection::rzSipProcess1XXMessage, &SipClientConnection::rzSipProcess2XXMessage,
      &SipClientConnection::rzSipProcess3XXMessage, &SipClientConnection::rzSipProcess4XXMessage,
      &SipClientConnection::rzSipProcess5XXMessage, &SipClientConnection::rzSipProcess6XXMessage};

  const vesk::CallScope scope;
  const SipClientConnection* parent = child ? child->parentConnection() : nullptr;
  if (!parent || parent->method().empty()) {
    SIP_ERROR("SipClientConnection::rzSipProcessIncomingResponse | MethodName is NULL");
    return 0;
  }
  const int status = child->rzSipGetStatusCode();
  const bool isFinal = vesk::isSuccess(status) || vesk::isFailure(status);
  if (isFinal) setRetransmissionText({});

  const vesk::Weak self(this);
  if ((isFinal || vesk::isProvisional(status)) && (this->*kHandlers[status / 100 - 1])(slot, child)) return 1;
  if (self && !child->isRetired()) {
    SIP_TRACE("SipClientConnection::rzSipProcessIncomingResponse | Removing the Child connection %x", child);
    rzSipDeleteTailChildConnection(child);
  }
  return 0;
}

RzSipTransaction* SipClientConnection::addressedTransaction(const char* handler, short slot,
                                                            SipClientConnection* child) const {
  RzSipTransaction* addressed = child && child->parentConnection() ? transaction(slot) : nullptr;
  if (!addressed) SIP_ERROR("SipClientConnection::%s | Invalid iTrCnt or m_pArrTransactions is NULL", handler);
  return addressed;
}

// The listener may delete this connection.
int SipClientConnection::handOn(SipClientConnection& child) {
  if (!listener()) return 0;
  listener()->notifyResponse(&child);
  return 1;
}

// For a final response that cannot be handed on: nothing else would tell the caller that the request is over. A
// completed INVITE transaction stays until Timer D all the same, so that its ACK answers the copies of the response
// (RFC 3261, 17.1.1.2).
int SipClientConnection::failRequest(RzSipTransaction& transaction, SipClientConnection& child) {
  rzSipDeleteTailChildConnection(&child);
  const bool absorbsCopies = transaction.isInvite() && transaction.state() == RZ_SIP_COMPLETED_STATE;
  if (!absorbsCopies) rzSipDeleteTransaction(transaction.id());
  reportUnanswered();
  return 0;
}

// 1xx.

int SipClientConnection::rzSipProcess1XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  RzSipTransaction* addressed = addressedTransaction("rzSipProcess1XXMessage", slot, child);
  if (!addressed || !addressed->awaitsFinalResponse() || addressed->isGivenUp()) return 0;

  const short status = child->rzSipGetStatusCode();
  const bool isFirst = addressed->state() != RZ_SIP_PROCEEDING_STATE;
  bool isCancelRefused = false;
  if (addressed->isInvite()) {
    if (status == kTrying ? !isFirst : !enterEarlyDialog(*child)) return 0;
    // Once the connection is closed, nobody but Timer B is left to give up.
    proceedInvite(*addressed, !isCloseDeferred() && provisionalStopsTimerB(operationMode(), status));
    isCancelRefused = !releaseWaitingCancel(status);
  } else {
    if (isFirst || status == kTrying) proceedNonInvite(*addressed);
    if (status == kTrying) return 0;
  }
  addressed->rzSipSetTransStatusCode(status);
  if (!isCancelRefused) return handOn(*child);

  // The response comes first, since the listener may end the INVITE when it hears of the CANCEL.
  const vesk::Weak self(this);
  const int handed = handOn(*child);
  if (self) reportRefusedCancel();
  return handed;
}

// False for a response that is not fit to make the dialog that its To tag announces.
bool SipClientConnection::enterEarlyDialog(SipClientConnection& child) {
  const SipClientConnection& parent = *child.parentConnection();
  if (!parent.hasHeader("To") || parent.validateHeader("To") != kErrNone) {
    SIP_SERIOUS("SipClientConnection::rzSipProcess1XXMessage | To header is missing or does not parse");
    return false;
  }
  if (parent.toTag().empty() || child.toTag().empty()) return true;

  SipDialog* dialog = parent.rzSipGetActiveDialog();
  if (!dialog || !child.keptContact()) {
    SIP_ERROR("SipClientConnection::rzSipProcess1XXMessage | No %s. Cannot proceed", dialog ? "Contact" : "Dialog");
    return false;
  }
  if (!dialog->isConfirmed()) dialog->rzSipSetDialogState(RZ_SIP_DIALOG_EARLY_STATE);
  if (privacy()) dialog->rzSetPrivacyHeader(privacy());
  takeRemoteTarget(*dialog, child);

  const bool bringsRouteSet = !parent.isMidDialog() && !dialog->isRouteSetBuilt() && child.hasHeader("Record-Route");
  if (bringsRouteSet && !dialog->learnRouteSet(child, kRecordRouteInResponse)) {
    SIP_ERROR("SipClientConnection::rzSipProcess1XXMessage | BuildRouteSet failed");
  }
  return true;
}

// False when a CANCEL waited for this response and could not be sent; it then goes on waiting.
bool SipClientConnection::releaseWaitingCancel(int status) {
  if (!m_cancel.isWaiting()) {
    m_cancel.onProvisional(status == kTrying);
    return true;
  }
  SIP_TRACE("Now Calling a CANCEL for a Cancel done before %s\n", status == kTrying ? "100" : "180");
  return sendWaitingCancel() != nullptr;
}

// 2xx.

int SipClientConnection::rzSipProcess2XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  SIP_TRACE("SipClientConnection::rzSipProcess2XXMessage iTrCnt:%d", slot);
  if (child && slot == kEndedTransaction) return processLate2xx(*child);

  RzSipTransaction* addressed = addressedTransaction("rzSipProcess2XXMessage", slot, child);
  if (!addressed) return 0;
  if (child->rzSipGetStatusCode() == kOk) takeNextNonce(*child);
  // Such as the 2xx of another fork after a failure.
  if (!addressed->awaitsFinalResponse()) return addressed->isInvite() ? processLate2xx(*child) : 0;

  addressed->rzSipSetTransStatusCode(child->rzSipGetStatusCode());
  return addressed->isInvite() ? processInvite2xx(*addressed, *child) : processNonInvite2xx(*addressed, *child);
}

int SipClientConnection::processNonInvite2xx(RzSipTransaction& transaction, SipClientConnection& child) {
  complete(transaction);
  limitCancelledInvite(transaction);

  SipDialog* dialog = dialogOfParent(child);
  if (hasMethod("SUBSCRIBE")) {
    confirmSubscription(child);
  } else if (dialog && (hasMethod("UPDATE") || hasMethod("REFER"))) {
    takeRemoteTarget(*dialog, child);
  } else if (dialog && hasMethod("BYE")) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  }

  const bool refreshesSession = dialog && dialog->isConfirmed() && hasMethod("UPDATE");
  SipSessionTimer* timer = refreshesSession ? rzSipGetSessionTimerHandler() : nullptr;
  if (timer && !timer->rzSipProcess2xxResponse(&child)) {
    SIP_ERROR("SipClientConnection::rzSipProcess2XXMessage | The session timer refused the response");
    return failRequest(transaction, child);
  }
  return handOn(child);
}

// The dialog that the response makes becomes this connection's only when it has a route set to remember.
void SipClientConnection::confirmSubscription(SipClientConnection& child) {
  SipDialog* dialog = child.rzSipGetDialog();
  if (!dialog) return;
  if (!dialog->isConfirmed()) dialog->rzSipSetDialogState(RZ_SIP_DIALOG_CONFIRMED_STATE);
  if (privacy()) dialog->rzSetPrivacyHeader(privacy());
  takeRemoteTarget(*dialog, child);
  if (child.isMidDialog() || dialog->isRouteSetBuilt() || !child.hasHeader("Record-Route")) return;

  dialog->learnRouteSet(child, kRecordRouteInResponse);
  dialog->rzSetLatestConnection(this);
  dialog->rzSetDialogCreatingConn(this);
  rzSetDialog(dialog);
}

// RFC 2617, 3.2.3.
void SipClientConnection::takeNextNonce(const SipClientConnection& child) {
  for (const std::string_view value : child.headerValues("Authentication-Info")) {
    const auto afterName = vesk::splitOnce(value, "nextnonce");
    if (!afterName.found) continue;

    const auto nonce = vesk::splitOnce(vesk::splitOnce(afterName.after, '"').after, '"');
    if (nonce.found && !vesk::contains(nonce.before, ',')) {
      rzSipUpdateNonceValue(std::string(nonce.before).c_str());
    } else {
      SIP_TRACE("SipClientConnection::rzSipProcess2XXMessage | nextnonce is malformed");
    }
    return;
  }
}

// 3xx to 6xx.

int SipClientConnection::rzSipProcess3XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  constexpr const char* kHandler = "rzSipProcess3XXMessage";
  return takeFailure(kHandler, slot, child) ? reportFailure(kHandler, *child, false) : 0;
}

int SipClientConnection::rzSipProcess4XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  constexpr const char* kHandler = "rzSipProcess4XXMessage";
  RzSipTransaction* addressed = takeFailure(kHandler, slot, child);
  if (!addressed) return 0;
  if (prepareForRetry(*child)) return reportFailure(kHandler, *child, false);
  return failRequest(*addressed, *child);
}

int SipClientConnection::rzSipProcess5XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  constexpr const char* kHandler = "rzSipProcess5XXMessage";
  return takeFailure(kHandler, slot, child) ? reportFailure(kHandler, *child, isCloseDeferred()) : 0;
}

int SipClientConnection::rzSipProcess6XXMessage(short slot, SipClientConnection* child) {
  const vesk::CallScope scope;
  constexpr const char* kHandler = "rzSipProcess6XXMessage";
  return takeFailure(kHandler, slot, child) ? reportFailure(kHandler, *child, isCloseDeferred()) : 0;
}

// What every failure does. Returns the transaction, or null when the response is nothing new.
RzSipTransaction* SipClientConnection::takeFailure(const char* handler, short slot, SipClientConnection* child) {
  RzSipTransaction* addressed = addressedTransaction(handler, slot, child);
  if (!addressed) return nullptr;

  if (addressed->isInvite() && addressed->state() == RZ_SIP_COMPLETED_STATE) {
    SIP_TRACE("SipClientConnection::%s | Sending ACK for retransmitted non-2xx from Stack", handler);
    acknowledgeFailure(*child);
    return nullptr;
  }
  if (addressed->awaitsFinalResponse()) {
    complete(*addressed);
    if (addressed->isInvite()) {
      SIP_TRACE("SipClientConnection::%s | Sending ACK for non-2xx from Stack", handler);
      acknowledgeFailure(*child);
    } else {
      limitCancelledInvite(*addressed);
    }
  }
  addressed->rzSipSetTransStatusCode(child->rzSipGetStatusCode());

  // A request that is only asked to come again, with credentials or a longer interval, needs its dialog for that.
  const int status = child->rzSipGetStatusCode();
  const bool comesAgain = !hasMethod("INVITE") && (status == kUnauthorized || status == kProxyAuthenticationRequired ||
                                                   status == kSessionIntervalTooSmall);
  SipDialog* dialog = hasMethod("MESSAGE") || comesAgain ? nullptr : dialogOfParent(*child);
  if (dialog && !dialog->isTerminated() && failureEndsDialog(*dialog, status)) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  }
  // The listener of a given-up INVITE has heard of its end.
  return addressed->isGivenUp() ? nullptr : addressed;
}

// A confirmed dialog survives the failure of any request but its BYE.
bool SipClientConnection::failureEndsDialog(const SipDialog& dialog, int status) const {
  return hasMethod("BYE") || (!dialog.isConfirmed() && failureEndsEarlyDialog(status));
}

void SipClientConnection::acknowledgeFailure(SipClientConnection& child) {
  SipClientConnection& parent = *child.parentConnection();
  if (&parent != this) parent.rzSipSetReqURI(rzSipGetRequestURI());
  child.rzSipSetReqURI(rzSipGetRequestURI());
  parent.CreateNewConnAndSendAck(child.rzSipGetStatusCode(), &child);
}

int SipClientConnection::reportFailure(const char* handler, SipClientConnection& child, bool isSilent) {
  if (!isSilent && handOn(child)) return 1;
  SIP_TRACE("SipClientConnection::%s | Will NOT notify. Listener = %x or Deferred Close", handler, listener());
  return 0;
}

// Learns what the next attempt needs. False for a response that asks for one but is of no use for it.
bool SipClientConnection::prepareForRetry(SipClientConnection& child) {
  switch (child.rzSipGetStatusCode()) {
    case kSessionIntervalTooSmall: {
      SipSessionTimer* timer = rzSipGetSessionTimerHandler();
      return !timer || timer->rzSipProcess422Response(&child);
    }
    case kUnauthorized:
      return learnChallenge(child, "WWW-Authenticate");
    case kProxyAuthenticationRequired:
      return learnChallenge(child, "Proxy-Authenticate");
    default:
      return true;
  }
}

bool SipClientConnection::learnChallenge(const SipClientConnection& child, const char* header) {
  if (!child.hasHeader(header)) {
    SIP_ERROR("SipClientConnection::rzSipProcess4XXMessage | pAuthHeader is null");
    return true;
  }
  const std::string_view challenge = child.headerValue(header);
  if (const VESK_EXCEPTION_CODES error = SipHeader::validate(header, challenge); error != kErrNone) {
    SIP_ERROR("SipClientConnection::rzSipProcess4XXMessage | The challenge does not parse");
    VeskSetLastErrorCode(error);
    return false;
  }
  const std::string_view algorithm = authParameter(challenge, "algorithm");
  if (algorithm.empty()) {
    SIP_TRACE("SipClientConnection::rzSipProcess4XXMessage | Algorithm  not present Defaulting to MD5");
  }
  if (algorithm.empty() || algorithm == "MD5") config()->SetAuthScheme(kAuthSchemeMd5);

  const std::string_view nonce = authParameter(challenge, "nonce");
  if (nonce.empty()) {
    SIP_ERROR("SipClientConnection::rzSipProcess4XXMessage | The challenge has no nonce");
    return false;
  }
  // The nonce count starts again with each nonce. Stored credentials that were cut short no longer show theirs.
  const std::string_view stored = vesk::viewOf(config()->GetAuthHeader(configId()));
  if (!stored.empty() && authParameter(stored, "nonce") != nonce) {
    SIP_TRACE("SipClientConnection::rzSipProcess4XXMessage | nonce value not matched to previous nonce");
    config()->SetNc("00000000", configId());
  }
  return true;
}
