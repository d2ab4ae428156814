// Opening, filling, advancing and deleting the transactions of a connection.

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/TransactionMatch.h"
#include "sip/inc/transaction/TransactionTimers.h"

using namespace vesk;

namespace {

constexpr int kViaUnparsable = -2;

}  // namespace

RzSipTransaction* SipConnection::rzSipCreateNewTransaction(rzTransportCodes transport) {
  if (!m_pConnNotifier || m_hasEnded) {
    SIP_SERIOUS("SipConnection::rzSipCreateNewTransaction| m_pConnNotifier is NULL");
    return nullptr;
  }
  const int slot = m_transactions.firstFreeSlot();
  if (slot < 0) {
    SIP_SERIOUS("SipConnection::rzSipCreateNewTransaction | Max Number of transactions reached.");
    return nullptr;
  }
  // An INVITE's transaction keeps the texts of its request to its end; another lets them go while it lingers.
  auto created = hasMethod("INVITE") ? RzSipTransaction::makeWithTextsInside(slot, m_connectionIndex, configId(), this)
                                     : make<RzSipTransaction>(slot, m_connectionIndex, configId(), this);
  if (!created) {
    SIP_SERIOUS("SipConnection::rzSipCreateNewTransaction | Failed in New");
    VeskSetLastErrorCode(kErrNoMemory);
    return nullptr;
  }

  RzSipTransaction& opened = *created;
  m_transactions.add(std::move(created));
  m_transport = transport;
  m_transactionType = hasMethod("INVITE") ? RZ_SIP_INVITE_TRANSACTION : RZ_SIP_NON_INVITE_TRANSACTION;
  opened.rzSipSetTransactionCategory(m_side);
  opened.rzSipSetTransportCode(transport);
  opened.rzSipSetTransType(m_transactionType);
  if (isOutgoing()) startClientTransaction(opened);
  return &opened;
}

void SipConnection::holdFor(unsigned int ms) {
  const int slot = m_transactions.firstFreeSlot();
  auto held = slot < 0 ? nullptr : make<RzSipTransaction>(slot, m_connectionIndex, configId(), this);
  if (!held) {
    SIP_SERIOUS("SipConnection::holdFor | No transaction to hold the connection");
    return;
  }
  held->rzSipSetTransactionCategory(m_side);
  held->rzSipSetTransType(RZ_SIP_INVITE_TRANSACTION);
  held->rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
  held->giveUp();
  held->StartTimer(ms, kTimerD);
  const int current = m_transactions.currentId();
  m_transactions.add(std::move(held));
  m_transactions.setCurrentId(current);
}

void SipConnection::startClientTransaction(RzSipTransaction& transaction) {
  transaction.rzSipSetTransState(transaction.isInvite() ? RZ_SIP_CALLING_STATE : RZ_SIP_TRYING_STATE);
  const bool isTimed = transaction.transport() == kTransportUdp || transaction.transport() == kTransportTcp;
  // An ACK has a transaction only while it is being posted.
  if (isTimed && m_pMirelConfig && !hasMethod("ACK")) {
    startRequestTimers(transaction, *m_pMirelConfig, TimerStart::kNewRequest);
  }
  if (VeskSipLib* stack = VeskSipLib_SO::Instance()) stack->refile(this);
}

int SipConnection::rzSetTransactionValues() {
  RzSipTransaction* current = currentTransaction();
  if (!current) {
    SIP_SERIOUS(
        "SipConnection::rzSetTransactionValues |  TransId = %d invalid or m_pArrTransactions[m_iTransID] is NULL",
        currentTransactionId());
    return 0;
  }
  if (!m_pConnNotifier) {
    SIP_ERROR("SipConnection::rzSetTransactionValues() | pParentConnNotifier is NULL");
    return 0;
  }
  if (!hasHeader("Via")) {
    SIP_ERROR("SipConnection::rzSetTransactionValues() : Via header not found, Cannot Set TransactionValues");
    return 0;
  }
  const Via* via = transactionVia(topVia());
  if (!via) {
    SIP_ERROR("SipConnection::rzSetTransactionValues::VIA PARSING FAILED");
    return 0;
  }

  if (m_pMirelConfig) choosePath(*current, via->port.value_or(0));
  return copyRequestIdentity(*current, via->branch) ? 1 : 0;
}

