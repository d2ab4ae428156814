#pragma once

#include <cstdint>

#include "platform/KelConfig.h"

// Selects a registration, and with it a shared record and a set of timers.
enum RZ_SIP_MIREL_ID : uint32_t {
  kMirelNormal = 0,
  kMirelEmergency = 1,
  kMirelIdCount = kKelRegistrationCount,  // Also serves as "no valid id".
};

// The text fields that MirelConfig::UpdateConfig can set.
enum RzeSharedConfigParam : uint32_t {
  kSharedAuthHeader = 0,
  kSharedNonceCount = 1,
  kSharedServiceRoute = 2,
  kSharedAssociatedUri = 3,
  kSharedSecurityVerify = 4,
  kSharedServiceUri = 5,
  kSharedPublicUserId = 6,
  kSharedPrivateUserId = 7,
  kSharedDomainName = 8,
  kSharedUserPassword = 9,
};
