// What a connection does when one of its timers expires (RFC 3261, section 17).

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/connection/StackTimer.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/ResponseStatus.h"

using namespace vesk;

namespace {

// Responses after which the request is sent again on the same connection, so that their transaction ends unnoticed.
constexpr int kRetriedStatuses[] = {sip_status::kUnauthorized, sip_status::kProxyAuthenticationRequired,
                                    sip_status::kSessionIntervalTooSmall, sip_status::kIntervalTooBrief,
                                    sip_status::kTooManyHops};

short timeoutStatusOf(const RzSipTransaction& transaction, const MirelConfig& config) {
  if (transaction.hasMethod("PRACK") || transaction.hasMethod("UPDATE")) return kStatusTransactionTimeout;
  if (config.GetIMSOperationMode() != RZ_CONFIG_IMS_OPRT_KALON_MODE) return kStatusNoFinalResponse;
  if (transaction.hasMethod("REGISTER"))
    return transaction.wasSent() ? kStatusRegisterUnanswered : kStatusRegisterNotSent;
  if (transaction.hasMethod("SUBSCRIBE") || transaction.hasMethod("PUBLISH")) {
    return transaction.wasSent() ? kStatusEventRequestUnanswered : kStatusEventRequestNotSent;
  }
  return kStatusNoFinalResponse;
}

}  // namespace

void SipConnection::rzSipProcessTimerExpireMsg(int timerId) {
  struct Expiry {
    RZ_SIP_TRANSACTION_TYPE kind;
    RZ_SIP_TIMER_IDS timer;
    void (SipConnection::*handle)(RzSipTransaction&);
  };
  static constexpr Expiry kExpiries[] = {
      {RZ_SIP_INVITE_TRANSACTION, kTimerA, &SipConnection::onTimerA},
      {RZ_SIP_INVITE_TRANSACTION, kTimerB, &SipConnection::onTimerB},
      {RZ_SIP_INVITE_TRANSACTION, kTimerD, &SipConnection::onTimerD},
      {RZ_SIP_INVITE_TRANSACTION, kTimerG, &SipConnection::onTimerG},
      {RZ_SIP_INVITE_TRANSACTION, kTimerH, &SipConnection::onTimerH},
      {RZ_SIP_INVITE_TRANSACTION, kTimerI, &SipConnection::onTimerI},
      {RZ_SIP_INVITE_TRANSACTION, kTimerR, &SipConnection::onTimerR},
      {RZ_SIP_INVITE_TRANSACTION, kTimerKalon, &SipConnection::onOperatorTimer},
      {RZ_SIP_NON_INVITE_TRANSACTION, kTimerE, &SipConnection::onTimerE},
      {RZ_SIP_NON_INVITE_TRANSACTION, kTimerF, &SipConnection::onTimerF},
      {RZ_SIP_NON_INVITE_TRANSACTION, kTimerJ, &SipConnection::onTimerJ},
      {RZ_SIP_NON_INVITE_TRANSACTION, kTimerK, &SipConnection::onTimerK},
  };

  if (!m_pMirelConfig) {
    SIP_SERIOUS("SipConnection::rzSipProcessTimerExpireMsg | Critical member NULL");
    return;
  }
  const CallScope scope;
  if (m_pMafTimer && m_pMafTimer->GetTimerID() == timerId) {
    onRepeatTimer();
    return;
  }

  RzSipTransaction* owner = m_transactions.find([&](const RzSipTransaction& t) { return t.rzSipGetTimer(timerId); });
  if (!owner) return;
  const int type = owner->rzSipGetTimerType(timerId);
  owner->StopTimer(timerId);
  for (const Expiry& expiry : kExpiries) {
    if (expiry.kind != owner->type() || expiry.timer != type) continue;
    (this->*expiry.handle)(*owner);
    return;
  }
}

std::optional<short> SipConnection::abandonTransactions() {
  const CallScope scope;
  std::optional<short> status;
  const RzSipTransaction* waiting =
      isOutgoing() && m_pMirelConfig
          ? m_transactions.find([](const RzSipTransaction& t) { return t.awaitsFinalResponse(); })
          : nullptr;
  if (waiting && waiting->isInvite()) {
    status = kStatusTransactionTimeout;
  } else if (waiting) {
    status = timeoutStatusOf(*waiting, *m_pMirelConfig);
    if (hasMethod("BYE") && m_pSipDialog) m_pSipDialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  }
  rzSipTerminateAllTransactions();
  return status;
}

