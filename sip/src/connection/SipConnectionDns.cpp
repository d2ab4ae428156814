// Finding the address that a connection's messages go to, and resuming what waited for it.

#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

constexpr int kProfileSet = 0;
constexpr int kProfileRefused = -1;

bool mayQuery(const char* host, const SipConnection* connection) {
  if (!connection) {
    SIP_ERROR("SipConnection::rzSipPostDNSquery | n_pSipConn is NULL");
  } else if (connection->dnsState() == RZ_SIP_DNS_QUERY_TRYING) {
    SIP_ERROR("SipConnection::rzSipPostDNSquery - Cannot make new query");
  } else if (!host) {
    SIP_SERIOUS("SipConnection::rzSipPostDNSquery | n_pDNSinputValue is NULL");
  } else {
    return true;
  }
  return false;
}

std::string textOf(const KelNetAddr& address) {
  char text[kKelAddressTextSize];
  rzKelInetNtop(address, text, sizeof text);
  return text;
}

struct HostAndPort {
  std::string host;
  unsigned short port = 0;
};

// Only a SIP URI names a host that the dispatcher can reach.
std::optional<HostAndPort> ownNextHopOf(const SipConnection& request) {
  const std::string_view target = nextHopUri(request);
  const SipAddress address(escapeUserInfos(target).value_or(std::string(target)));
  if (address.lastError() != kErrNone || address.getScheme().view() != "sip" || address.getHost().view().empty()) {
    return std::nullopt;
  }
  return HostAndPort{std::string(address.getHost().view()), address.getPort()};
}

}  // namespace

std::string SipConnection::outboundProxy() const {
  return std::string(viewOf(m_pMirelConfig ? m_pMirelConfig->GetSipOutBoundProxyIp(configId()) : nullptr));
}

void SipConnection::aimAtNextHop() {
  rzSipSetConnProfileStatus(kNoConnProfile);
  if (!outboundProxy().empty()) return findNextHop();
  m_nextHop.m_port = 0;
  m_nextHop.m_query.reset();
  m_nextHop.m_isSendPending = false;
  rzSipSetDnsQueryState(RZ_SIP_DNS_QUERY_IDLE);
}

// A configured outbound proxy takes every request; without one each goes to its own next hop.
void SipConnection::findNextHop() {
  m_nextHop.m_port = 0;
  if (const std::string proxy = outboundProxy(); !proxy.empty()) {
    rzSipPostDNSquery(proxy.c_str(), this);
    return;
  }
  const auto hop = ownNextHopOf(*this);
  if (!hop) {
    SIP_ERROR("SipConnection::findNextHop | No host to send the request to");
    rzSipSetDnsQueryState(RZ_SIP_DNS_QUERY_FAILURE);
    return;
  }
  SIP_TRACE("SipConnection::findNextHop | %s, port %d", hop->host, hop->port);
  m_nextHop.m_port = hop->port;
  rzSipPostDNSquery(hop->host.c_str(), this);
}

void SipConnection::rzSipPostDNSquery(const char* host, SipConnection* connection) {
  if (!mayQuery(host, connection)) return;
  if (GetHostType(host) == kHostName) {
    SIP_TRACE("SipConnection::rzSipPostDNSquery::SipClientConnection %s", host);
    connection->startQuery(host, {});
    return;
  }
  const std::string literal(withoutBrackets(host));
  SIP_TRACE("SipConnection::rzSipPostDNSquery | n_pDNSinputValueFinal=%s", literal);
  const KelNetAddr address = rzKelInetPton(literal.c_str());
  connection->NoDNSQueryNeeded(&address);
  SIP_TRACE("SipConnection::rzSipPostDNSquery | SipClientConnection DNS Not Needed Returning");
}

void SipConnection::rzSipPostDNSquery(const char* host, SipConnection* connection, int transactionId,
                                      SipServerConnectionListener* listener, SipConnection* matching) {
  if (!mayQuery(host, connection)) return;
  SIP_TRACE("SipConnection::rzSipPostDNSquery::SipServerConnection %s", host);
  connection->startQuery(host, {transactionId, ListenerRef(listener), matching, matching != nullptr});
}

void SipConnection::startQuery(const char* host, const DnsQuery::WaitingRequest& request) {
  const CallScope scope;
  m_nextHop.m_query = make<DnsQuery>(*this, host, request);
  if (!m_nextHop.m_query) {
    SIP_SERIOUS("SipConnection::rzSipPostDNSquery | Failed in malloc for pDnsUserData");
    VeskSetLastErrorCode(kErrNoMemory);
  } else if (m_nextHop.m_query->ask()) {
    rzSipSetDnsQueryState(RZ_SIP_DNS_QUERY_TRYING);
    return;
  } else {
    SIP_ERROR("SipConnection::rzSipPostDNSquery | Failed in rzKelHostResolveByName");
    m_nextHop.m_query.reset();
  }
  onDnsFailure();
}

