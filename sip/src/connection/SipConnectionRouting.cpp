// The headers that route a request, and those that the configuration or the application adds to it.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/mirel/RzImsCommonData.h"
#include "platform/KelConfig.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"

using vesk::viewOf;

namespace {

constexpr std::uint32_t kBranchMask = 0x7FFFFFFF;
constexpr std::size_t kBranchCookieLength = 7;
constexpr std::size_t kBranchSize = SipReqConnection::kOwnBranchLength + 1;
// Protocol, an address with IPv6 brackets and port, the branch and the flags that may follow it.
constexpr std::size_t kViaRoom = 64 + kKelAddressTextSize;
// Around the proxy's address: "<sip:", IPv6 brackets, the port, ";lr>" and the comma before the service route.
constexpr std::size_t kRouteRoom = 24;
constexpr std::size_t kMaxAppSpecificHeaders = 10;
constexpr std::size_t kMaxRouteEntries = SipMessage::kMaxSplitValues;

void appendRouteTo(std::pmr::string& route, const char* proxy, unsigned short port) {
  if (vesk::contains(proxy, "sip:") || vesk::contains(proxy, "tel:")) {
    route.append("<").append(proxy).append(">");
    return;
  }
  const bool isIpV6 = GetHostType(proxy) == kHostIPv6;
  route.append("<sip:");
  vesk::appendHostPort(route, vesk::withoutBrackets(proxy), isIpV6, port);
  route.append(";lr>");
}

// What does not fit the list stays together as its last entry.
std::string reversed(std::string_view routes) {
  std::vector<std::string_view> entries;
  while (!routes.empty()) {
    const bool isLast = entries.size() + 1 == kMaxRouteEntries;
    if (isLast) SIP_ERROR("SipConnection::rzSipRearrangeRecordRoute | Max limit for array reached.");
    const std::string_view entry = routes.substr(0, isLast ? routes.npos : vesk::findUnshielded(routes, ','));
    entries.push_back(vesk::trim(entry));
    routes.remove_prefix(std::min(entry.size() + 1, routes.size()));
  }
  SIP_TRACE("SipConnection::rzSipRearrangeRecordRoute|Before rearranging iCnt:%d", entries.size());

  std::string text;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    text.append(entry == entries.rbegin() ? "" : ", ").append(*entry);
  }
  return text;
}

// The route joined by ", ", as far as it fits the stored field. A cut entry would be a broken Route in every later
// request, so an entry that does not fit is left out with all that follow it.
std::string wholeEntriesThatFit(vesk::HeaderStore::Values entries) {
  constexpr std::size_t kRoom = decltype(KelSharedRegConfig::serviceRoute)::kMaxLength;
  constexpr std::string_view kSeparator = ", ";
  std::string route;
  std::size_t fitting = 0;
  for (; fitting < entries.size(); ++fitting) {
    const std::string_view separator = route.empty() ? "" : kSeparator;
    if (route.size() + separator.size() + entries[fitting].size() > kRoom) break;
    route.append(separator).append(entries[fitting]);
  }
  for (const std::string_view dropped : entries.subspan(fitting)) {
    SIP_ERROR("SipConnection::rzSipSetServiceRoute | too long, dropped: %s", dropped);
  }
  return route;
}

}  // namespace

void SipConnection::rzSipInitViaHeader() {
  if (!companion()) {
    SIP_ERROR("SipConnection::rzSipInitViaHeader() | m_pSipReqConn is NULL");
    return;
  }
  const char* address = companion()->rzSipGetIPAddress();
  if (!address || !config()) {
    SIP_ERROR("SipConnection::rzSipInitViaHeader | IP Address is NULL");
    return;
  }
  if (!notifier()) {
    SIP_ERROR("SipConnection::rzSipInitViaHeader() ::pParentConnNotifier is NULL");
    return;
  }
  const std::uint32_t ipType = notifier()->GetIPAdressType();
  if (ipType == kKelIpUnknown) {
    SIP_ERROR("SipConnection::rzSipInitViaHeader() | IPtype Unknown");
    return;
  }

  SIP_TRACE("SipConnection::rzSipInitViaHeader | as UDP - changed later based on threshold");
  if (notifier()->GetUEServerPort() == 0) {
    SIP_SERIOUS("SipConnection::rzSipInitViaHeader | UE Server Port is 0. Setting to SIP_LOCAL_PORT");
  }
  // The magic cookie (RFC 3261, 8.1.1.7) and a decimal number.
  char branch[kBranchSize] = "z9hG4bK";
  *std::to_chars(branch + kBranchCookieLength, std::end(branch) - 1, vesk::unpredictableNumber() & kBranchMask).ptr =
      '\0';
  vesk::ValueBuffer value;
  std::pmr::string& via = value.text();
  via.reserve(kViaRoom);
  via.append("SIP/2.0/UDP ");
  vesk::appendOwnHostPort(via, *notifier(), *config(), address, ipType == kKelIpV6);
  via.append(";branch=").append(branch);
  if (config()->GetKeepAliveEnableStatus()) via += ";keep";  // RFC 6223
  if (config()->GetSigcompStatus()) via += ";comp=sigcomp";
  storeOwnHeader(configuredName("Via"), via.c_str());

  if (SipHeader::validate("Via", via) == kErrNone) {
    companion()->rzSipSetBranchValue(branch);
  } else {
    SIP_ERROR("SipConnection::rzSipInitViaHeader() | SipHeader parsing error");
  }
}