void SipConnection::reportAbandoned(short status) {
  if (!isRetired() && listener()) reportAsResponse(status);
}

void SipConnection::reportGivenUpSend() {
  if (!isRetired()) reportDeferredSendFailed();
}

int SipConnection::rzSipFindTransactionByTimerID(int timerId) const {
  return m_transactions.find([&](const RzSipTransaction& t) { return t.rzSipGetTimer(timerId); }) ? 1 : 0;
}

int SipConnection::rzSipCalculateTimerValue() {
  if (currentTransactionId() < 0) {
    SIP_ERROR("SipConnection::rzSipCalculateTimerValue || m_iTransID is negative value");
    return -1;
  }
  if (!currentTransaction()) {
    SIP_ERROR("SipConnection::rzSipCalculateTimerValue : transaction is NULL, cannot calculate timer value");
    return -1;
  }
  return static_cast<int>(currentTransaction()->rzSipCalculateTimerValue());
}

void SipConnection::retransmit() {
  const int result = rzSipSend();
  if (result == kSendNotRegistered) {
    SIP_ERROR("SipConnection::rzSipProcessTimerExpireMsg | Send fail UE not Registered");
  } else if (result != kSent && result != kSendWaitsForDns) {
    SIP_ERROR("SipConnection::rzSipProcessTimerExpireMsg | Send failed");
  }
}

// True when the connection is still open, so that somebody is to be told.
bool SipConnection::endTransaction(RzSipTransaction& transaction, const char* timerName) {
  const bool wasOpen = !m_isCloseDeferred;
  if (!wasOpen) {
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Timer %s Fired. Deleting Deferred Connection %x", timerName,
              this);
  }
  transaction.rzSipSetTransState(RZ_SIP_TERMINATED_STATE);
  rzSipDeleteTransaction(transaction.id());
  return wasOpen;
}

// --- Client transactions ---

void SipConnection::onTimerA(RzSipTransaction& transaction) {
  const unsigned int next = transaction.rzSipCalculateTimerValue();
  if (transaction.rzSipGetTimerValue(kTimerA) < transaction.rzSipGetTimerValue(kTimerB)) {
    transaction.StartTimer(next, kTimerA);
  } else {
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Timer A >= Timer B. Wait for Timer B to fire");
  }
  retransmit();
}

void SipConnection::onTimerB(RzSipTransaction& transaction) {
  if (!transaction.awaitsFinalResponse() || outlastsTimerB(transaction)) return;
  endUnansweredInvite(transaction);
}

// The listener of a transaction that was given up has heard of its end already.
void SipConnection::endUnansweredInvite(RzSipTransaction& transaction) {
  const bool isTold = transaction.isGivenUp();
  if (endTransaction(transaction, "B") && listener() && !isTold) reportAsResponse(kStatusTransactionTimeout);
}

void SipConnection::onOperatorTimer(RzSipTransaction& transaction) {
  if (!transaction.awaitsFinalResponse()) return;
  SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Timer_Kalon expired: %s", method());
  const bool isOpen = endTransaction(transaction, "Kalon");
  CloseTCPConnOnTimerKALONExpiry();
  if (isOpen && listener()) reportAsResponse(kStatusOperatorTimeout);
}

void SipConnection::onTimerD(RzSipTransaction& transaction) {
  const bool isTold = transaction.isGivenUp() || isReplaced(transaction);
  if (transaction.state() != RZ_SIP_COMPLETED_STATE || !endTransaction(transaction, "D")) return;
  const bool isRetried =
      std::count(std::begin(kRetriedStatuses), std::end(kRetriedStatuses), transaction.statusCode()) != 0;
  if (isRetried || isTold) {
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Old Transaction will not notify");
  } else {
    reportStatus(kStatusCleanUp);
  }
}

void SipConnection::onTimerE(RzSipTransaction& transaction) {
  if (transaction.awaitsFinalResponse()) transaction.StartTimer(transaction.rzSipCalculateTimerValue(), kTimerE);
  retransmit();
}

void SipConnection::onTimerF(RzSipTransaction& transaction) {
  abandonCancelledInvite(transaction);
  // The INVITE's listener may have ended this transaction too.
  if (isRetired() || this->transaction(transaction.id()) != &transaction) return;
  if (!transaction.awaitsFinalResponse() || !endTransaction(transaction, "F")) return;
  if (hasMethod("BYE") && m_pSipDialog) m_pSipDialog->rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  reportAsResponse(timeoutStatusOf(transaction, *m_pMirelConfig));
}

