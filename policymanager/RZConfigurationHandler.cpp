// The handler's life, its dispatch, and its answers about APNs, the device and the SIP timers.

#include "policymanager/RZConfigurationHandler.h"

#include <algorithm>
#include <new>

#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "base/Record.h"
#include "policymanager/PolicyMasks.h"

using namespace vesk;

namespace {

// The RATs of the policy group's codes 1 to 10.
constexpr eDCM_RAT kRatsByCode[] = {kRatCellular1,  kRatCellular2,  kRatCellular3, kRatCellular9, kRatLte,
                                    kRatCellular13, kRatCellular14, kRatWlan,      kRatIwlan,     kRatLteWithoutVoice};

constexpr uint16_t kVoiceServices = 0x0001;
constexpr uint16_t kRcsServices = 0x7FF8;
constexpr uint16_t kOtherDeviceMark = 0x8000;

constexpr uint32_t kImsApnType = 1;
constexpr uint32_t kRcsApnTypeSwitchedOn = 2;
constexpr uint32_t kRcsApnTypeSwitchedOff = 4;

// 0 for a RAT that has no code.
uint32_t codeOf(eDCM_RAT rat) {
  const auto* found = std::find(std::begin(kRatsByCode), std::end(kRatsByCode), rat);
  return found == std::end(kRatsByCode) ? 0 : found - kRatsByCode + 1;
}

bool servesRat(const KelPolicyGroup::Apn& apn, eDCM_RAT rat) {
  const uint32_t code = codeOf(rat);
  return code != 0 && maskHas(apn.ratCodes, code - 1);
}

std::optional<uint32_t> readRcsApnType() {
  const auto rcs = readConfigGroup<KelRcsGroup>();
  if (!rcs) return std::nullopt;
  return rcs->apnSwitch ? kRcsApnTypeSwitchedOn : kRcsApnTypeSwitchedOff;
}

// Whether RCS has an APN of its own on the oldest cellular RATs. The entry is chosen by its raw code, not by its RAT.
bool rcsHasOwnApn(const KelPolicyGroup& policy) {
  for (const auto& entry : policy.ratPriorities) {
    if (entry.ratCode == kRatCellular1 || entry.ratCode == kRatCellular13) return entry.fourthApnType != kImsApnType;
  }
  return false;
}

int readProvisionedTimers(rzSipParam& parameters) {
  const auto core = readConfigGroup<KelRcsCoreGroup>();
  if (!core) {
    IMS_SERIOUS("MirelConfig::Init() Unable to get RCSImsCoreAutoConfig");
    return 0;
  }
  parameters.t1 = core->t1;
  parameters.t2 = core->t2;
  parameters.t4 = core->t4;
  return 1;
}

int readConfiguredTimers(rzSipParam& parameters) {
  const auto sip = readConfigGroup<KelSipGroup>();
  if (!sip) {
    IMS_SERIOUS("MirelConfig::Init() FATAL error cannot recover");
    return 0;
  }
  parameters.t1 = sip->timers.t1;
  parameters.t2 = sip->timers.t2;
  parameters.t4 = sip->timers.t4;
  parameters.b = sip->timerB;
  parameters.f = sip->timers.f;
  parameters.j = sip->timers.j;
  parameters.emergency = sip->emergencyTimers;
  parameters.firstExtraValue = sip->extraValues[0];
  parameters.secondExtraValue = sip->extraValues[1];
  return 1;
}

}  // namespace

RZConfigurationHandler* RZConfigurationHandler::m_pConfigHandler = nullptr;

RZConfigurationHandler::RZConfigurationHandler() {
  for (auto& statuses : m_serviceStatus) statuses.fill(1);
}

RZConfigurationHandler* RZConfigurationHandler::GetInstance() {
  POLICY_TRACE("RZConfigurationHandler::GetInstance");
  if (!m_pConfigHandler) {
    m_pConfigHandler = new (std::nothrow) RZConfigurationHandler;
    if (m_pConfigHandler) m_pConfigHandler->Init();
  }
  return m_pConfigHandler;
}

void RZConfigurationHandler::Destroy() {
  delete m_pConfigHandler;
  m_pConfigHandler = nullptr;
  rzKelDeRegNVChangeInd(RegSettingChangeCB);
}

void RZConfigurationHandler::Init() {
  loadPolicy();
  if (rzKelRegNVChangeInd(RegSettingChangeCB, this)) {
    REG_ERROR("RZConfigurationHandler::Init | RegSettingChangeCB registered with settings change cb");
  } else {
    REG_ERROR("RZConfigurationHandler::Init | Not able to register with settings change cb");
  }
  POLICY_TRACE("RZConfigurationHandler::SetLTENoVopsConfigured -LTE no Vops configured %d", m_bLteNoVopsConfigured);
}

void RZConfigurationHandler::RegSettingChangeCB(eRz_ims_Config_items group, void* context) {
  POLICY_TRACE("RZConfigurationHandler::RegSettingChangeCB");
  POLICY_TRACE("RZConfigurationHandler::RegSettingChangeCB NV Group changed: %d", group);
  if (context && group == kKelGroupPolicy) static_cast<RZConfigurationHandler*>(context)->loadPolicy();
}

