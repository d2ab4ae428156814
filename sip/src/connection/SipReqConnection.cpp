#include "sip/inc/connection/SipReqConnection.h"

#include <algorithm>
#include <limits>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/HeaderKey.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/HeaderText.h"

namespace {

// RFC 3262, section 7.1.
constexpr std::uint32_t kMaxRSeq = std::numeric_limits<std::int32_t>::max();

void keep(std::string& field, const char* text, const char* operation) {
  if (text) {
    field = text;
  } else {
    SIP_ERROR("SipReqConnection::%s | input parameter is null", operation);
  }
}

// The pair that came last under the name.
auto findLatest(const vesk::HeaderPairs& headers, std::string_view name) {
  return headers.findLast([&](const vesk::HeaderPairs::Pair& header) { return header.name == name; });
}

}  // namespace

SipReqConnection::SipReqConnection(SipConnection* parent) : m_parent(parent) {
  SIP_TRACE("SipReqConnection()::SipReqConnection| this:%x", this);
}

SipReqConnection::~SipReqConnection() { SIP_TRACE("SipReqConnection()::~SipReqConnection| this:%x", this); }

void SipReqConnection::rzSipCleanUpRequestConn() {
  rzSipCleanTempHeadersArray();
  for (std::string* text :
       {&m_inviteRoute, &m_subscribeEvent, &m_contactFeatureTags, &m_recordRoute, &m_remoteParameters}) {
    text->clear();
  }
  m_inviteVias.clear();
  m_localAddress.front() = '\0';
  m_pSipRemoteAddress.clear();
  m_branch.clear();
  m_parent = nullptr;
}

void SipReqConnection::rzSipSetHeaderInTempArray(const char* name, const char* value) {
  if (!name || !*name || !value) {
    SIP_ERROR("SipReqConnection::rzSipSetHeaderInTempArray | NULL/EMPTY Header name or value");
    if (m_parent) m_parent->VeskSetLastErrorCode(kErrInvalidArgument);
    return;
  }
  const auto known = findLatest(m_tempHeaders, name);
  if (known != m_tempHeaders.end()) {
    m_tempHeaders.replaceValue(known, value);
  } else {
    addHeaderInTempArray(name, value);
  }
}

void SipReqConnection::addHeaderInTempArray(const char* name, const char* value) {
  if (!name || !*name || !value) {
    SIP_ERROR("SipReqConnection::rzSipSetHeaderInTempArray | NULL/EMPTY Header name or value");
    if (m_parent) m_parent->VeskSetLastErrorCode(kErrInvalidArgument);
  } else if (m_tempHeaders.size() < kMaxTempHeaders) {
    m_tempHeaders.append(name, value);
  } else {
    SIP_ERROR("SipReqConnection::rzSipSetHeaderInTempArray | ERROR Temporary Header Array FULL");
  }
}

void SipReqConnection::rzSipRemoveHeaderInTempArray(const char* name) {
  if (!name) {
    SIP_ERROR("SipReqConnection::rzSipRemoveHeaderInTempArray | n_pHeaderName is NULL");
  } else {
    m_tempHeaders.eraseIf([&](const vesk::HeaderPairs::Pair& header) { return header.name == name; });
  }
}

void SipReqConnection::forgetTempHeaderValue(std::string_view name, std::string_view value) {
  const vesk::HeaderKey key(name);
  const auto latest = m_tempHeaders.findLast(
      [&](const vesk::HeaderPairs::Pair& header) { return vesk::HeaderKey(header.name) == key; });
  if (latest == m_tempHeaders.end()) return;

  // The message holds the value trimmed and, for most names, with its escapes decoded.
  const std::string_view kept = (*latest).value;
  const std::size_t comma = vesk::findUnshielded(kept, ',');
  const std::string_view first = vesk::trim(kept.substr(0, comma));
  if (first != value && vesk::decodeEscapes(first) != value) return;
  if (comma == std::string::npos || vesk::trim(kept.substr(comma + 1)).empty()) {
    m_tempHeaders.erase(latest);
  } else {
    m_tempHeaders.replaceValue(latest, vesk::trim(kept.substr(comma + 1)));
  }
}