// An INVITE that has no final response when its CANCEL goes unanswered is taken as ended (RFC 3261, 9.1), and its
// listener hears of that as of its own Timer B.
void SipConnection::abandonCancelledInvite(const RzSipTransaction& cancel) {
  RzSipTransaction* cancelled = cancelledTransaction(cancel);
  if (cancelled && cancelled->awaitsFinalResponse()) m_cancelledConnection->endUnansweredInvite(*cancelled);
}

// Where its Timer B has been stopped, the INVITE would otherwise wait for ever for the final response that RFC 3261
// (9.1) does not promise after a CANCEL.
void SipConnection::limitCancelledInvite(const RzSipTransaction& cancel) {
  RzSipTransaction* cancelled = cancelledTransaction(cancel);
  if (!cancelled || !cancelled->awaitsFinalResponse() || cancelled->hasTimer(kTimerB) || !m_pMirelConfig) return;
  cancelled->StartTimer(m_pMirelConfig->GetTimerB(configId()), kTimerB);
}

RzSipTransaction* SipConnection::cancelledTransaction(const RzSipTransaction& cancel) const {
  SipConnection* invite = m_cancelledConnection.get();
  if (!invite) return nullptr;
  return invite->m_transactions.find(
      [&](const RzSipTransaction& candidate) { return candidate.branch() == cancel.branch(); });
}

void SipConnection::onTimerK(RzSipTransaction& transaction) {
  const bool isOld = isReplaced(transaction);
  if (!endTransaction(transaction, "K") || isOld) return;
  m_lastStatusCode = rzSipGetStatusCode();
  reportStatus(kStatusCleanUp);
}

// The end of a transaction whose request a newer one on this connection has replaced is no news to the listener, which
// has heard of that request's end, or will hear of the end of the newer one.
bool SipConnection::isReplaced(const RzSipTransaction& transaction) const {
  return transaction.id() != currentTransactionId();
}

// --- Server transactions ---

void SipConnection::onTimerG(RzSipTransaction& transaction) {
  const unsigned int next = transaction.rzSipCalculateTimerValue();
  const unsigned int t2 = m_pMirelConfig->GetTimerT2(configId());
  if (transaction.rzSipGetTimerValue(kTimerG) < t2) {
    transaction.StartTimer(next, kTimerG);
    restoreFinalResponse(transaction);
  } else {
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | TIMER G TIMER T2 value");
    transaction.StartTimer(t2, kTimerG);
    transaction.ResetTimer(kTimerG, t2);
  }
  SIP_TRACE(" Send Response %d\n", rzSipGetStatusCode());
  retransmit();
}

// Makes the connection's message that of the transaction again, which is how the send path finds the stored response.
void SipConnection::restoreFinalResponse(const RzSipTransaction& transaction) {
  initResponse(transaction.statusCode());
  m_isResponsePending = false;
  if (const char* value = transaction.rzSipGetTransCSeq()) replaceTopValue("CSeq", value);
  if (m_pSipReqConn) {
    m_pSipReqConn->rzSipAddInviteViaHeaders();
  } else {
    SIP_ERROR("SipConnection::rzSipProcessTimerExpireMsg | m_pSipReqConn is NULL");
  }
}

void SipConnection::onTimerR(RzSipTransaction& transaction) {
  if (const unsigned int next = transaction.nextProvisionalRepeat(m_pMirelConfig->GetTimerT1(configId()))) {
    SIP_TRACE("********* RETRANSMITTING 1xx ************");
    transaction.StartTimer(next, kTimerR);
    // While the application is putting its next response together, a send would post that one, half built.
    if (!m_isResponsePending) retransmit();
    return;
  }

  SIP_TRACE("********* PRACK NOT RECEIVED ************");
  transaction.rzSipSetTransState(RZ_SIP_TERMINATED_STATE);
  initResponse(sip_status::kServerTimeOut);
  m_isResponsePending = false;
  retransmit();
  if (m_isCloseDeferred) {
    // The 504 has a Timer H, which ends the transaction and with it the connection.
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Timer R Fired. Deleting Deferred Connection %x", this);
    return;
  }
  SIP_TRACE(
      "SipConnection::rzSipProcessTimerExpireMsg | Notifying app abt retrans of 1xx timer R firing on non-deffered "
      "close conn is: %x",
      this);
  QueueEventAndNotify(kProvisionalNotAcknowledgedEvent);
}

