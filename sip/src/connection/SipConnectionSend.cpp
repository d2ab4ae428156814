// The one road from a built message to its record for the dispatcher.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelTask.h"
#include "sip/inc/connection/SendRecord.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/connection/TransportChoice.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"
#include "sip/inc/transaction/TransactionTimers.h"

using namespace vesk;

namespace {

constexpr std::uint32_t kFirstAccessRetryMs = 100;
constexpr std::uint32_t kLifeSpanMarginMs = 5000;
constexpr unsigned int kTimersPerTransaction = 2;

void moveDialogForResponse(SipConnection& response) {
  SipDialog* dialog = response.rzSipGetActiveDialog();
  const short status = response.rzSipGetStatusCode();
  const bool endsCall = response.hasMethod("BYE") && isSuccess(status);
  if (endsCall) {
    SIP_TRACE("SipClientConnection::rzSipSendConnection::Setting Dialog to Terminted %xDialog %xConnection", dialog,
              &response);
  }
  if (!dialog || dialog->isTerminated()) return;

  if (endsCall || (isFailure(status) && !dialog->isConfirmed() && response.failureEndsEarlyDialog(status))) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  } else if (response.hasMethod("INVITE") && isSuccess(status) && !dialog->isConfirmed()) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_CONFIRMED_STATE);
  }
}

// Whether the message is an RFC 4028 refresh, or the response to one.
bool refreshesSession(const SipConnection& message) {
  const SipDialog* dialog = message.rzSipGetActiveDialog();
  return message.hasMethod("INVITE") || (message.hasMethod("UPDATE") && dialog && dialog->isConfirmed());
}

bool mayRequestRefresh(SipClientConnection& request) {
  SipSessionTimer* timer = request.rzSipGetSessionTimerHandler();
  if (!timer || timer->rzSipValidateOutgoingSessionRefreshRequest(&request)) return true;
  SIP_ERROR("SipConnection::rzSipSend() | Session Timer INVITE/UPDATE Validation Failed");
  return false;
}

bool mayAcceptRefresh(SipServerConnection& response) {
  SipSessionTimer* timer = response.rzSipGetSessionTimerHandler();
  if (!timer) return true;
  if (response.rzSipGetReInviteConn() && response.config()->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_MODE_6) {
    SIP_ERROR("SipConnection::rzSipSend() | Dont reset the session timer & refresher");
    return true;
  }
  if (timer->rzSipProcessOutgoing2xxResponse(&response)) return true;
  SIP_ERROR("SipConnection::rzSipSend() | Send 2xx Failed");
  return false;
}

// The session timer sees a refresh request before it has a transaction, and its 2xx while it still has one.
bool passesSessionTimer(SipConnection& message, bool hasTransaction) {
  if (!refreshesSession(message)) return true;
  if (message.isOutgoing() && !hasTransaction) return mayRequestRefresh(static_cast<SipClientConnection&>(message));
  if (message.isIncoming() && hasTransaction && isSuccess(message.rzSipGetStatusCode())) {
    return mayAcceptRefresh(static_cast<SipServerConnection&>(message));
  }
  return true;
}

// Kept so that NOTIFYs can be matched after the message has been replaced by its response.
void rememberSubscribeEvent(SipConnection& request) {
  SipReqConnection* companion = request.companion();
  const bool subscribes = request.hasMethod("SUBSCRIBE") || request.hasMethod("REFER");
  if (!subscribes || !companion || companion->subscribeEvent()) return;

  if (const char* event = request.rzSipGetHeader("Event")) {
    companion->rzSipSetSubscribeEvent(event);
  } else if (request.hasMethod("REFER")) {
    companion->rzSipSetSubscribeEvent("refer");
  } else {
    SIP_ERROR("SipConnection::rzSipSend | No Event in Subscribe/Refer");
  }
}

// The CANCEL and the ACK of a failure have to take the route that the INVITE took; only a sent INVITE has either.
void rememberServiceRoute(SipConnection& invite) {
  if (invite.rzSipGetReInviteConn() || invite.GetInviteRoute()) return;
  const char* route = invite.config()->GetServiceRoute(invite.configId());
  if (route && *route != '\0') invite.SetInviteRoute(route);
}