void SipConnection::choosePath(RzSipTransaction& transaction, unsigned short viaPort) const {
  SipConnectionNotifier& ports = *m_pConnNotifier;
  const bool isServer = transaction.category() == kServerTransaction;
  const bool isTcp = transaction.transport() == kTransportTcp;
  const bool hasSecurePorts = ports.GetRegistrationMode() == RZE_IMS;

  const auto remotePort = [&]() -> int {
    if (connProfileStatus() == kClientConnProfile)
      return m_nextHop.m_port ? m_nextHop.m_port : ports.GetPCSCFServerPort();
    if (hasSecurePorts && isServer && isTcp)
      return m_isOnOldSa ? ports.oldSaPcscfClientPort() : ports.pcscfClientPort();
    if (viaPort != 0) return viaPort;
    // A response goes to the default port of the transport, 5060 for UDP and TCP (RFC 3261, 18.2.2 and 19.1.2).
    return isServer ? SipAddress::kSipPort : ports.GetPCSCFServerPort();
  };
  const auto localPort = [&]() -> int {
    if (isServer && isTcp) return ports.GetUEServerPort();
    return isServer && hasSecurePorts && m_isOnOldSa ? ports.oldSaUeClientPort() : ports.GetUEClientPort();
  };

  transaction.rzSipSetRemoteAddr(&m_nextHop.m_remoteAddress);
  if (transaction.rzSipGetRemoteTransPort() == 0) {
    transaction.rzSipSetRemoteTransPort(remotePort());
    SIP_TRACE("SipConnection::rzSetTransactionValues|Remote port - %d", transaction.rzSipGetRemoteTransPort());
  }
  if (transaction.rzSipGetClientTransPort() == 0) {
    transaction.rzSipSetClientTransPort(localPort());
    SIP_TRACE("SipConnection::rzSetTransactionValues|local port - %d", transaction.rzSipGetClientTransPort());
  }
}

// The texts are gathered first and kept together.
bool SipConnection::copyRequestIdentity(RzSipTransaction& transaction, std::string_view branch) {
  const auto topValue = [this](const HeaderKey& name) {
    const HeaderStore::Values values = headerValues(name);
    return values.empty() ? std::string_view() : values.front();
  };
  RzSipTransaction::RequestTexts texts{.via = headerValue("Via"),
                                       .branch = branch.empty() ? std::string_view() : branch,
                                       .method = method().empty() ? std::string_view() : method()};
  // As reading a header by its name does.
  VeskSetLastErrorCode(kErrNone);
  texts.callId = topValue("Call-ID");
  texts.to = topValue("To");
  texts.cseq = topValue("CSeq");
  texts.event = topValue("Event");

  const bool hasValidFrom = hasHeader("From") && validateHeader("From") == kErrNone;
  if (hasValidFrom) {
    if (const std::string_view tag = fromTag(); !tag.empty()) texts.fromTag = tag;
  }
  transaction.keepRequestTexts(texts);
  if (!hasValidFrom) {
    if (hasHeader("From")) SIP_ERROR("SipConnection::rzSetTransactionValues()  | sip header parsing error");
    return false;
  }
  transaction.rzSipTransSetLastRespCode(static_cast<unsigned short>(rzSipGetStatusCode()));
  return true;
}

