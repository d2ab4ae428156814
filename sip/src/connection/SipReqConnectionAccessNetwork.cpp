// The P-Access-Network-Info value (3GPP TS 24.229, 7.2A.4).

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Memory.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelAccess.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/SipUtils.h"

namespace {

constexpr std::size_t kIdentifierSize = 64;

// What the platform's queries take as RAT information.
constexpr std::uint32_t kRatWlan = 4;
constexpr std::uint32_t kRatInterworkingWlan = 6;
constexpr std::uint32_t kRatEmergency = 10;

constexpr std::uint32_t kWlanPdpId = 6;

struct Situation {
  const SipConnectionNotifier* notifier;
  std::uint32_t ratInformation;
  int operationMode;
};

struct Query {
  const char* name;
  bool (*ask)(char* buffer, const Situation& situation);
};

template <bool (*query)(char*, size_t)>
bool plain(char* buffer, const Situation& /*situation*/) {
  return query(buffer, kIdentifierSize);
}

bool cellId(char* buffer, const Situation& situation) {
  return rzKelGetCI(buffer, kIdentifierSize, situation.ratInformation);
}

bool trackingArea(char* buffer, const Situation& situation) {
  if (situation.operationMode != RZ_CONFIG_IMS_OPRT_TEVRA_MODE) return rzKelGetTAC(buffer, kIdentifierSize);
  SIP_TRACE("Tevra Operation mode - Not adding TAC IN P-ACCESS HEADER");
  return true;
}

bool accessPoint(char* buffer, const Situation& situation) {
  if (!situation.notifier) {
    SIP_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | Conn notifier NULL");
    return false;
  }
  RzDcmProfile* profile = situation.notifier->dcmProfile();
  SIP_TRACE("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo  | DCMProfile = %x", profile);
  if (!profile) {
    SIP_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | DCMProfile NULL");
    return false;
  }
  if (!rzKelGetWLANMACAddress(profile, buffer, kIdentifierSize)) return false;
  SIP_TRACE("rzSipIMSGeneratePANI | MAC addr = %s", buffer);

  if (situation.operationMode == RZ_CONFIG_IMS_OPRT_SOREL_MODE &&
      situation.notifier->GetMirelConfigId() == kMirelNormal) {
    constexpr char kHiddenAddress[] = "000000000000";
    std::copy(std::begin(kHiddenAddress), std::end(kHiddenAddress), buffer);
  }
  return true;
}

constexpr Query kMcc{"rzKelGetMCC", plain<rzKelGetMCC>};
constexpr Query kMnc{"rzKelGetMNC", plain<rzKelGetMNC>};
constexpr Query kCellId{"rzKelGetCI", cellId};

constexpr Query kLocationAreaCell[] = {kMcc, kMnc, {"rzKelGetLAC", plain<rzKelGetLAC>}, kCellId};
constexpr Query kTrackingAreaCell[] = {kMcc, kMnc, {"rzKelGetTAC", trackingArea}, kCellId};
constexpr Query kBaseStation[] = {{"rzKelGetSID", plain<rzKelGetSID>},
                                  {"rzKelGetNID", plain<rzKelGetNID>},
                                  {"rzKelGetPZID", plain<rzKelGetPZID>},
                                  {"rzKelGetBASEID", plain<rzKelGetBASEID>}};
constexpr Query kSector[] = {{"rzKelGetSectorID", plain<rzKelGetSectorID>},
                             {"rzKelGetSubnetLength", plain<rzKelGetSubnetLength>}};
constexpr Query kAccessPoint[] = {{"rzKelGetMacAddress", accessPoint}};

struct AccessNetwork {
  KelAccessType type;
  const char* name;
  const char* parameter;
  std::span<const Query> queries;
  const char* nameWithoutDuplexMode = nullptr;
};

constexpr AccessNetwork kAccessNetworks[] = {
    {kKelAccessGeran, "3GPP-GERAN", "cgi-3gpp", kLocationAreaCell},
    {kKelAccessUtranFdd, "3GPP-UTRAN-FDD", "utran-cell-id-3gpp", kLocationAreaCell, "3GPP-UTRAN"},
    {kKelAccessUtranTdd, "3GPP-UTRAN-TDD", "utran-cell-id-3gpp", kLocationAreaCell, "3GPP-UTRAN"},
    {kKelAccessCdma1x, "3GPP2-1X", "ci-3gpp2", kBaseStation},
    {kKelAccessHrpd, "3GPP2-1X-HRPD", "ci-3gpp2", kSector},
    {kKelAccessWlan, "IEEE-802.11", "i-wlan-node-id", kAccessPoint},
    {kKelAccessWlanA, "IEEE-802.11a", "i-wlan-node-id", kAccessPoint},
    {kKelAccessWlanB, "IEEE-WLAN-802.11b", "i-wlan-node-id", kAccessPoint},
    {kKelAccessWlanG, "IEEE-802.11g", "i-wlan-node-id", kAccessPoint},
    {kKelAccessEutranFdd, "3GPP-E-UTRAN-FDD", "utran-cell-id-3gpp", kTrackingAreaCell, "3GPP-E-UTRAN"},
    {kKelAccessEutranTdd, "3GPP-E-UTRAN-TDD", "utran-cell-id-3gpp", kTrackingAreaCell, "3GPP-E-UTRAN"},
};

std::uint32_t ratInformationFor(const SipConnectionNotifier* notifier, const MirelConfig& config) {
  if (notifier && notifier->GetMirelConfigId() == kMirelEmergency) return kRatEmergency;
  return notifier && notifier->pdpId() == kWlanPdpId ? kRatWlan : config.accessNetworkSelector();
}

const AccessNetwork* currentNetwork(const Situation& situation) {
  std::uint8_t servingStatus = 0;
  const KelAccessType type = rzKelGetAccessType(situation.ratInformation, &servingStatus,
                                                situation.notifier ? situation.notifier->pdpId() : 0);
  SIP_TRACE("IMS operation mode %d", situation.operationMode);
  if (situation.operationMode < 0 || situation.operationMode > RZ_CONFIG_IMS_OPRT_NARIN_MODE) {
    SIP_SERIOUS("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo| Invalid operation mode");
  }
  IMS_TRACE("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | eLocalAccessType=%d eRatInfo=%d iServingStatus=%d",
            type, situation.ratInformation, servingStatus);

  for (const AccessNetwork& network : kAccessNetworks) {
    if (network.type == type) return &network;
  }
  SIP_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | Unknown Access Type");
  return nullptr;
}

// The answers of the queries one after the other, cut to 63 characters.
class Location {
 public:
  void append(std::string_view answer) {
    const std::size_t taken = std::min(answer.size(), m_text.size() - 1 - m_length);
    std::copy_n(answer.begin(), taken, m_text.begin() + static_cast<std::ptrdiff_t>(m_length));
    m_length += taken;
  }
  std::string_view view() const { return {m_text.data(), m_length}; }

