#pragma once

// A phone's configuration, held in the very records that the library reads, so every setting has a name:
//
//   Configuration& config = task.device().config;
//   config.normal.outboundProxy = "192.0.2.1";
//   config.sip.sigComp = true;
//   config.operationMode = RZ_CONFIG_IMS_OPRT_PRESA_MODE;
//
// The library reads the shared records and the NV items afresh each time, but copies the groups when it starts. The
// records hold passwords: they stay in memory, and the host never logs them.

#include <optional>
#include <set>
#include <string>

#include "platform/KelConfig.h"

namespace vesk::host {

// Registered, with an outbound proxy at 127.0.0.1:5070.
KEL_API KelSharedRegConfig defaultRegistration();

// The timers of RFC 3261, TCP for messages above 1300 bytes, MD5 digests, and every option off.
KEL_API KelSipGroup defaultSipGroup();

struct Configuration {
  // The shared records of the two registrations.
  KelSharedRegConfig normal = defaultRegistration();
  KelSharedRegConfig emergency = defaultRegistration();
  KelSharedConfig shared{};

  // Whether an empty localAddress in those records reads as Device::address.
  bool followsDeviceAddress = true;

  // What a new connection notifier starts with: display name, password, and identities that replace the SIM's.
  RzStructAppConfigParams identity{};

  // The NV items; one without a value cannot be read.
  std::optional<int> operationMode = RZ_CONFIG_IMS_OPRT_GENERAL_MODE;
  std::optional<std::string> userAgent = "Vesk";

  // The groups. A sip.localPort of 0 reads as Device::sipPort.
  KelSipGroup sip = defaultSipGroup();
  KelMediaGroup media{};
  KelUtGroup ut{};
  KelPolicyGroup policy{};
  KelVoiceGroup voice{};
  KelSmsGroup sms{};
  KelRcsGroup rcs{};
  KelRcsCoreGroup rcsCore{};
  KelRcsFeatureTagGroup rcsFeatureTags{};
  KelWifiPreferenceGroup wifiPreference{};

  bool networkOffersVoiceOverLte = true;

  // For a device whose configuration is incomplete or out of order.
  std::set<eRz_ims_Config_items> missingGroups;
  bool sharedRecordsReadable = true;
  bool sharedRecordsWritable = true;
};

// Tells the policy handler, and whoever else has asked, that the current task's group has changed.
KEL_API void announceConfigChange(eRz_ims_Config_items group);

}  // namespace vesk::host
