// Which services are allowed where, and which feature tags the device may advertise.

#include <string>

#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "base/Memory.h"
#include "policymanager/PolicyMasks.h"
#include "policymanager/RZConfigurationHandler.h"

using namespace vesk;

namespace {

constexpr eDCM_RAT kRatsWithServiceStatus[] = {kRatCellular1, kRatCellular2, kRatCellular3,
                                               kRatCellular9, kRatLte,       kRatCellular13};

// A device that offers this service offers the bundled ones too.
constexpr uint32_t kBundleService = 10;
constexpr uint16_t kBundledServices = 0x0BF8;

rzAllowedServices toFlags(uint16_t mask) {
  rzAllowedServices services{};
  for (uint32_t service = 0; service < kImsServiceCount; ++service) services.allowed[service] = maskHas(mask, service);
  return services;
}

// Empty when the group cannot be read.
template <class Group, auto kField>
std::string readTag() {
  const BorrowedConfigGroup<Group> borrowed;
  if (const auto group = borrowed.read()) return std::string(((*group).*kField).view());
  POLICY_ERROR("RZConfigurationHandler::GetIMSAllowedFTs - Failure in querying config group from kel - error %d",
               borrowed.error());
  return {};
}

std::string readVoiceTag() {
  const std::string serviceId = readTag<KelVoiceGroup, &KelVoiceGroup::serviceId>();
  return serviceId.empty() ? serviceId : "+g.3gpp.icsi-ref=\"" + serviceId + '"';
}

struct FeatureTagSource {
  uint32_t service;
  std::string (*read)();
};

using RcsTags = KelRcsFeatureTagGroup;
constexpr FeatureTagSource kFeatureTagSources[] = {
    {0, readVoiceTag},
    {2, readTag<KelSmsGroup, &KelSmsGroup::featureTag>},
    {3, readTag<RcsTags, &RcsTags::service3>},
    {4, readTag<RcsTags, &RcsTags::service4>},
    {5, readTag<RcsTags, &RcsTags::service5>},
    {9, readTag<RcsTags, &RcsTags::service9>},
    {11, readTag<RcsTags, &RcsTags::service11>},
};

std::string featureTagsOf(uint16_t services) {
  if (maskHas(services, kBundleService)) services |= kBundledServices;
  std::string tags;
  for (const auto& [service, read] : kFeatureTagSources) {
    const std::string tag = maskHas(services, service) ? read() : std::string();
    if (!tag.empty()) tags.append(tags.empty() ? "\"" : ";\"").append(tag).append("\"");
  }
  return tags;
}

}  // namespace

int RZConfigurationHandler::GetIMSConfiguredServices(const rzAPNRAT* apn, rzAllowedServices* services) const {
  POLICY_TRACE("RZConfigurationHandler::GetIMSConfiguredServices Entered");
  if (!apn || !services) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSConfiguredServices Either Input or Output Pointer is NULL");
    return 0;
  }
  const auto* entry = findApn(apn->rat, apn->apnType);
  if (!entry) return 0;
  *services = toFlags(entry->services);
  return 1;
}

int RZConfigurationHandler::GetIMSAllowedServices(const rzAPNRAT* apn, rzAllowedServices* services) const {
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedServices Entered");
  if (!apn || !services) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSAllowedServices Either Input or Output Pointer is NULL");
    return 0;
  }
  const eDCM_RAT rat = effectiveRat(apn->rat);
  const auto* entry = findApn(rat, apn->apnType);
  if (!entry) {
    POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedServices InValid Input RAT = %d APNType = %d Not Found", rat,
                 apn->apnType);
    return 0;
  }

  // Only a RAT that the policy can name gets here, and each of those has a row of statuses.
  *services = toFlags(entry->services & m_policy.deviceServices);
  for (uint32_t service = 0; service < kImsServiceCount; ++service) {
    if (m_serviceStatus[rat][service] != 1) services->allowed[service] = 0;
  }
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedServices ServiceMask for above APN & RAT= %d ", entry->services);
  return 1;
}

int RZConfigurationHandler::GetIMSAllowedServicesOnWLAN(const eDCM_RAT* rat, rzAllowedServices* services) const {
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedServicesOnWLAN Entered");
  if (!rat || !services || *rat != kRatWlan) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSAllowedServicesOnWLAN Either Input or Output Pointer is NULL");
    return 0;
  }
  *services = toFlags(m_policy.wlanServices);
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedServicesOnWLAN All Allowed Services on WLAN = %d ",
               m_policy.wlanServices);
  return 1;
}

int RZConfigurationHandler::GetIMSServicePriority(const eDCM_RAT* rat, rzServicePriority* priority) const {
  POLICY_TRACE("RZConfigurationHandler::GetIMSServicePriority Entered");
  if (!rat || !priority) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSServicePriority Either Input or Output Pointer is NULL");
    return 0;
  }
  if (!isPreferredRat(*rat)) return 1;

  const uint16_t cellularServices = m_policy.ratPriorities[0].services;
  *priority = {toFlags(cellularServices), toFlags(m_policy.wlanServices)};
  POLICY_TRACE("RZConfigurationHandler::GetIMSServicePriority All Allowed Services on WWAN = %d for the RAT = %d",
               cellularServices, *rat);
  POLICY_TRACE("RZConfigurationHandler::GetIMSServicePriority All Allowed Services on WLAN = %d ",
               m_policy.wlanServices);
  return 1;
}

int RZConfigurationHandler::UpdateIMSSrvStatus(const rzUpdateServiceStatus* update) {
  if (!update) return 0;
  bool changed = false;
  for (uint32_t service = 0; service < kImsServiceCount; ++service) {
    if (update->update[service] != 1) continue;
    const uint32_t status = update->status[service];
    for (const eDCM_RAT rat : kRatsWithServiceStatus) {
      if (!maskHas(update->rats, rat) || std::exchange(m_serviceStatus[rat][service], status) == status) continue;
      POLICY_TRACE("RZConfigurationHandler::UpdateIMSSrvStatus RAT %d Service %d New Status %d", rat, service, status);
      changed = true;
    }
  }
  if (changed) POLICY_TRACE("RZConfigurationHandler::UpdateIMSSrvStatus changed in service ..notify");
  return changed;
}

int RZConfigurationHandler::GetIMSAllowedFTs(rzAllAllowedFTs* tags) const {
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedFTs Entered");
  const std::string text = tags && m_policy.featureTagsEnabled ? featureTagsOf(m_policy.deviceServices) : std::string();
  Text copy = text.empty() ? nullptr : copyText(MemoryCategory::kFramework, text);
  if (!copy) {
    POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedFTs Exit: ret status %d", 0);
    return 0;
  }
  POLICY_TRACE("RZConfigurationHandler::GetIMSAllowedFTs FT_len : %d", text.size());
  POLICY_TRACE("FT: %s", text);
  tags->text = copy.release();
  return 1;
}