// Whether it matters later that the message has left the device: for a CANCEL, or for the status of a timeout.
bool needsSentReport(const SipConnection& message) {
  if (message.hasMethod("INVITE")) return true;
  return (message.hasMethod("REGISTER") || message.hasMethod("SUBSCRIBE") || message.hasMethod("PUBLISH")) &&
         message.config()->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_KALON_MODE;
}

void prepareAck(SipClientConnection& ack, RzSipTransaction& transaction, std::string_view text) {
  const RzSipTransaction* invite = ack.transaction(transaction.id() - 1);
  if (invite && invite->state() == RZ_SIP_COMPLETED_STATE) {
    SIP_TRACE("SipConnection::rzSipsend | Copying ports for non-2xx ACK from Invite transaction");
    transaction.rzSipSetClientTransPort(invite->rzSipGetClientTransPort());
    transaction.rzSipSetRemoteTransPort(invite->rzSipGetRemoteTransPort());
  }
  if (!isFailure(ack.rzSipGetStatusCode())) return;

  SipClientConnection* keeper = ack.mainConnection() ? ack.mainConnection() : &ack;
  if (!keeper->rzSipStoreACKInTransaction(text.data(), static_cast<unsigned short>(text.size()))) {
    SIP_ERROR("SipConnection::rzSipsend | rzSipStoreACKInTransaction Failed");
  }
}

}  // namespace

// What the phases of one send have found out.
struct SipConnection::SendPlan {
  VeskSipLib* stack = nullptr;
  bool hasTransaction = false;
  unsigned int repeatedId = 0;  // not 0: the dispatcher has had this message before
  std::string_view text;        // empty when the dispatcher is to repeat its own copy
  rzTransportCodes transport = kTransportUdp;

  bool isNew() const { return repeatedId == 0; }
};

int SipConnection::send() {
  const CallScope scope;
  const int result = rzSipSend();
  if (result != kSendFailed) m_isResponsePending = false;
  return result;
}

int SipConnection::sendOwnRequest() {
  const CallScope scope;
  const int result = rzSipSend();
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  // The resolver's answer comes to the connections that the stack knows.
  if (isSendPending() && isOutgoing() && stack) {
    auto& request = static_cast<SipClientConnection&>(*this);
    if (!stack->rzSipIsClientConnectionPresent(&request)) stack->rzSipAddSipClientConnection(&request);
  }
  if (result != kSent && !isSendPending())
    SIP_ERROR("SipConnection::sendOwnRequest | %s not sent (%d)", method(), result);
  closeAndRelease();
  return result;
}

bool SipConnection::mustLeaveOnceSent() const { return isOutgoing() && (hasMethod("BYE") || hasMethod("ACK")); }

void SipConnection::settleClosedSend(int result) {
  if (isSendPending()) return;
  if (result != kSent) SIP_ERROR("SipConnection::rzSipSend | Closed %s not sent (%d)", method(), result);
  finishDeferredClose();
}

bool SipConnection::giveUpPendingSend() {
  if (!isSendPending()) return false;
  SIP_ERROR("SipConnection::rzSipSend | %s not sent: the stack stops", method());
  dropPendingSend();
  if (!m_isCloseDeferred) return true;
  finishDeferredClose();
  return false;
}

int SipConnection::rzSipSend() {
  const CallScope scope;
  const MirelConfig::RecordReading reading(config());
  SIP_TRACE("ENTER SipConnection::rzSipsend");
  VeskSetLastErrorCode(kErrGeneral);

  SendPlan plan;
  if (const auto outcome = checkReadyToSend(plan)) return *outcome;
  if (!completeMessage(plan)) return failSend();

  RzSipTransaction* transaction = transactionFor(plan);
  if (!transaction) return failSend();
  if (!fitViaToTransport(*transaction, plan) || !postToDispatcher(*transaction, plan)) {
    if (!plan.hasTransaction) forgetTransaction(*transaction);
    return failSend();
  }

  const int result = finishSend(*transaction, plan);
  finishDeferredClose();
  return result;
}