void SipConnection::NoDNSQueryNeeded(const KelNetAddr* address) {
  if (!address || !VeskSipLib_SO::Instance()) {
    SIP_SERIOUS("SipConnection::NoDNSQueryNeeded | Critical member NULL");
    return;
  }
  m_nextHop.m_query.reset();
  if (!isOutgoing()) {
    SIP_ERROR("SipConnection::NoDNSQueryNeeded | Not supported for eTransCategory = %d", m_side);
    return;
  }
  rzSipInitClientConnProfile(address);
  rzSipSetConnOpenStatus(kClientConnProfile);
  rzSipSetDnsQueryState(RZ_SIP_DNS_SUCCESS);
  rzSipSaveDnsNetAddrFromDnsQuery(address);
  SIP_TRACE("SipConnection::NoDNSQueryNeeded | IP added for eTransCategory = %d", m_side);
}

void SipConnection::rzSipProcessDNSCallBack(const KelNetAddr* address, std::uint32_t count, void* userData) {
  if (!userData) {
    SIP_ERROR("SipConnection::rzSipProcessDNSCallBack : input parameter is NULL");
    return;
  }
  const CallScope scope;
  SipConnection& connection = static_cast<DnsQuery*>(userData)->connection();
  const std::unique_ptr<DnsQuery> query = std::move(connection.m_nextHop.m_query);
  query->markAnswered();

  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnection::rzSipProcessDNSCallBack | Critical member NULL");
  } else if (!address || count == 0) {
    SIP_TRACE("SipConnection::rzSipProcessDNSCallBack failure iIpAddressCount is 0");
    connection.onDnsFailure();
  } else {
    MAF_TRACE("SipConnection::rzSipProcessDNSCallBack | IP type %d, address %s", address->type, textOf(*address));
    connection.onDnsAnswer(*stack, *query, *address);
  }
}

void SipConnection::onDnsFailure() {
  const Weak self(this);
  rzSipSetDnsQueryState(RZ_SIP_DNS_QUERY_FAILURE);
  if (std::exchange(m_nextHop.m_isSendPending, false)) {
    SIP_ERROR("SipConnection::rzSipProcessDNSCallBack | Send failed");
    if (m_isCloseDeferred) {
      settleClosedSend(kSendDnsFailed);
    } else {
      reportDeferredSendFailed();
    }
  }
  // No listener has seen the request, and there is no way to answer it.
  if (self && isIncoming()) retire();
}

void SipConnection::reportDeferredSendFailed() {
  if (isOutgoing() && !connectionEventListener() && !hasMethod("ACK")) {
    // Whoever listens for responses only would otherwise wait for ever: no transaction is there to time out.
    reportUnanswered();
  } else {
    QueueEventAndNotify(kDeferredSendFailedEvent);
  }
}

void SipConnection::onDnsAnswer(VeskSipLib& stack, const DnsQuery& query, const KelNetAddr& address) {
  if (!takeAddress(stack, query, address)) {
    if (isIncoming()) retire();
    return;
  }
  rzSipSetDnsQueryState(RZ_SIP_DNS_SUCCESS);
  rzSipSaveDnsNetAddrFromDnsQuery(&address);

  const Weak self(this);
  SIP_TRACE("SipConnection::rzSipProcessDNSCallBack sendStatus=%d", m_nextHop.m_isSendPending);
  if (m_nextHop.m_isSendPending) {
    const int result = rzSipSend();
    SIP_TRACE("SipConnection::rzSipProcessDNSCallBack iSendReturn=%d", result);
    if (result == kSentWithoutTransaction) {
      closeAndRelease();
      SIP_TRACE("SipConnection::rzSipProcessDNSCallBack SipConnection deleted");
      return;
    }
    if (m_isCloseDeferred) return settleClosedSend(result);
    if (result == kSent && isTimerRunning()) {
      m_nextHop.m_isSentEventOwed = true;
    } else if (result == kSent) {
      QueueEventAndNotify(kDeferredSendDoneEvent);
    } else {
      reportDeferredSendFailed();
    }
  }
  if (self && isIncoming() && !m_isCloseDeferred) resumeRequest(stack, query);
}