void SipConnection::onTimerH(RzSipTransaction& transaction) {
  SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | TIMER H ExceededMax value");
  if (endTransaction(transaction, "H")) raiseFinalTimerEvent(kStatusNoFinalResponse, "Timer H Fired", "");
}

void SipConnection::onTimerI(RzSipTransaction& transaction) {
  SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | TIMER I ExceededMax value");
  if (endTransaction(transaction, "I")) raiseFinalTimerEvent(kStatusCleanUp, "timer I fired", " about timer I fired");
}

void SipConnection::onTimerJ(RzSipTransaction& transaction) {
  if (endTransaction(transaction, "J")) raiseFinalTimerEvent(kStatusCleanUp, "timer j fired", "  about timer j fired");
}

void SipConnection::raiseFinalTimerEvent(short status, const char* logSubject, const char* logRepeated) {
  rzSipSetStatusCode(status);
  SIP_TRACE(
      "SipConnection::rzSipProcessTimerExpireMsg | Non-Deferred connection now notifying the app about %s. This - %x",
      logSubject, this);
  if (m_isFinalTimerNotified) {
    SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | Final Timeout already Notified. Not Notifying again%s",
              logRepeated);
    return;
  }
  m_isFinalTimerNotified = true;
  QueueEventAndNotify(VESK_SIP_FINAL_TIMER_FIRED_EVENT);
}

// --- Repeating the 2xx to an INVITE, which is the application's to do (RFC 3261, 13.3.1.4) ---

void SipConnection::StartTimerRepetitive(unsigned int ms) {
  if (m_pSipReqConn) m_pSipReqConn->rzSipSetInviteExpires(ms);
  startRepeatTimer(ms);
}

void SipConnection::startRepeatTimer(unsigned int ms) {
  SIP_TRACE("SipConnection::StartTimerRepetitive");
  if (!m_pMafTimer) m_pMafTimer = make<StackTimer>(this);
  if (!m_pMafTimer) {
    SIP_SERIOUS("SipConnection::StartTimerRepetitive | new Failed");
    VeskSetLastErrorCode(kErrNoMemory);
    return;
  }
  m_pMafTimer->StopTimer();
  m_pMafTimer->StartTimerRepetitive(ms);
  SIP_TRACE("SipConnection::StartTimerRepetitive | StartTimer Value: %u", ms);
  SIP_TRACE("SipConnection::StartTimerRepetitive | Timer Id : %d", m_pMafTimer->GetTimerID());
}

void SipConnection::StopMafTimer() {
  SIP_TRACE("SipConnection::StopMafTimer | Stop 2xx Retrans Timer");
  if (m_pMafTimer) {
    m_pMafTimer->StopTimer();
  } else {
    SIP_ERROR("SipConnection::StopMafTimer | m_pMafTimer is NULL");
  }
}

// The companion's figure is the interval until that reaches T2, and from then on the time that has gone by.
void SipConnection::onRepeatTimer() {
  SIP_TRACE("SipConnection::rzSipProcessTimerExpireMsg | 2XX ReTrans Timer Fired. Notifying to App");
  StopMafTimer();
  if (!m_pSipReqConn) return;

  const unsigned int figure = m_pSipReqConn->inviteExpires();
  const unsigned int t2 = m_pMirelConfig->GetTimerT2(configId());
  if (figure >= t2 && figure >= kTimeoutFactor * m_pMirelConfig->GetTimerT1(configId())) {
    SIP_TRACE(
        "SipConnection::rzSipProcessTimerExpireMsg | 2XX ReTrans Timer Fired for 64*T1. Notifying "
        "VESK_SIP_FINAL_TIMER_FIRED_EVENT to App");
    QueueEventAndNotify(VESK_SIP_FINAL_TIMER_FIRED_EVENT);
    return;
  }
  const bool isDoubling = figure < t2;
  m_pSipReqConn->rzSipSetInviteExpires(isDoubling ? 2 * figure : figure + t2);
  startRepeatTimer(isDoubling ? 2 * figure : t2);
  QueueEventAndNotify(kRetransmit2xxEvent);
}