// The header operations on the way clear the last error, and it is all that Outputstream::close passes on.
int SipConnection::failSend() {
  if (rzSipGetLastErrorCode() == kErrNone) VeskSetLastErrorCode(kErrGeneral);
  return kSendFailed;
}

// Nothing when the message may go now; otherwise the result of the send.
std::optional<int> SipConnection::checkReadyToSend(SendPlan& plan) {
  // Nothing else would ever look for the next hop, and the send would wait for ever.
  if (isOutgoing() && dnsState() == RZ_SIP_DNS_QUERY_IDLE) findNextHop();
  if (const RZ_SIP_DNS_STATUS dns = CheckDnsSAndSetSendFlag(); dns != RZ_SIP_DNS_SUCCESS) {
    SIP_TRACE("SipConnection::rzSipSend CheckDnsSAndSetSendFlag DID NOT return RZ_DNS_SUCCESS");
    return dns;
  }
  plan.stack = VeskSipLib_SO::Instance();
  if (!plan.stack) {
    SIP_SERIOUS("SipConnection::rzSipsend | Critical member NULL");
    return kSendFailed;
  }
  if (!isSendable()) return kSendFailed;

  const int presence = rzSipIsTransactionPresent();
  plan.hasTransaction = presence != 0;
  const auto repeated = repeatedMessageId(presence == 1 ? currentTransaction() : nullptr);
  // A repeat belongs to a transaction that is under way already (RFC 3261, 17.1.1.2 and 17.1.2.2).
  if (!repeated && !CanMsgBeSentOutWithoutReg()) {
    SIP_ERROR("SipConnection::rzSipSend | Cannot Send. UE not registered");
    return kSendNotRegistered;
  }
  if (!addAccessNetworkInfo()) return isTimerRunning() ? kSent : kSendFailed;

  plan.repeatedId = repeated.value_or(0);
  // A request of a dialog that has ended is not repeated, but for a BYE: the dialog may live on at the peer until the
  // BYE reaches it (RFC 3261, 15.1.1), as one does that a 2xx has made anew after this end had ended it.
  if (repeated && isOutgoing() && !hasMethod("BYE") && m_pSipDialog && m_pSipDialog->isTerminated()) {
    SIP_ERROR("SipConnection::rzSipSend | Cannot Send. Dialog in Terminated state");
    return kSent;
  }
  return std::nullopt;
}

RZ_SIP_DNS_STATUS SipConnection::CheckDnsSAndSetSendFlag() {
  const RZ_SIP_DNS_STATUS state = dnsState();
  switch (state) {
    case RZ_SIP_DNS_QUERY_FAILURE:
      SIP_TRACE("SipConnection::CheckDNStatus DNS State = RZ_SIP_DNS_QUERY_FAILURE");
      break;
    case RZ_SIP_DNS_QUERY_TRYING:
      SIP_TRACE("SipConnection::CheckDNStatus DNS State = RZ_SIP_DNS_QUERY_TRYING");
      m_nextHop.m_isSendPending = true;
      break;
    case RZ_SIP_DNS_QUERY_IDLE:
      SIP_TRACE("SipConnection::CheckDNStatus DNS State = RZ_SIP_DNS_QUERY_IDLE");
      m_nextHop.m_isSendPending = true;
      break;
    default:
      SIP_TRACE("SipConnection::CheckDNStatus DNS State = RZ_SIP_DNS_SUCCESS");
      m_nextHop.m_isSendPending = false;
      return RZ_SIP_DNS_SUCCESS;
  }
  VeskSetLastErrorCode(kErrNone);
  return state;
}

bool SipConnection::isSendable() const {
  if (!m_isValidMessage || m_hasEnded) {
    SIP_ERROR("SipConnection::rzSipSend() | invalid sip message");
  } else if (!m_pConnNotifier) {
    SIP_ERROR("SipConnection::rzSipSend() ::m_pConnNotifier is NULL..will NOT send message out");
  } else if (method().empty()) {
    SIP_ERROR("SipConnection::rzSipSend()::Method Name was NULL ..will NOT send message out");
  } else if (const short status = rzSipGetStatusCode();
             isIncoming() && !isProvisional(status) && !isSuccess(status) && !isFailure(status)) {
    SIP_ERROR("SipConnection::rzSipSend() | No response has been initialised");
  } else {
    return true;
  }
  return false;
}