void RZConfigurationHandler::loadPolicy() {
  KelConfigGroupValue value{kKelGroupPolicy, {}};
  if (rzkel_get_config_group_value(&value) != 0) {
    MAF_ERROR("RZConfigurationHandler::Init not able to fetch the PM config");
    return;
  }
  m_policy = readField<KelPolicyGroup>(value.payload).value_or(KelPolicyGroup{});
  for (const auto& apn : m_policy.apns) m_bLteNoVopsConfigured |= servesRat(apn, kRatLteWithoutVoice);
}

int RZConfigurationHandler::rzGetConfiguration(const rzRequestId& id, const void* input, void* output) const {
  POLICY_TRACE("RZConfigurationHandler::rzGetConfiguration RZ_PM_REQUEST_ID %d", id);
  const auto* rat = static_cast<const eDCM_RAT*>(input);
  const auto* apn = static_cast<const rzAPNRAT*>(input);
  const auto* query = static_cast<const rzQueryOffLoadInfo*>(input);
  switch (id) {
    case kPolicyApnPriority:
      return GetIMSAPNPriority(rat, static_cast<rzAPNPriority*>(output));
    case kPolicyApnParameters:
      return GetIMSAPNParams(apn, static_cast<rzAPNAttr*>(output));
    case kPolicyOffload:
      return CheckIMSServiceToOffLoadOnWLAN(query, static_cast<eDCM_RAT*>(output));
    case kPolicyAllowedServices:
      return GetIMSAllowedServices(apn, static_cast<rzAllowedServices*>(output));
    case kPolicyWlanServices:
      return GetIMSAllowedServicesOnWLAN(rat, static_cast<rzAllowedServices*>(output));
    case kPolicyServicePriority:
      return GetIMSServicePriority(rat, static_cast<rzServicePriority*>(output));
    case kPolicySipParameters:
      return GetIMSSIPParam(static_cast<rzSipParam*>(output));
    case kPolicyRcsApnPriority:
      return GetRCSConfigAPNPriority(static_cast<rzAPNPriority*>(output));
    case kPolicyDeviceType:
      return GetDeviceType(static_cast<RZ_DEVICE_TYPE*>(output));
    case kPolicyParameterPriority:
      return GetIMSParamPriority(static_cast<rzIMSParamPriority*>(output));
    case kPolicyFeatureTags:
      return GetIMSAllowedFTs(static_cast<rzAllAllowedFTs*>(output));
    case kPolicyWwanOrWlan:
      return CheckWWANandWLAN(query, static_cast<eDCM_RAT*>(output));
    case kPolicyReserved2:
    case kPolicyReserved8:
      return 0;
    default:
      POLICY_TRACE("RZConfigurationHandler::rzGetConfiguration Invalid Input");
      return 0;
  }
}

int RZConfigurationHandler::rzSetConfiguration(const rzRequestId& id, const void* input) {
  POLICY_TRACE("RZConfigurationHandler::rzSetConfiguration RZ_PM_REQUEST_ID %d", id);
  if (id == kPolicySetServiceStatus) return UpdateIMSSrvStatus(static_cast<const rzUpdateServiceStatus*>(input));
  POLICY_TRACE("RZConfigurationHandler::rzSetConfiguration Invalid Input");
  return 0;
}

const KelPolicyGroup::Apn* RZConfigurationHandler::findApn(eDCM_RAT rat, uint32_t apnType) const {
  for (const auto& apn : m_policy.apns) {
    if (servesRat(apn, rat) && apn.type == apnType) return &apn;
  }
  return nullptr;
}

const KelPolicyGroup::RatPriority* RZConfigurationHandler::findRatPriority(eDCM_RAT rat) const {
  const uint32_t code = codeOf(rat);
  for (const auto& entry : m_policy.ratPriorities) {
    if (code != 0 && entry.ratCode == code) return &entry;
  }
  return nullptr;
}

int RZConfigurationHandler::GetIMSAPNPriority(const eDCM_RAT* rat, rzAPNPriority* priority) const {
  if (!rat || !priority) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSAPNPriority Either Input or Output Pointer is NULL");
    return 0;
  }
  const auto* entry = findRatPriority(*rat);
  if (!entry) {
    POLICY_TRACE("RZConfigurationHandler::GetIMSAPNPriority InValid Input RAT = %d Not Found", *rat);
    return 0;
  }
  priority->apnTypes[0] = entry->firstApnType;
  priority->apnTypes[1] = entry->secondApnType;
  priority->apnTypes[2] = entry->thirdApnType;
  priority->apnTypes[3] = entry->fourthApnType;
  UpdateIMSAPNFBlistBasedOnDeviceType(*rat, *priority);
  return 1;
}

