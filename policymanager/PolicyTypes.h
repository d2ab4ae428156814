// The questions that RZConfigurationHandler answers, and their records. Flags are 1 or 0.
#pragma once

#include <cstdint>

#include "platform/KelConfig.h"

// The platform's numbers of the radio access technologies. The policy tells most cellular ones apart by number only.
enum eDCM_RAT : uint32_t {
  kRatNone = 0,
  kRatCellular1 = 1,
  kRatCellular2 = 2,
  kRatCellular3 = 3,
  kRatWlan = 4,
  kRatIwlan = 6,
  kRatCellular9 = 9,
  kRatLte = 10,
  kRatCellular13 = 13,
  kRatCellular14 = 14,
  kRatLteWithoutVoice = 16,  // LTE where the network does not offer voice over packet-switched service
};

// Bit n stands for RAT n.
using eDCM_RAT_MASK = uint32_t;

inline constexpr uint32_t kImsServiceCount = 16;

enum rzRequestId : uint32_t {
  kPolicyApnPriority = 1,         // eDCM_RAT -> rzAPNPriority
  kPolicyReserved2 = 2,           // never answered
  kPolicyApnParameters = 3,       // rzAPNRAT -> rzAPNAttr
  kPolicyOffload = 4,             // rzQueryOffLoadInfo -> eDCM_RAT
  kPolicyAllowedServices = 5,     // rzAPNRAT -> rzAllowedServices
  kPolicyWlanServices = 6,        // eDCM_RAT -> rzAllowedServices
  kPolicyServicePriority = 7,     // eDCM_RAT -> rzServicePriority
  kPolicyReserved8 = 8,           // never answered
  kPolicySipParameters = 9,       // -> rzSipParam
  kPolicyRcsApnPriority = 10,     // -> rzAPNPriority
  kPolicyDeviceType = 11,         // -> RZ_DEVICE_TYPE
  kPolicyParameterPriority = 12,  // -> rzIMSParamPriority
  kPolicySetServiceStatus = 13,   // rzUpdateServiceStatus, for rzSetConfiguration
  kPolicyFeatureTags = 14,        // -> rzAllAllowedFTs
  kPolicyWwanOrWlan = 15,         // rzQueryOffLoadInfo -> eDCM_RAT
};

enum RZ_DEVICE_TYPE : uint32_t {
  kDeviceWithoutServices = 0,
  kDeviceRcsOnly = 1,
  kDeviceVoiceOnly = 2,
  kDeviceVoiceAndRcs = 3,
  kDeviceOther = 4,
};

struct rzAPNRAT {
  eDCM_RAT rat;
  uint32_t apnType;
};

struct rzAPNPriority {
  uint32_t apnTypes[6];
};

struct rzAPNAttr {
  uint32_t ipAddressType;
  uint32_t ipFallback;
  KelText<50> name;
  uint32_t attributeA;
  uint32_t attributeB;
};

struct rzIMSParamPriority {
  uint8_t priorities[4];
};

// SIP timers in milliseconds.
struct rzSipParam {
  uint32_t t1;
  uint32_t t2;
  uint32_t t4;
  uint32_t reserved3;
  uint32_t b;
  uint32_t reserved5;
  uint32_t firstExtraValue;
  uint32_t reserved7;
  uint32_t f;
  uint32_t reserved9[3];
  uint32_t j;
  uint32_t reserved13;
  KelSipTimers emergency;
  uint32_t secondExtraValue;
};
static_assert(sizeof(rzSipParam) == 80 && offsetof(rzSipParam, emergency) == 14 * sizeof(uint32_t));

struct rzUpdateServiceStatus {
  eDCM_RAT_MASK rats;
  uint32_t update[kImsServiceCount];
  uint32_t status[kImsServiceCount];
};

struct rzQueryOffLoadInfo {
  eDCM_RAT currentRat;
  eDCM_RAT_MASK availableRats;
  uint32_t service;
};

struct rzAllowedServices {
  uint32_t allowed[kImsServiceCount];
};

struct rzServicePriority {
  rzAllowedServices cellular;
  rzAllowedServices wlan;
};

struct rzAllAllowedFTs {
  char* text;  // The caller frees it with __free.
};