int SipConnection::CanMsgBeSentOutWithoutReg() const {
  if (!m_pConnNotifier || !m_pMirelConfig || method().empty()) {
    SIP_ERROR("SipConnection::CanMsgBeSentOutWithoutReg | Invalid Arguments");
    return 0;
  }
  if (configId() == kMirelEmergency) {
    SIP_TRACE("SipConnection::CanMsgBeSentOutWithoutReg | Emergency with reg mode of 2 or 3 ! Disable check");
    return 1;
  }
  if (m_pConnNotifier->GetRegistrationMode() != kIetfMode && needsRegistration() &&
      m_pMirelConfig->GetSipRegistrationStatus(configId()) == 0) {
    SIP_ERROR("SipConnection::CanMsgBeSentOutWithoutReg | Cannot Send. UE not registered");
    return 0;
  }
  return 1;
}

bool SipConnection::needsRegistration() const {
  // The REGISTER makes the registration. The ACK and the CANCEL belong to an INVITE that has gone already, and a BYE
  // ends a dialog that exists (RFC 3261, 13.2.2.4, 9.1 and 15): leaving them out would leave calls up at the peer.
  constexpr std::string_view kFreeRequests[] = {"REGISTER", "ACK", "CANCEL", "BYE"};
  if (!isOutgoing()) return false;
  return std::none_of(std::begin(kFreeRequests), std::end(kFreeRequests),
                      [&](std::string_view free) { return hasMethod(free); });
}

// False while the access network is unknown; the connection's own timer then tries the send again, unless it has waited
// as long as the request would for its answer.
bool SipConnection::addAccessNetworkInfo() {
  if (m_isPaniDone) return true;
  const char* value = rzSipIMSGeneratePAccessNetworkInfo();
  if (!value) {
    SIP_ERROR("SipConnection::rzSipsend | PANI header failure");
    waitForAccessNetwork();
    return false;
  }
  replaceHeader("P-Access-Network-Info", value);
  m_isPaniDone = true;
  m_accessWaitedMs = m_accessRetryMs = 0;
  SIP_TRACE("SipConnection::rzSipsend | PANI header success");
  return true;
}

// The tries back off as retransmissions do, from a short first wait up to T2 (RFC 3261, 17.1.2.2), and stop at the
// request's own Timer B or F.
void SipConnection::waitForAccessNetwork() {
  const std::uint32_t limit = answerTimeout(hasMethod("INVITE"), *m_pMirelConfig, configId());
  if (m_accessWaitedMs >= limit) {
    SIP_ERROR("SipConnection::rzSipsend | No access network within %u ms, send given up", limit);
    m_accessWaitedMs = m_accessRetryMs = 0;
    return;
  }
  const std::uint32_t wait =
      std::min(m_accessRetryMs == 0 ? kFirstAccessRetryMs : m_accessRetryMs, limit - m_accessWaitedMs);
  StartTimer(wait);
  m_accessWaitedMs += wait;
  m_accessRetryMs = std::min(2 * wait, std::max(m_pMirelConfig->GetTimerT2(configId()), kFirstAccessRetryMs));
}

void SipConnection::TimerEventCallback() {
  SIP_TRACE("*** SipConnection::TimerEventCallback() this %x ***", this);
  if (m_isPaniDone) return;
  SIP_TRACE("call rzSipSend again so that we try to get the PANI header again");
  const CallScope scope;
  const Weak self(this);
  const int result = rzSipSend();
  // Still without the access network, the timer runs again; a send that waits for DNS is reported by the answer.
  if (!self || isTimerRunning() || result == kSendWaitsForDns || result == kSendWaitsForQuery) return;
  if (m_isCloseDeferred) return settleClosedSend(result);
  if (result == kSent || result == kSentWithoutTransaction) {
    if (std::exchange(m_nextHop.m_isSentEventOwed, false)) QueueEventAndNotify(kDeferredSendDoneEvent);
  } else {
    m_nextHop.m_isSentEventOwed = false;
    SIP_ERROR("SipConnection::TimerEventCallback | Send failed");
    reportDeferredSendFailed();
  }
}