const char* SipReqConnection::rzSipGetIPAddress() {
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_ERROR("SipReqConnection::rzSipGetIPAddress | pMirelConfig NULL");
    return nullptr;
  }
  if (!m_parent || m_localAddressLost) return nullptr;

  const SipConnectionNotifier* notifier = m_parent->notifier();
  char* const address = m_localAddress.data();
  if (!config->GetLocalHostIPAddress(address, m_parent->configId(), notifier ? notifier->dcmProfile() : nullptr)) {
    SIP_ERROR("SipReqConnection::rzSipGetIPAddress | no local IP address");
    m_localAddressLost = true;
    m_parent->rzSetIsValidSipMessage(0);
    return nullptr;
  }
  return address;
}

void SipReqConnection::rzSipSetContactFeatureTags(const char* tags) {
  if (tags && !m_contactFeatureTags.empty()) SIP_TRACE("Freeing the previous feature tag string");
  keep(m_contactFeatureTags, tags, __func__);
}

void SipReqConnection::rzSipSetBranchValue(const char* branch) {
  if (!branch) {
    SIP_ERROR("SipReqConnection::rzSipSetBranchValue | input parameter is null");
    return;
  }
  m_branch = std::string_view(branch);
}

void SipReqConnection::rzSipSetSubscribeEvent(const char* event) { keep(m_subscribeEvent, event, __func__); }

void SipReqConnection::rzSipSetInviteRoute(const char* route) {
  if (!route || m_inviteRoute.empty()) keep(m_inviteRoute, route, __func__);
}

void SipReqConnection::rzSipSetRemoteAddress(const char* address) {
  if (address && *address) {
    m_pSipRemoteAddress = address;
  } else {
    SIP_ERROR("SipReqConnection::rzSipSetRemoteAddress : input parameter is null");
  }
}

void SipReqConnection::rzSipSetParamNameVal(const char* parameters) {
  keep(m_remoteParameters, parameters && *parameters ? parameters : nullptr, __func__);
}

void SipReqConnection::rzSipSetRequestMatchingConnection(SipConnection* connection) {
  m_matchingConnection = connection;
}

SipConnection* SipReqConnection::requestMatchingConnection() const { return m_matchingConnection.get(); }

void SipReqConnection::rzSipStoreInviteViaHeaders() {
  if (!m_parent) {
    m_inviteVias.clear();
    return;
  }
  const vesk::HeaderStore::Values vias = m_parent->headerValues("Via");
  // A single Via, as a request from the next hop has, is its own list.
  m_inviteVias = vias.size() == 1 ? vias.front() : std::string_view(m_parent->joinedHeader("Via"));
}

void SipReqConnection::rzSipAddInviteViaHeaders() {
  if (m_parent && !m_inviteVias.empty()) m_parent->replaceHeader("Via", m_inviteVias.view());
}

void SipReqConnection::rzSipInitRecordRouteHeader() {
  if (!m_parent) return;
  if (m_recordRoute.empty()) {
    m_recordRoute = m_parent->joinedHeader("Record-Route");
    if (m_recordRoute.empty()) {
      SIP_TRACE("SipReqConnection::rzSipInitRecordRouteHeader | record route is not received in request");
      return;
    }
    SIP_TRACE("SipReqConnection::rzSipInitRecordRouteHeader | Record-Route in Response :%s", m_recordRoute);
  }
  m_parent->replaceHeader("Record-Route", m_recordRoute);
}

unsigned int SipReqConnection::rzSipGetRSeqValue() {
  m_rseq = m_rseq % kMaxRSeq + 1;
  return m_rseq;
}