void SipConnection::rzSipSetServerTransValues(rzTransportCodes transport) {
  RzSipTransaction* current = currentTransaction();
  if (currentTransactionId() < 0) {
    SIP_ERROR("SipConnection::rzSipSetServerTransValues || m_iTransID is negative value");
  } else if (!current) {
    SIP_ERROR("SipConnection::rzSipSetServerTransValues : transaction is NULL. Cannot Set Server Trans Values");
  } else {
    current->rzSipSetTransportCode(transport);
    if (current->isInvite() && rzSipIsTransactionPresent() != 1) {
      current->rzSipTransSetLastRespCode(static_cast<unsigned short>(rzSipGetStatusCode()));
    } else {
      advanceServerTransaction(*currentTransaction(), false);
    }
  }
}

// RFC 3261, 17.2. A retransmission does not bring back a timer that a PRACK or an ACK has stopped.
void SipConnection::advanceServerTransaction(RzSipTransaction& transaction, bool isRetransmission) {
  SIP_TRACE("m_iTransId:%d", transaction.id());
  const short status = rzSipGetStatusCode();
  const bool startsTimers = !isRetransmission && transaction.transport() == kTransportUdp && m_pMirelConfig;
  transaction.rzSipTransSetLastRespCode(static_cast<unsigned short>(status));

  if (!transaction.isInvite()) {
    if (!isIncoming()) return;
    const bool isFinal = status >= sip_status::kOk;
    SIP_TRACE("SipConnection::rzSipSetServerTransValues | Non-Invite Server Trans moving to %s",
              isFinal ? "Completed" : "Proceeding");
    transaction.rzSipSetTransState(isFinal ? RZ_SIP_COMPLETED_STATE : RZ_SIP_PROCEEDING_STATE);
    if (isFinal && startsTimers) startCompletionTimers(transaction, *m_pMirelConfig);
  } else if (isProvisional(status) && status != sip_status::kTrying) {
    transaction.rzSipSetTransState(RZ_SIP_PROCEEDING_STATE);
    if (!isRetransmission && m_pMirelConfig && isRepeatedOnEveryTransport() && !transaction.hasTimer(kTimerR)) {
      transaction.resetProvisionalBackOff();
      transaction.StartTimer(transaction.nextProvisionalRepeat(m_pMirelConfig->GetTimerT1(configId())), kTimerR);
    }
  } else if (isSuccess(status)) {
    // The 2xx keeps the Contact that it went with: each copy of it is the same (RFC 3261, 13.3.1.4).
    transaction.rzSipSetTransState(RZ_SIP_TRYING_STATE);
  } else if (isFailure(status) && !isRetransmission) {
    transaction.rzSipSetTransState(RZ_SIP_COMPLETED_STATE);
    if (m_pMirelConfig) startCompletionTimers(transaction, *m_pMirelConfig);
  }
}

void SipConnection::rzSipModifyViaHeader() {
  SIP_TRACE("SipConnection::rzSipModifyViaHeader");
  const std::string sentBy = ownSentBy();
  if (sentBy.empty()) return;
  if (!hasHeader("Via")) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader | rzSipGetHeader(RZ_SIP_VIA_STR) is NULL");
    return;
  }
  if (currentTransactionId() < 0) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader | m_iTransID is negative");
    return;
  }
  const auto via = readTransactionVia(headerValue("Via"));
  if (!via) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader::VIA PARSING FAILED");
    return;
  }

  const bool isTcp = getTransportCode() == kTransportTcp;
  std::string value = (isTcp ? "SIP/2.0/TCP " : "SIP/2.0/UDP ") + sentBy;
  for (const std::string_view parameter : splitList(via->parameters, ';')) {
    if (isTcp && equalsIgnoreCase(trim(splitOnce(parameter, '=').before), "rport")) continue;
    value.append(";").append(parameter);
  }
  replaceTopValue("Via", value);
}