void SipConnection::rzCancelRequestSend() {
  SIP_TRACE("*** SipConnection::rzCancelRequestSend invoked, StopTimer for PANI re-try");
  StopTimer();
}

void SipConnection::dropPendingSend() {
  m_nextHop.m_isSendPending = false;
  m_nextHop.m_isSentEventOwed = false;
  m_accessWaitedMs = m_accessRetryMs = 0;
  StopTimer();
}

int SipConnection::CheckForRetransmission(unsigned int* messageId, int* isInvite2xx) {
  if (!messageId || !isInvite2xx) {
    SIP_ERROR("SipConnection::CheckForRetransmission Invalid Arguments");
    return 0;
  }
  const auto repeated = repeatedMessageId(rzSipIsTransactionPresent() == 1 ? currentTransaction() : nullptr);
  *messageId = repeated.value_or(0);
  *isInvite2xx = repeated && isSuccess(rzSipGetStatusCode()) && hasMethod("INVITE");
  return repeated.has_value();
}

// `transaction` is the one that the message belongs to, if any.
std::optional<unsigned int> SipConnection::repeatedMessageId(const RzSipTransaction* transaction) const {
  const short status = rzSipGetStatusCode();
  if (isSuccess(status) && hasMethod("INVITE")) {
    if (m_invite2xxMessageId == 0) return std::nullopt;
    SIP_TRACE("SipConnection::CheckForRetransmission | 2XX For INV Retransmitted MsgId %d", m_invite2xxMessageId);
    return m_invite2xxMessageId;
  }
  if (transaction && isOutgoing()) {
    SIP_TRACE("SipConnection::CheckForRetransmission | Request Retransmission MsgId = %d ", transaction->messageId());
    return transaction->messageId();
  }
  // A second provisional response with the same code may well have another RSeq or body.
  const bool isAnotherProvisional = isProvisional(status) && m_isResponseNew;
  if (transaction && isIncoming() && status == transaction->lastResponseCode() && !isAnotherProvisional) {
    SIP_TRACE("SipConnection::CheckForRetransmission | Response Retransmission MsgId = %d", transaction->messageId());
    return transaction->messageId();
  }
  SIP_TRACE("SipConnection::CheckForRetransmission | New Msg");
  return std::nullopt;
}

bool SipConnection::completeMessage(SendPlan& plan) {
  if (hasMethod("REGISTER") && m_pMirelConfig->GetRouteHeaderEnableStatus() == 1) removeHeaderAllValues("Route");
  if (!passesSessionTimer(*this, plan.hasTransaction)) return false;
  if (plan.isNew() && isIncoming()) moveDialogForResponse(*this);
  if (!registerCallId() || !chooseText(plan)) return false;
  if (!plan.isNew()) return true;

  rememberSubscribeEvent(*this);
  if (isOutgoing() && !requestUri().empty()) {
    plan.transport = transportForRequest(*this, plan.text.size());
    if (plan.transport == kTransportUnknown) return false;
    setTransportType(plan.transport);
  } else if (isOutgoing() && hasRetransmissionText()) {
    plan.transport = m_transport;  // a stored ACK goes the way that it went before
  }
  return true;
}

bool SipConnection::registerCallId() {
  if (m_isCallIdRegistered && routedCallId() == callId()) return true;
  if (!hasHeader("Call-ID")) {
    SIP_ERROR("SipConnection::rzSipSend()::No Call ID Present.returning ");
    return false;
  }
  if (m_isCallIdRegistered) rzSipRegWithRoutingMgr(kRemoveCallIdEvent, kCallIdUnregistered);
  SIP_TRACE("SipConnection::rzSipSend() | Register Call_Id - %s", callId());
  SIP_TRACE("SipConnection::rzSipSend() | Sc - %x", this);
  rzSipRegWithRoutingMgr(kAddCallIdEvent, kCallIdRegistered);
  return true;
}