// False when the connection is no longer one that the stack serves.
bool SipConnection::takeAddress(VeskSipLib& stack, const DnsQuery& query, const KelNetAddr& address) {
  if (isIncoming() && m_pConnNotifier &&
      m_pConnNotifier->rzSipIsServerConnPresent(static_cast<SipServerConnection*>(this))) {
    if (rzSipSetServerConnProfile(&address, static_cast<short>(query.request().transactionId)) == kProfileSet)
      return true;
    SIP_TRACE("SipConnection::rzSipProcessDNSCallBack SipServerConnection rzKelNetOpen() failure");
    return false;
  }
  if (isOutgoing() && stack.rzSipIsClientConnectionPresent(static_cast<SipClientConnection*>(this))) {
    rzSipInitClientConnProfile(&address);
    rzSipSetConnOpenStatus(kClientConnProfile);
    return true;
  }
  SIP_TRACE("SipConnection::rzSipProcessDNSCallBack not matching SipConnection");
  return false;
}

void SipConnection::resumeRequest(VeskSipLib& stack, const DnsQuery& query) {
  auto& request = static_cast<SipServerConnection&>(*this);
  SipConnectionNotifier* endpoint = query.notifier();
  if (method().empty()) SIP_ERROR("SipConnection::rzSipProcessDNSCallBack  |  no Method Name");
  if (method().empty() || !endpoint || !stack.rzSipCheckValidConnectionNotifier(endpoint)) {
    retire();
    return;
  }

  SipServerConnectionListener* requestListener = query.request().listener.get();
  SipConnection* matching = nullptr;
  if (query.request().wasMatched) {
    matching = stack.rzSipFindMatchingConnectionExist(this);
    if (!matching || matching->isCloseDeferred()) {
      // The request's dialog or transaction ended while its Via host was being resolved.
      SIP_ERROR("SipConnection::rzSipProcessDNSCallBack  |  No MatchingConn exist to process DNS query. Send 481");
      request.refuse(sip_status::kNoSuchTransaction,
                     "SipConnection::rzSipProcessDNSCallBack  | ServerConn Sip send FAIL");
      return;
    }
    if (query.request().matching != matching && !hasMethod("INVITE")) rzSipSetRequestMatchingConnection(matching);
    if (matching->isOutgoing()) {
      requestListener = matching->listener();
    } else if (endpoint->serverListener()) {
      requestListener = endpoint->serverListener();
    }
  }
  endpoint->rzSipProcessIncomingRequest(&request, requestListener, matching);
}

void SipConnection::rzSipSaveDnsNetAddrFromDnsQuery(const KelNetAddr* address) {
  if (address) {
    m_nextHop.m_resolvedAddress = *address;
  } else {
    SIP_ERROR("SipConnection::rzSipSaveDnsNetAddrFromDnsQuery : input parameter is null");
  }
}

int SipConnection::rzSipInitClientConnProfile(const KelNetAddr* address) {
  if (!address) {
    SIP_ERROR("SipConnection::rzSipInitClientConnProfile : input parameter is null");
    return kProfileRefused;
  }
  m_nextHop.m_remoteAddress = *address;
  return kProfileSet;
}

int SipConnection::rzSipSetServerConnProfile(const KelNetAddr* address, short transactionId) {
  if (!address) {
    SIP_ERROR("SipConnection::rzSipSetServerConnProfile : input parameter is null");
    return kProfileRefused;
  }
  RzSipTransaction* answering = transaction(transactionId);
  if (!answering) {
    SIP_SERIOUS("Invalid TransID: %d or m_pArrTransactions[TransID] is NULL for connection %x", transactionId, this);
    return kProfileRefused;
  }
  SIP_TRACE("SipConnection::rzSipSetServerConnProfile|Saving the Resolved NetAddress for connection %x", this);
  m_nextHop.m_remoteAddress = *address;
  answering->rzSipSetRemoteAddr(address);
  rzSipSetConnProfileStatus(kServerConnProfile);
  return kProfileSet;
}

void SipConnection::rzSipInitSendConnProfile() {
  if (dnsState() == RZ_SIP_DNS_QUERY_SUCCESS) {
    m_nextHop.m_remoteAddress = m_nextHop.m_resolvedAddress;
  } else {
    SIP_TRACE("SipConnection::rzSipInitSendConnProfile():m_eDNSqueryState != RZ_SIP_DNS_QUERY_SUCCESS");
  }
}

void SipConnection::rzSipSetClientConnProfile(const SipConnection* from) {
  if (!from) {
    SIP_ERROR("SipConnection::rzSipSetClientConnProfile : input parameter is null");
  } else if (from->connProfileStatus() == kClientConnProfile) {
    m_nextHop.m_remoteAddress = from->m_nextHop.m_remoteAddress;
    m_nextHop.m_port = from->m_nextHop.m_port;
  } else {
    rzSipInitSendConnProfile();
    SIP_TRACE("Opening a new client conn profile from Server connprofile and returning");
  }
}