// Empty when the local address is not known.
std::string SipConnection::ownSentBy() {
  if (!m_pConnNotifier || !m_pMirelConfig) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader() ::pParentConnNotifier is NULL");
    return {};
  }
  const auto addressType = static_cast<std::uint32_t>(m_pConnNotifier->GetIPAdressType());
  if (addressType == kKelIpUnknown) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader() : IPType Unknown");
    return {};
  }
  const char* host = m_pSipReqConn ? m_pSipReqConn->rzSipGetIPAddress() : nullptr;
  if (!host) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader | m_pSipReqConn or IP Address is NULL");
    return {};
  }
  if (m_pConnNotifier->GetUEServerPort() == 0) {
    SIP_ERROR("SipConnection::rzSipModifyViaHeader | UE Server Port is 0. Setting to SIP_LOCAL_PORT");
  }
  return ownHostPort(*m_pConnNotifier, *m_pMirelConfig, host, addressType == kKelIpV6);
}

void SipConnection::rzSipDeleteTransaction(int id) {
  const RzSipTransaction* doomed = transaction(id);
  if (!doomed) return;
  const CallScope scope;
  if (doomed->messageId() != 0) RemoveMsgFromDipsQ(doomed->messageId());
  m_transactions.remove(*doomed);
  finishDeferredClose();
}

void SipConnection::rzSipTerminateAllTransactions() {
  if (m_transactions.empty()) return;
  const CallScope scope;
  while (const RzSipTransaction* doomed = m_transactions.first()) {
    SIP_TRACE("Deleting m_pArrTransactions[iCnt]\n");
    m_transactions.remove(*doomed);
  }
  finishDeferredClose();
}

int SipConnection::rzSipIsTransactionPresent() {
  if (!hasHeader("Via")) {
    SIP_SERIOUS("SipConnection::rzSipIsTransactionPresent : Failure in Strdup");
    VeskSetLastErrorCode(kErrNoMemory);
    return 0;
  }
  // Every message that is sent asks this twice, and reads its Via only the first time.
  const std::optional<Via>& via = topVia();
  if (!via || transportOf(*via) == kTransportUnknown) {
    SIP_ERROR("SipConnection::rzSipIsTransactionPresent::VIA PARSING FAILED");
    return kViaUnparsable;
  }

  const std::string_view ownBranch = via->branch;
  const auto hasBranch = [ownBranch](const RzSipTransaction& candidate) {
    const std::string_view branch = candidate.branch();
    return !branch.data() || ownBranch.empty() || ownBranch == branch;
  };
  if (!hasHeader("CSeq")) {
    if (m_transactions.find(hasBranch)) SIP_SERIOUS("CSEQ header is NULL.\n");
    return 0;
  }
  const std::string_view ownCSeq = headerValue("CSeq");
  const RzSipTransaction* found = m_transactions.find(
      [&](const RzSipTransaction& candidate) { return hasBranch(candidate) && candidate.cseq() == ownCSeq; });
  if (found) setCurrentTransactionId(found->id());
  return found ? 1 : 0;
}

int SipConnection::rzSipGetNumTransByPort(unsigned short port) const {
  if (port == 0) {
    SIP_ERROR("SipConnection::rzSipGetNumTransByPort | Illegal Parameter");
    return -1;
  }
  if (!m_transactions.find([&](const RzSipTransaction& t) { return t.rzSipGetClientTransPort() == port; })) return 0;
  SIP_TRACE("SipConnection::rzSipGetNumTransByPort | Found a transaction on port %d", port);
  return 1;
}

int SipConnection::rzSipIsTransInCompletedState(int slot) const {
  if (!isTransactionSlot(slot)) {
    SIP_ERROR("SipConnection::rzSipIsTransInCompletedState | Wrong input parameter n_iTransID");
    return 0;
  }
  if (!transaction(slot) || transaction(slot)->state() != RZ_SIP_COMPLETED_STATE) return 0;
  SIP_TRACE("SipConnection::rzSipIsTransInCompletedState | Transaction in Completed state");
  return 1;
}