bool SipConnection::chooseText(SendPlan& plan) {
  if (hasRetransmissionText()) {
    SIP_TRACE("SipConnection::rzSipBuildFinalmessage| Using Retransmitted Buffer for Sip Send");
    plan.text = m_retransmissionText;
    return true;
  }
  // The dispatcher repeats its own copy, which it keeps only for a message with a life span.
  if (!plan.isNew() && !m_isResendAfterSwitch && GetLifeSpan() != 0) return true;

  if (rzSipGenerateTagValue() != 0) {
    SIP_ERROR("SipConnection::rzSipsend| rzSipGenerateTagValue Failed..Returning");
    return false;
  }
  if (buildText(plan)) return true;
  VeskSetLastErrorCode(kErrBuildFailed);
  return false;
}

// The text is written where its record carries it, so that the post does not copy it.
bool SipConnection::buildText(SendPlan& plan) {
  const std::size_t size = writeMessageText(TextPlace::kSendRecord);
  if (size == 0 || size > kMaxSendTextSize) {
    SIP_TRACE("SipConnection::rzSipsend| rzSipBuildFinalmessage on UDP Failed.\n");
    return false;
  }
  plan.text = messageText();
  return true;
}

RzSipTransaction* SipConnection::transactionFor(const SendPlan& plan) {
  SIP_TRACE("SipConnection::rzSipsend| MethodName - %s", method());
  SIP_TRACE("SipConnection::rzSipsend| IsTransactionPresent - %d", !plan.isNew());
  if (!plan.hasTransaction) return openTransactionFor(plan);

  RzSipTransaction* existing = currentTransaction();
  if (!existing) {
    SIP_ERROR("SipConnection::rzSipsend| m_iTransID - %d", currentTransactionId());
  } else if (connProfileStatus() == kServerConnProfile) {
    SIP_TRACE("SipConnection::rzSipsend | Using existing server transaction");
    advanceServerTransaction(*existing, !plan.isNew());
  } else {
    SIP_TRACE("SipConnection::rzSipsend | Using existing client transaction");
  }
  return existing;
}

RzSipTransaction* SipConnection::openTransactionFor(const SendPlan& plan) {
  const rzTransportCodes transport = isIncoming() ? transportForResponse(*this) : plan.transport;
  if (transport == kTransportUnknown) return nullptr;
  if (rzKelGetFreeTimerCount() < kTimersPerTransaction) {
    SIP_ERROR("SipConnection::rzSipsend | Unsuccessful as Free timers less than 2");
    return nullptr;
  }

  RzSipTransaction* opened = rzSipCreateNewTransaction(transport);
  SIP_TRACE("After rzSipCreateNewTransaction");
  if (!opened) return nullptr;
  if (!rzSetTransactionValues()) {
    rzSipDeleteTransaction(opened->id());
    m_isValidMessage = false;
    return nullptr;
  }

  if (isOutgoing() && hasMethod("ACK")) prepareAck(static_cast<SipClientConnection&>(*this), *opened, plan.text);
  if (needsSentReport(*this)) opened->rzSipSetTrackPacket(1);
  SIP_TRACE("SipConnection::rzSipsend |Creating new transaction with METHOD = %s", method());
  SIP_TRACE("SipConnection::rzSipsend |and TRANS_ID = %d", opened->id());
  return opened;
}

// A request is built for UDP, since its size is what decides. An ACK that repeats the listener's goes as it was.
bool SipConnection::fitViaToTransport(const RzSipTransaction& transaction, SendPlan& plan) {
  const bool isRequestOnTcp = transaction.category() == kClientTransaction && transaction.transport() == kTransportTcp;
  const bool isRepeatedAck = hasMethod("ACK") && hasRetransmissionText();
  if (!plan.isNew() || !isRequestOnTcp || followsInvite(*this) || isRepeatedAck) return true;
  rzSipModifyViaHeader();
  return buildText(plan);
}

bool SipConnection::postToDispatcher(RzSipTransaction& transaction, const SendPlan& plan) {
  const SendRecord record(*plan.stack, *this, transaction, plan.text);
  if (plan.isNew()) return record.postNew();
  return m_isResendAfterSwitch ? record.postReplacement() : record.postRepeat(plan.repeatedId);
}