void RZConfigurationHandler::UpdateIMSAPNFBlistBasedOnDeviceType(eDCM_RAT rat, rzAPNPriority& priority) const {
  if (!offersRcs()) return;
  const auto rcsApnType = readRcsApnType();
  if (!rcsApnType) {
    POLICY_SERIOUS("RZConfigurationHandler::UpdateAPNFBlistBasedOnDeviceType not able to fetch RCS nv");
  } else if (deviceType() == kDeviceRcsOnly) {
    priority = {{*rcsApnType}};
  } else if (rat == kRatCellular9 || rat == kRatLte) {
    priority = {{kImsApnType}};
  } else if (rat == kRatCellular1 || rat == kRatCellular13) {
    priority = {{rcsHasOwnApn(m_policy) ? *rcsApnType : kImsApnType}};
  }
}

int RZConfigurationHandler::GetRCSConfigAPNPriority(rzAPNPriority* priority) const {
  if (!priority) return 0;
  const auto rcsApnType = readRcsApnType();
  if (!rcsApnType) {
    POLICY_SERIOUS("RZConfigurationHandler::GetRCSConfigAPNPriority not able to fetch RCS nv");
    return 0;
  }
  priority->apnTypes[0] = *rcsApnType;
  return 1;
}

int RZConfigurationHandler::GetIMSAPNParams(const rzAPNRAT* apn, rzAPNAttr* attributes) const {
  if (!apn || !attributes) {
    POLICY_ERROR("RZConfigurationHandler::GetIMSAPNParams Either Input or Output Pointer is NULL");
    return 0;
  }
  const eDCM_RAT rat = effectiveRat(apn->rat);
  const auto* entry = findApn(rat, apn->apnType);
  if (!entry) {
    POLICY_TRACE("RZConfigurationHandler::GetIMSAPNParams InValid Input RAT = %d APNType = %d Not Found", rat,
                 apn->apnType);
    return 0;
  }

  attributes->ipAddressType = entry->ipAddressType;
  attributes->ipFallback = entry->ipFallback;
  attributes->attributeA = entry->attributeA;
  attributes->attributeB = entry->attributeB;
  const size_t nameIndex = entry->nameIndex;
  if (nameIndex == 0 || nameIndex > std::size(m_policy.apnNames) || m_policy.apnNames[nameIndex - 1].empty()) {
    POLICY_TRACE("RZConfigurationHandler::GetIMSAPNParams APN Name Not Present");
  } else {
    attributes->name = m_policy.apnNames[nameIndex - 1].view();
    POLICY_TRACE("RZConfigurationHandler::GetIMSAPNParams APN Name = %s", attributes->name.view());
  }
  return 1;
}

eDCM_RAT RZConfigurationHandler::effectiveRat(eDCM_RAT rat) const {
  return rat == kRatLte && !IsLTEVOPSEnabled() ? kRatLteWithoutVoice : rat;
}

bool RZConfigurationHandler::IsLTEVOPSEnabled() const {
  POLICY_TRACE("RZConfigurationHandler::IsVOPSEnabled m_bLteNoVopsConfigured[%d]", m_bLteNoVopsConfigured);
  bool enabled = true;
  if (m_bLteNoVopsConfigured) {
    KelVopsIndication vops{};
    enabled = rzDcmGetVopsIndicationFromDomainSelection(&vops) && vops.indication == KelVopsIndication::kSupported;
    POLICY_TRACE("RZConfigurationHandler::IsVOPSEnabled vops_indication[%d]", vops.indication);
  }
  POLICY_TRACE("RZConfigurationHandler::IsVOPSEnabled isVOPSEnabled %d", enabled);
  return enabled;
}

int RZConfigurationHandler::GetIMSSIPParam(rzSipParam* parameters) const {
  if (!parameters) return 0;
  // The lower number wins, and 0 means that the source is not used.
  const uint8_t provisioned = m_policy.parameterPriorities[0];
  const uint8_t configured = m_policy.parameterPriorities[2];
  const bool provisionedWins = provisioned != 0 && (configured == 0 || provisioned <= configured);
  return provisionedWins && offersRcs() ? readProvisionedTimers(*parameters) : readConfiguredTimers(*parameters);
}

RZ_DEVICE_TYPE RZConfigurationHandler::deviceType() const {
  const uint16_t services = m_policy.deviceServices;
  if (services & kOtherDeviceMark) return kDeviceOther;
  if (services & kVoiceServices) return services & kRcsServices ? kDeviceVoiceAndRcs : kDeviceVoiceOnly;
  return services & kRcsServices ? kDeviceRcsOnly : kDeviceWithoutServices;
}

bool RZConfigurationHandler::offersRcs() const {
  const RZ_DEVICE_TYPE type = deviceType();
  return type == kDeviceRcsOnly || type == kDeviceVoiceAndRcs;
}

int RZConfigurationHandler::GetDeviceType(RZ_DEVICE_TYPE* type) const {
  if (!type) return 0;
  *type = deviceType();
  return 1;
}

int RZConfigurationHandler::GetIMSParamPriority(rzIMSParamPriority* priority) const {
  if (!priority) return 0;
  std::copy(std::begin(m_policy.parameterPriorities), std::end(m_policy.parameterPriorities), priority->priorities);
  return 1;
}
