#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Memory.h"
#include "base/Weak.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/connection/SipTypes.h"

// The host without its square brackets, in a new text that the caller frees with __free. Null for no or an empty text.
char* StripBracketsFromHostName(const char* host);

namespace vesk {

// The URI whose host a request goes to when there is no outbound proxy (RFC 3261, 8.1.2): the Request-URI when the
// route set starts at a strict router, else the first Route value when it names a loose router, else the Request-URI.
VESK_API std::string_view nextHopUri(const SipConnection& request);

// A question to the platform's resolver, with all that is needed to go on when the answer comes. Destroying it
// withdraws the question.
class DnsQuery {
 public:
  VESK_TRACKED(kSip);

  // The received request that waits for the address of its Via host.
  struct WaitingRequest {
    int transactionId = -1;
    ListenerRef<SipServerConnectionListener> listener;
    Weak<SipConnection> matching;
    bool wasMatched = false;
  };

  DnsQuery(SipConnection& connection, const char* host, const WaitingRequest& request);
  DnsQuery(const DnsQuery&) = delete;
  DnsQuery& operator=(const DnsQuery&) = delete;
  ~DnsQuery();

  // False when the resolver refuses; no answer will come then.
  bool ask();
  void markAnswered() { m_isOpen = false; }

  SipConnection& connection() const { return m_connection; }
  // The notifier that the connection had when it asked; null once that is destroyed.
  SipConnectionNotifier* notifier() const { return m_notifier.get(); }
  const WaitingRequest& request() const { return m_request; }

 private:
  SipConnection& m_connection;
  Weak<SipConnectionNotifier> m_notifier;
  RzDcmProfile* m_profile = nullptr;
  std::string m_host;
  WaitingRequest m_request;
  bool m_isOpen = false;
};

// Where a connection's messages go, and how far finding that out has come.
struct NextHop {
  RZ_SIP_DNS_STATUS m_eDNSqueryState = RZ_SIP_DNS_QUERY_IDLE;
  RZ_SIP_CONN_PROFILE_STATUS m_profileStatus = kNoConnProfile;
  KelNetAddr m_resolvedAddress{};
  KelNetAddr m_remoteAddress{};  // copied into each new transaction
  std::uint16_t m_port = 0;      // of a next hop other than the outbound proxy, whose port is the notifier's
  bool m_isSendPending = false;  // a send waits for the answer
  bool m_isFirstHopStrict = false;
  // The send that the answer resumed waits for P-Access-Network-Info, and its outcome is still to be announced.
  bool m_isSentEventOwed = false;
  std::unique_ptr<DnsQuery> m_query;
};

}  // namespace vesk
