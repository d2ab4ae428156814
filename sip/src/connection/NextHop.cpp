#include "sip/inc/connection/NextHop.h"

#include "base/Log.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"

char* StripBracketsFromHostName(const char* host) {
  if (!host || *host == '\0') {
    SIP_ERROR("StripBracketsFromHostName | Invalid Arg");
    return nullptr;
  }
  vesk::Text copy = vesk::copyText(vesk::MemoryCategory::kSip, vesk::withoutBrackets(host));
  if (!copy) SIP_SERIOUS("rzKelMalloc: Fatal Error Malloc failed");
  return copy.release();
}

namespace vesk {

std::string_view nextHopUri(const SipConnection& request) {
  if (!request.hasStrictFirstHop()) {
    if (const auto route = splitList(request.headerValue("Route")).next(); route && isLooseRouter(*route)) {
      return routeUri(*route);
    }
  }
  return routeUri(request.requestUri());
}

DnsQuery::DnsQuery(SipConnection& connection, const char* host, const WaitingRequest& request)
    : m_connection(connection),
      m_notifier(connection.notifier()),
      m_profile(m_notifier ? m_notifier->dcmProfile() : nullptr),
      m_host(withoutBrackets(host)),
      m_request(request) {}

DnsQuery::~DnsQuery() {
  if (!m_isOpen) return;
  SIP_TRACE("SipConnection::~SipConnection | Cancelling DNS query");
  rzKelCancelHostResolveByName(m_host.c_str(), SipConnection::rzSipProcessDNSCallBack, this, m_profile);
}

bool DnsQuery::ask() {
  m_isOpen = rzKelHostResolveByName(m_host.c_str(), SipConnection::rzSipProcessDNSCallBack, this, m_profile);
  return m_isOpen;
}

}  // namespace vesk