void SipConnection::rzSipInitMaxForwardsHeader() {
  if (!storeOwnHeader("Max-Forwards", "70")) {
    SIP_ERROR("SipConnection::rzSipInitMaxForwardsHeader| rzSipSetHeader on RZ_SIP_MAX_FORWARDS_STR failed.");
  }
}

void SipConnection::rzSipInitRouteHeader() {
  if (!notifier()) {
    SIP_ERROR("SipConnection::rzSipInitRouteHeader() : m_pConnNotifier is NULL or Empty");
    return;
  }
  if (!config() || notifier()->GetIPAdressType() == kKelIpUnknown) {
    SIP_ERROR("SipConnection::rzSipInitRouteHeader() :IP Type Unknown");
    return;
  }
  const unsigned short port = notifier()->GetPCSCFServerPort();
  const char* proxy = config()->GetSipOutBoundProxyIp(configId());
  const char* serviceRoute = config()->GetServiceRoute(configId());
  if (!serviceRoute || viewOf(proxy).empty()) {
    SIP_ERROR("SipConnection::rzSipInitRouteHeader() : %s is NULL or Empty",
              serviceRoute ? "pOutBoundProxy" : "pServiceRoute");
    VeskSetLastErrorCode(kErrNoMemory);
    return;
  }

  vesk::ValueBuffer value;
  std::pmr::string& route = value.text();
  route.reserve(std::strlen(proxy) + kRouteRoom + std::strlen(serviceRoute));
  appendRouteTo(route, proxy, port);
  if (*serviceRoute) route.append(",").append(serviceRoute);
  const bool stored = replaceHeader("Route", route);
  VeskSetLastErrorCode(stored ? kErrNone : kErrGeneral);
  // The first route stays.
  if (stored && hasMethod("INVITE") && !rzSipGetReInviteConn() && companion() && !companion()->inviteRoute()) {
    companion()->replaceInviteRoute(std::string(route));
  }
}

char* SipConnection::rzSipRearrangeRecordRoute(const char* recordRoute) {
  SIP_TRACE("SipConnection::rzSipRearrangeRecordRoute|Input Route:%s", recordRoute);
  vesk::Text routeSet;
  if (recordRoute && *recordRoute) {
    const SipDialog* dialog = rzSipGetActiveDialog();
    const bool keepsOrder = dialog && dialog->recordRouteSource() == kRecordRouteInRequest;
    routeSet = vesk::copyText(vesk::MemoryCategory::kSip, keepsOrder ? recordRoute : reversed(recordRoute));
    if (!routeSet) {
      SIP_SERIOUS("SipConnection::rzSipRearrangeRecordRoute : malloc failed");
      VeskSetLastErrorCode(kErrNoMemory);
    }
  }
  SIP_TRACE("SipConnection::rzSipRearrangeRecordRoute|Output Route:%s", routeSet.get());
  return routeSet.release();
}

int SipConnection::rzSipSetServiceRoute(RZ_SIP_MIREL_ID id) {
  if (!notifier() || !config()) {
    SIP_ERROR("SipConnection::rzSipSetServiceRoute():: pParentConnNotifieris NULL");
    return 0;
  }
  if (headerValue("Service-Route").empty()) {
    SIP_ERROR("SipConnection::rzSipSetServiceRoute() : ServiceRoute is empty");
  } else {
    config()->SetServiceRoute(wholeEntriesThatFit(headerValues("Service-Route")).c_str(), id);
  }
  return 1;
}

void SipConnection::rzSipAddAppSpecificHeaders(RZE_KEL_WHICH_SIP_MSG kind) {
  if (!notifier()) {
    SIP_SERIOUS("SipConnection::rzSipAddAppSpecificHeaders | m_pConnNotifier is RZ_NULL");
    return;
  }
  const auto headers = notifier()->appSpecificHeaders();
  for (const vesk::AppSpecificHeader& header : headers.first(std::min(headers.size(), kMaxAppSpecificHeaders))) {
    if (header.kind == kind || header.kind == kAllSipMessages) addHeader(header.name.c_str(), header.value.c_str());
  }
}

void SipConnection::rzSipAddSecurityVerifyHeader() {
  RzImsCommonData* commonData = RzImsCommonData_SO::Instance();
  if (!commonData) {
    SIP_SERIOUS("SipConnection::rzSipAddSecurityVerifyHeader | Critical member - RzImsCommonData is NULL");
    return;
  }
  const std::string agreed(viewOf(commonData->RzImsGetSecurityVerify(configId())));
  if (agreed.empty()) {
    SIP_TRACE("SipConnection::rzSipAddSecurityVerifyHeader | Security Verify header not yet present");
    return;
  }
  // The proxy compares the list with its own (RFC 3329, 2.3.1), so nothing of an earlier one may stay below it.
  if (headerValues("Security-Verify").size() > 1) removeHeaderAllValues("Security-Verify");
  setHeader("Security-Verify", agreed.c_str());
}