// The core repeats these on every transport, since the hops beyond the next may be unreliable: the 2xx to an INVITE
// until its ACK (RFC 3261, 13.3.1.4) and a reliable provisional response until its PRACK (RFC 3262, 3).
bool SipConnection::isRepeatedOnEveryTransport() const {
  if (!isIncoming() || !hasMethod("INVITE")) return false;
  const short status = rzSipGetStatusCode();
  return isSuccess(status) || (isProvisional(status) && status != sip_status::kTrying && isHeaderNeeded("RSeq"));
}

unsigned int SipConnection::GetLifeSpan() const {
  if (m_keepsNoTransaction) return 0;
  // Over TCP a transaction repeats nothing, so the dispatcher need not keep what it sends.
  if (getTransportCode() == kTransportTcp && !isRepeatedOnEveryTransport()) {
    SIP_TRACE("SipConnection::GetLifeSpan |TCP Transport LifeSpan =  0");
    return 0;
  }
  if (!m_pMirelConfig) {
    SIP_ERROR("SipConnection::GetLifeSpan | m_pMirelConfig is NULL ");
    return 0;
  }
  return kTimeoutFactor * m_pMirelConfig->GetTimerT1(configId()) + kLifeSpanMarginMs;
}

int SipConnection::finishSend(const RzSipTransaction& transaction, const SendPlan& plan) {
  // Neither an ACK nor a 200 to an INVITE is repeated by a transaction (RFC 3261, 13.2.2.4 and 13.3.1.4).
  if (hasMethod("ACK")) {
    if (isOutgoing() && isSuccess(rzSipGetStatusCode()) && plan.isNew()) {
      static_cast<SipClientConnection&>(*this).keepAcceptedAck(plan.text);
    }
    SIP_TRACE("SipConnection::rzSipsend | Deleting Transaction created for ACK");
    forgetTransaction(transaction);
    m_transactionType = RZ_SIP_INVITE_TRANSACTION;
  } else if (isIncoming() && hasMethod("INVITE") && rzSipGetStatusCode() == sip_status::kOk) {
    SIP_TRACE("SipConnection::rzSipsend | Deleting Invite 200 ok Transaction");
    if (plan.isNew()) m_invite2xxMessageId = transaction.messageId();
    forgetTransaction(transaction);
  } else if (m_keepsNoTransaction) {
    forgetTransaction(transaction);
  }
  m_isResponsePending = m_isResponseNew = false;
  releaseMessageText();
  if (!plan.isNew()) return kSent;

  if (isOutgoing() && hasMethod("INVITE")) rememberServiceRoute(*this);
  if (isOutgoing() && hasMethod("BYE") && m_pSipDialog) m_pSipDialog->noteBye();
  VeskSetLastErrorCode(kErrNone);
  return isIncoming() && !hasMethod("INVITE") ? sweepServerTransactions() : kSent;
}

// Removes a transaction, but not the dispatcher's copy of its message.
void SipConnection::forgetTransaction(const RzSipTransaction& transaction) {
  m_transactions.remove(transaction);
  setCurrentTransactionId(currentTransactionId() - 1);
}

// Over TCP no request is repeated, so a non-INVITE transaction ends with its final response (RFC 3261, 17.2.2).
int SipConnection::sweepServerTransactions() {
  bool foundValid = false;
  for (int slot = 0; slot < kMaxTransactions; ++slot) {
    const RzSipTransaction* candidate = transaction(slot);
    if (!candidate || candidate->type() != RZ_SIP_NON_INVITE_TRANSACTION) continue;
    if (!candidate->IsValidTransaction()) {
      m_transactions.remove(*candidate);
      continue;
    }
    foundValid = true;
    const bool isOver = candidate->state() == RZ_SIP_COMPLETED_STATE || candidate->state() == RZ_SIP_TERMINATED_STATE;
    if (isOver && candidate->transport() == kTransportTcp) forgetTransaction(*candidate);
  }
  return foundValid ? kSent : kSentWithoutTransaction;
}
