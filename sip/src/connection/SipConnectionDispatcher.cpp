// What a connection tells the dispatcher besides its messages, and what it hears back.

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/TransactionTimers.h"

using namespace vesk;

unsigned int SipConnection::GenerateMsgId() {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  return stack ? stack->ids().next() : 0;
}

void SipConnection::rzSipRegWithRoutingMgr(unsigned short event, int status) {
  SIP_TRACE("SipConnection::rzSipRegWithRoutingMgr | Call-ID - %s", callId());
  SIP_TRACE("SipConnection::rzSipRegWithRoutingMgr | Connection - %x  Register %d", this, status);
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnection::rzSipRegWithRoutingMgr | Critical member NULL");
    VeskSetLastErrorCode(kErrNoMemory);
  } else if (stack->rzSipRegDeregCallId(event, this)) {
    rzSipSetRoutingMgrRegStatus(status);
    if (event != kAddCallIdEvent) m_routedCallId = {};
  } else {
    SIP_ERROR("SipConnection::rzSipRegWithRoutingMgr:: REG/DEREG with Dispatcher Failed ");
  }
}

void SipConnection::postControlRecord(const char* operation, RecordType type, unsigned int messageId) {
  if (!m_pConnNotifier) {
    SIP_SERIOUS("SipConnection::%s | pParentConnNotifier NULL", operation);
    return;
  }
  m_pConnNotifier->rzSipSetMafAttrs();
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnection::%s | pVeskSipLib NULL", operation);
    return;
  }

  DispatcherPost post(*stack, *m_pConnNotifier, type);
  post.clearRemoteAddress();
  if (type == RecordType::kCloseTcp) {
    post.setFirstParameter(configId());
  } else {
    post.setMessageId(messageId);
  }
  post.send(ToDispatcher::kSend, SipMsgToDispatcher{}, {});
}

void SipConnection::RemoveMsgFromDipsQ(unsigned int messageId) {
  SIP_TRACE("SipConnection::RemoveMsgFromDipsQ Removing MsgId %d", messageId);
  postControlRecord(__func__, RecordType::kDropMessage, messageId);
}

void SipConnection::CleanTCPBufferFromDispatcher(unsigned int messageId) {
  SIP_TRACE("SipConnection::CleanTCPBufferFromDispatcher Removing MsgId %d", messageId);
  postControlRecord(__func__, RecordType::kCleanTcpBuffer, messageId);
}

void SipConnection::CloseTCPConnOnTimerKALONExpiry() {
  SIP_TRACE("SipConnection::CloseTCPConnOnTimerKALONExpiry");
  postControlRecord(__func__, RecordType::kCloseTcp, 0);
}

void SipConnection::dropInvite2xx() {
  if (m_invite2xxMessageId != 0) RemoveMsgFromDipsQ(std::exchange(m_invite2xxMessageId, 0));
}

int SipConnection::rzSipSetMsgSentStatus(unsigned int messageId) {
  RzSipTransaction* sent = m_transactions.find([&](const RzSipTransaction& t) { return t.messageId() == messageId; });
  if (!sent) return 0;
  SIP_TRACE("SipConnection::rzSipSetMsgSentStatus | TRUE for transaction %x with msg-id %d", sent, messageId);
  sent->rzSipSetMsgSentStatus(1);
  return 1;
}

void SipConnection::rzSipFindPendingTransactionsOnTCP(unsigned int /*localPort*/, unsigned int remotePort) {
  RzSipTransaction* pending = m_transactions.find([&](const RzSipTransaction& t) {
    return t.rzSipGetRemoteTransPort() == remotePort &&
           (t.state() == RZ_SIP_CALLING_STATE || t.state() == RZ_SIP_TRYING_STATE);
  });
  if (!pending || !m_pMirelConfig || !m_pMirelConfig->IsTransportSwitchEnabled()) return;
  SIP_TRACE("rzSipFindPendingTransactionsOnTCP | found transaction: %x", pending);
  rzSipSwitchTransportToUDP(pending);
}

// RFC 3261, 18.1.1: a request that went over TCP only because of its size is tried again over UDP.
void SipConnection::rzSipSwitchTransportToUDP(RzSipTransaction* transaction) {
  if (!transaction) {
    SIP_ERROR("SipConnection::rzSipSwitchTransportToUDP| n_pSipTransaction null - return");
    return;
  }
  const CallScope scope;
  transaction->DeleteAllTimers();
  if (!isOutgoing() || !m_pMirelConfig) return;

  transaction->rzSipResetRetransCount();
  transaction->rzSipSetTransportCode(kTransportUdp);
  startRequestTimers(*transaction, *m_pMirelConfig, TimerStart::kAfterSwitchToUdp);
  setTransportType(kTransportUdp);
  setCurrentTransactionId(transaction->id());
  rzSipModifyViaHeader();

  m_isResendAfterSwitch = true;
  rzSipSend();
  m_isResendAfterSwitch = false;
}

rzTransportCodes SipConnection::getTransportCode() const {
  return currentTransaction() ? currentTransaction()->transport() : kTransportUnknown;
}

void SipConnection::getTransactionInfo(rzVeskSSIPCForKeepAlive& record) const {
  const RzSipTransaction* invite = currentTransaction();
  if (!invite || !invite->hasMethod("INVITE")) return;

  const KelNetAddr& address = *invite->rzSipGetRemoteAddr();
  if (m_pConnNotifier) record.pdpId = m_pConnNotifier->pdpId();
  record.localPort = invite->rzSipGetClientTransPort();
  std::copy(std::begin(address.bytes), std::end(address.bytes), record.remoteAddress);
  record.remotePort = invite->rzSipGetRemoteTransPort();
  record.remoteAddressType = static_cast<std::uint8_t>(address.type);
  record.transport = static_cast<std::uint16_t>(invite->transport());
}

void SipConnection::getRemoteNetworkDataForLastSuccesfulTransaction(KelNetAddr* address, unsigned short* remotePort,
                                                                    unsigned short* localPort,
                                                                    rzTransportCodes* transport) const {
  for (int slot = 0; const RzSipTransaction* candidate = transaction(slot); ++slot) {
    if (candidate->statusCode() != sip_status::kOk || !candidate->hasMethod("REGISTER")) continue;
    if (address) *address = *candidate->rzSipGetRemoteAddr();
    if (remotePort) *remotePort = candidate->rzSipGetRemoteTransPort();
    if (localPort) *localPort = candidate->rzSipGetClientTransPort();
    if (transport) *transport = candidate->transport();
    return;
  }
}
