#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/Export.h"
#include "platform/KelConfig.h"
#include "policymanager/PolicyTypes.h"

// Answers questions about IMS connectivity from the platform's policy group: which APNs to use, which services are
// allowed where, whether a service should move between the cellular network and WLAN, and which SIP timers apply.
//
// There is one for the process, not one for each task, and it outlives a stop of the library. It takes no lock.
//
// Every query answers 1, or 0 for a null pointer, an unknown RAT or APN, or a group that cannot be read.
class VESK_API RZConfigurationHandler {
 public:
  virtual ~RZConfigurationHandler() = default;
  RZConfigurationHandler(const RZConfigurationHandler&) = delete;
  RZConfigurationHandler& operator=(const RZConfigurationHandler&) = delete;

  // Creates the handler on first use. Null when there is no memory for it.
  static RZConfigurationHandler* GetInstance();
  static void Destroy();

  // rzRequestId lists the input and output of each request.
  int rzGetConfiguration(const rzRequestId& id, const void* input, void* output) const;
  int rzSetConfiguration(const rzRequestId& id, const void* input);

  int GetIMSAPNPriority(const eDCM_RAT* rat, rzAPNPriority* priority) const;
  int GetRCSConfigAPNPriority(rzAPNPriority* priority) const;
  // Leaves the name as it was when the policy has none.
  int GetIMSAPNParams(const rzAPNRAT* apn, rzAPNAttr* attributes) const;
  // Writes only the timers that their source has.
  int GetIMSSIPParam(rzSipParam* parameters) const;
  int GetDeviceType(RZ_DEVICE_TYPE* type) const;
  int GetIMSParamPriority(rzIMSParamPriority* priority) const;
  bool IsLTEVOPSEnabled() const;

  // The services that the policy gives the APN.
  int GetIMSConfiguredServices(const rzAPNRAT* apn, rzAllowedServices* services) const;
  // Those of them that the device offers and whose status allows them now.
  int GetIMSAllowedServices(const rzAPNRAT* apn, rzAllowedServices* services) const;
  int GetIMSAllowedServicesOnWLAN(const eDCM_RAT* rat, rzAllowedServices* services) const;
  // Writes the output only for the preferred RAT.
  int GetIMSServicePriority(const eDCM_RAT* rat, rzServicePriority* priority) const;
  // 0, with no text, when there is no tag to advertise.
  int GetIMSAllowedFTs(rzAllAllowedFTs* tags) const;
  // 1 when a status has changed.
  int UpdateIMSSrvStatus(const rzUpdateServiceStatus* update);

  // Where a service should run. Both may answer 1 and leave `rat` as it was, when the policy has no opinion.
  int CheckIMSServiceToOffLoadOnWLAN(const rzQueryOffLoadInfo* query, eDCM_RAT* rat) const;
  int CheckWWANandWLAN(const rzQueryOffLoadInfo* query, eDCM_RAT* rat) const;
  // 1 when the device has Wi-Fi preferences, which then decide in place of the policy.
  static int CheckWifiPrefSettings(eDCM_RAT, eDCM_RAT*);

  // 0 for an empty mask. `rat` becomes kRatNone when the mask has no cellular RAT.
  static int GetWWANRATFromRATMask(eDCM_RAT_MASK mask, eDCM_RAT& rat);
  static eDCM_RAT extractIWLANRAT(eDCM_RAT_MASK mask);
  static eDCM_RAT extractGWOrLRAT(eDCM_RAT_MASK mask);

 private:
  static constexpr uint32_t kRatCount = 18;

  RZConfigurationHandler();

  void Init();
  static void RegSettingChangeCB(eRz_ims_Config_items group, void* context);
  void loadPolicy();

  const KelPolicyGroup::Apn* findApn(eDCM_RAT rat, uint32_t apnType) const;
  const KelPolicyGroup::RatPriority* findRatPriority(eDCM_RAT rat) const;
  bool isPreferredRat(eDCM_RAT rat) const { return findRatPriority(rat) == &m_policy.ratPriorities[0]; }
  eDCM_RAT effectiveRat(eDCM_RAT rat) const;
  RZ_DEVICE_TYPE deviceType() const;
  bool offersRcs() const;
  void UpdateIMSAPNFBlistBasedOnDeviceType(eDCM_RAT rat, rzAPNPriority& priority) const;

  std::optional<bool> cellularCarries(eDCM_RAT rat, uint32_t service) const;
  int chooseFirstRat(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const;
  int chooseFromWlan(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const;
  int chooseFromCellular(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const;
  eDCM_RAT chooseByPreference(eDCM_RAT cellular, eDCM_RAT wlan, uint32_t service) const;

  static RZConfigurationHandler* m_pConfigHandler;

  KelPolicyGroup m_policy{};
  std::array<std::array<uint32_t, kImsServiceCount>, kRatCount> m_serviceStatus;
  bool m_bLteNoVopsConfigured = false;  // Once set, it outlasts changes of the policy.
};
