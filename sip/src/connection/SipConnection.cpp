// A connection's life cycle, its links and its events.

#include "sip/inc/connection/SipConnection.h"

#include <new>
#include <utility>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/connection/StackTimer.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/TransactionTimers.h"

SipConnection::SipConnection(RZ_SIP_CONNECTION_CATEGORY category, RZ_SIP_TRANSACTION_CATEGORY side, void* companionRoom,
                             std::size_t headerRoomBehindCompanion)
    : MafTimer(0, 0), m_side(side), m_pMirelConfig(MirelConfig_SO::Instance()) {
  SIP_TRACE("SipConnection() Connection| this:%x", this);
  if (VeskSipLib* stack = VeskSipLib_SO::Instance()) {
    m_connectionIndex = stack->rzSipGetConnectionCount();
    SIP_TRACE("SipConnection() Connection| ID: %d", m_connectionIndex);
  } else {
    SIP_SERIOUS("SipConnection::SipConnection() | pVeskSipLib is NULL");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  if (category != kResponseCarrier) {
    if (companionRoom) {
      m_pSipReqConn = {::new (companionRoom) SipReqConnection(this), {.isInside = true}};
    } else if (headerRoomBehindCompanion != 0) {
      m_pSipReqConn = {makeCompanionWithRoom(this, headerRoomBehindCompanion), {.holdsHeaderRoom = true}};
    } else {
      m_pSipReqConn.reset(vesk::make<SipReqConnection>(this).release());
    }
    if (!m_pSipReqConn) {
      SIP_SERIOUS("SipConnection::SipConnection() | m_pSipReqConn is NULL");
      VeskSetLastErrorCode(kErrNoMemory);
    }
  }
  if (!m_pMirelConfig) {
    SIP_SERIOUS("SipConnection::SipConnection | MirelConfig NULL");
    VeskSetLastErrorCode(kErrNoMemory);
  }
}

SipConnection::~SipConnection() {
  SIP_TRACE("~SipConnection()|this:%x ", this);
  SIP_TRACE("~SipConnection()|ID: %d", m_connectionIndex);
  tearDown();
  SIP_TRACE("~SipConnection()|Done");
}

// retire() has opened the scope.
void SipConnection::onRetiring() { tearDownInScope(); }

void SipConnection::tearDown() {
  if (m_hasEnded) return;
  const vesk::CallScope scope;
  tearDownInScope();
}

void SipConnection::tearDownInScope() {
  if (m_hasEnded) return;
  markRetired();

  m_isCloseDeferred = false;
  rzSipTerminateAllTransactions();
  close();
  m_hasEnded = true;
  unlink();
  revokeHandles();

  m_nextHop.m_query.reset();
  m_pMafTimer.reset();
  storeListener(nullptr);
  m_events.setListener(nullptr);
  if (m_pSipDialog) {
    SIP_TRACE("Deleting m_pSipDialog");
    m_pSipDialog.reset();
    m_dialogReference.reset();
  }
}

// An early dialog ends with the failure of the request that made it. One sent within it, such as a PRACK or UPDATE,
// ends it only when the dialog is unknown or the request went unanswered (RFC 3261, 12.2.1.2), so that the answer
// that the INVITE still gets is the call.
bool SipConnection::failureEndsEarlyDialog(int status) const {
  return !isMidDialog() || status == vesk::sip_status::kNoSuchTransaction ||
         status == vesk::sip_status::kRequestTimeout;
}

void SipConnection::close() {
  if (m_hasEnded) return;
  const vesk::CallScope scope;
  closeInScope();
}

void SipConnection::closeInScope() {
  if (m_hasEnded) return;
  SIP_TRACE("SipConnection::close | this - %x", this);
  VeskSetLastErrorCode(kErrNone);
  if (std::exchange(m_isClosedForRetiring, false)) return closeAgain();

  m_sessionTimer.reset();
  dropInvite2xx();
  if (m_pSipDialog) m_pSipDialog->rzSipRemoveRecentInviteConn(this);
  releaseCancelLinks();
  limitTransactions();
  if (m_hasEnded) return;

  if (const RzSipTransaction* first = m_transactions.first()) {
    deferClose(*first);
  } else if (m_isCloseDeferred) {
    finishDeferredClose();
  } else if (mustLeaveOnceSent() && isSendPending()) {
    // Sent as far as its sender knows: it goes once its next hop or the access network is known.
    m_isCloseDeferred = true;
    storeListener(nullptr);
    setConnectionEventListener(nullptr);
  } else {
    m_isPaniDone = true;
    dropPendingSend();
    finishClose();
  }
}

void SipConnection::closeAndRelease() {
  const vesk::CallScope scope;
  m_isClosingToRetire = true;
  close();
  m_isClosingToRetire = false;
  if (m_isCloseDeferred) return;
  m_isClosedForRetiring = true;
  retire();
}

// Nothing has happened since the last close, which left no transaction, timer or send behind: only a CANCEL that it
// closed may still be waiting, and the derived class is told again.
void SipConnection::closeAgain() {
  releaseCancelLinks();
  finishClose();
}

// A closed CANCEL keeps its link to the INVITE, whose transaction it still has to end if it gets no answer.
void SipConnection::releaseCancelLinks() {
  if (m_cancelledConnection && m_cancelledConnection->m_cancelConnection == this) {
    m_cancelledConnection->m_cancelConnection.reset();
  }
  if (m_cancelConnection) m_cancelConnection->closeAndRelease();
}

void SipConnection::deferClose(const RzSipTransaction& first) {
  SIP_TRACE("SipConnection::close | Found Transactions %d. Close deferred", first.id());
  SIP_TRACE("SipConnection::close | Close deferred since transaction exisiting");
  m_isCloseDeferred = true;
  storeListener(nullptr);
  if (onlyAbsorbsRetransmissions()) shed();
}

// Timer J or K is all that is left: no message will be built any more, and no dialog will copy from this connection.
bool SipConnection::onlyAbsorbsRetransmissions() const {
  if (m_isResponsePending || isSendPending() || m_pSipDialog) return false;
  return !m_transactions.find([](const RzSipTransaction& transaction) {
    return transaction.isInvite() || transaction.state() != RZ_SIP_COMPLETED_STATE || transaction.messageId() == 0;
  });
}

void SipConnection::shed() {
  dropCompanion();
  dropOutputStream();
}

void SipConnection::keepOnlyWhatRepeatsNeed() {
  releaseMessageText();
  m_textBuffer.ResetStringBuf();
  m_receivedText = {};
  for (std::string* text : {&m_baseContact, &m_retransmissionText, &m_viaHost}) {
    text->clear();
    text->shrink_to_fit();
  }
  keepOnlyKeyOfVia();
  keepOnly({"Call-ID", "CSeq", "Via"});
  for (int slot = 0; slot < vesk::kMaxTransactions; ++slot) {
    if (RzSipTransaction* finished = transaction(slot)) finished->keepOnlyKey();
  }
}

// A repeat is known by the branch of its top Via (RFC 3261, 17.2.3), whose other parameters may be long.
void SipConnection::keepOnlyKeyOfVia() {
  const std::optional<vesk::Via>& via = topVia();
  if (!via) return;
  std::string key = "SIP/2.0/";
  key.append(via->transport).append(" ").append(via->sentBy);
  if (!via->branch.empty()) key.append(";branch=").append(via->branch);
  replaceHeader("Via", key);
}

// From now on only timers end the transactions, so one that cannot get a timer ends here.
void SipConnection::limitTransactions() {
  if (m_transactions.empty()) return;
  for (int slot = 0; slot < vesk::kMaxTransactions; ++slot) {
    RzSipTransaction* waiting = transaction(slot);
    if (waiting && !(m_pMirelConfig && vesk::ensureTimeout(*waiting, *m_pMirelConfig))) rzSipDeleteTransaction(slot);
  }
}

void SipConnection::finishDeferredClose() {
  if (!m_isCloseDeferred || !m_transactions.empty()) return;
  SIP_TRACE("SipConnection::close | Deferred connection now being deleted. This - %x", this);
  retire();
}

void SipConnection::CleanUpConnection() {
  const vesk::CallScope scope;
  SIP_TRACE("SipConnection::CleanUpConnection|%x", this);
  rzSipTerminateAllTransactions();
  clearMessage();
  m_viaHost.clear();
  m_retransmissionText.clear();
  dropPendingSend();
  setConnectionEventListener(nullptr);
  SIP_TRACE("SipConnection::CleanUpConnection()|Done");
}

void SipConnection::IndicateApplicationForCleanUp() {
  const vesk::CallScope scope;
  if (m_isCloseDeferred) {
    SIP_TRACE("SipConnection::IndicateApplicationForCleanUp | Closing deferred connection %x", this);
    close();
  } else if (listener()) {
    SIP_TRACE("SipConnection::IndicateApplicationForCleanUp with 487");
    reportAsResponse(vesk::sip_status::kRequestTerminated);
  }
}

// As a response, so that the listener's receive() finds it.
void SipConnection::reportAsResponse(short status) {
  if (listener() && isOutgoing()) static_cast<SipClientConnection*>(this)->queueOwnStatus();
  reportStatus(status);
}

void SipConnection::reportUnanswered() {
  const bool timesOut = hasMethod("INVITE") || hasMethod("PRACK") || hasMethod("UPDATE");
  reportAsResponse(timesOut ? vesk::kStatusTransactionTimeout : vesk::kStatusNoFinalResponse);
}

void SipConnection::reportStatus(short status) {
  rzSipSetStatusCode(status);
  if (listener() && isOutgoing()) listener()->notifyResponse(static_cast<SipClientConnection*>(this));
}

void SipConnection::rzSipSetConnNotifier(SipConnectionNotifier* notifier) { m_pConnNotifier = notifier; }

RZ_SIP_MIREL_ID SipConnection::configId() const {
  return m_pConnNotifier ? m_pConnNotifier->GetMirelConfigId() : kMirelNormal;
}

void SipConnection::adoptCancelConnection(SipConnection* cancel) {
  m_cancelConnection = cancel;
  cancel->m_cancelledConnection = this;
}

void SipConnection::rzSipSetRemoteAddress(const char* address) {
  if (!address || *address == '\0') {
    SIP_ERROR("SipConnection::rzSipSetRemoteAddress : input parameter is null");
  } else if (!m_pSipReqConn) {
    SIP_ERROR("SipConnection::rzSipSetRemoteAddress | m_pSipReqConn is NULL");
  } else {
    m_pSipReqConn->rzSipSetRemoteAddress(address);
  }
}

void SipConnection::rzSipSetPortNum(int port) {
  if (m_pSipReqConn) {
    m_pSipReqConn->rzSipSetPortNum(port);
  } else {
    SIP_ERROR("SipConnection::rzSipSetPortNum | m_pSipReqConn is NULL");
  }
}

void SipConnection::rzSipSetParamNameVal(const char* parameters) {
  if (!parameters || *parameters == '\0') {
    SIP_ERROR("SipConnection::rzSipSetParamNameVal | input parameter is null");
  } else if (!m_pSipReqConn) {
    SIP_ERROR("SipConnection::rzSipSetParamNameVal | m_pSipReqConn is NULL");
  } else {
    m_pSipReqConn->rzSipSetParamNameVal(parameters);
  }
}

void SipConnection::setConnectionEventListener(SipConnectionEventListener* listener) {
  if (listener && !m_events.queue()) SIP_TRACE("SipConnection::setConnectionEventListener ::Creating Queue Now");
  if (!listener && m_events.queue()) SIP_TRACE("SipConnection::setConnectionEventListener ::Deleting Queue Now");
  m_events.setListener(listener);
}

void SipConnection::QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event) {
  SipConnectionEventListener* eventListener = m_events.listener();
  if (!eventListener) return;
  const vesk::CallScope scope;
  if (event == VESK_SIP_FINAL_TIMER_FIRED_EVENT) {
    SIP_TRACE("SipConnection::QueueEventAndNotify| FINAL_TIMER_FIRED Notified for :%x", this);
  }
  if (!m_events.queue()->enQueue(event)) {
    SIP_ERROR("SipConnection::QueueEventAndNotify::Not notifying app,Enqueue Error");
    return;
  }
  eventListener->notifyConnectionEvent(this);
}

VESK_SIP_GENERIC_STACK_EVENT SipConnection::getConnectionEvent() {
  if (m_events.queue()) return m_events.queue()->deQueue();
  SIP_ERROR("SipConnection::getConnectionEvent() ::m_pConnectionEventQueue IS RZ_NULL");
  return kNoStackEvent;
}