 private:
  std::array<char, kIdentifierSize> m_text{};
  std::size_t m_length = 0;
};

std::optional<Location> locationIn(const AccessNetwork& network, const Situation& situation) {
  Location location;
  bool known = true;
  for (const Query& query : network.queries) {
    std::array<char, kIdentifierSize + 1> identifier{};
    known = known && query.ask(identifier.data(), situation);
    if (!known) SIP_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | %s Failed", query.name);
    location.append(identifier.data());
  }
  if (!known) return std::nullopt;
  return location;
}

// Null where the value carries no time zone.
vesk::Text timeZone(const Situation& situation) {
  const bool onWlan = situation.ratInformation == kRatWlan || situation.ratInformation == kRatInterworkingWlan;
  if (situation.operationMode != RZ_CONFIG_IMS_OPRT_SOREL_MODE || !onWlan) return vesk::Text();
  return vesk::Text(rzGetLocalTimeZoneForPANI());
}

}  // namespace

const char* SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo(const char* /*unused*/) {
  m_accessNetworkInfo.fill('\0');
  const MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | pMirelConfig NULL");
    return nullptr;
  }
  const SipConnectionNotifier* notifier = m_parent ? m_parent->notifier() : nullptr;
  const Situation situation{notifier, ratInformationFor(notifier, *config), config->GetIMSOperationMode()};

  const AccessNetwork* network = currentNetwork(situation);
  const auto location = network ? locationIn(*network, situation) : std::nullopt;
  if (!location) {
    SIP_ERROR("SipReqConnection::rzSipIMSGeneratePAccessNetworkInfo | rzIMSGeneratePAccessNetworkInfo Failed");
    return nullptr;
  }

  const bool hidesDuplexMode = situation.operationMode == RZ_CONFIG_IMS_OPRT_MODE_6 && network->nameWithoutDuplexMode;
  const std::string_view name = hidesDuplexMode ? network->nameWithoutDuplexMode : network->name;
  const std::string_view parameter = network->parameter;
  const vesk::Text zone = timeZone(situation);
  const std::string_view zoneText = zone ? std::string_view(zone.get()) : std::string_view();
  constexpr std::string_view kSeparator = "; ";
  constexpr std::string_view kZoneParameter = ";local-time-zone=";
  vesk::ValueBuffer value;
  std::pmr::string& text = value.text();
  text.append(name).append(kSeparator).append(parameter).append("=").append(location->view());
  if (!zoneText.empty()) text.append(kZoneParameter).append(zoneText);
  vesk::storeText(m_accessNetworkInfo, text);
  return m_accessNetworkInfo.data();
}
