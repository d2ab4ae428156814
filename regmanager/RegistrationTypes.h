#pragma once

// The numbers that the registration manager's client passes to and from its user.

#include <cstdint>

#include "policymanager/PolicyTypes.h"

// Of RegistrationStatus.
enum RzRegistrationStatus : uint32_t {
  kRegNotRegistered = 0,
  kRegInProgress = 1,
  kRegRegistered = 2,
  kRegWhoHo = 3,
  kRegDeregistering = 4,
  kRegReregistering = 5,
  kRegDeregistered = 6,
  kRegPdpActivated = 7,
  kRegNoAnswer = 8,  // the manager did not answer in time
  kRegPowerDownStarted = 9,
  kRegWaitingForUnpublish = 10,
  kRegWlanNotRegistered = 11,
  kRegWlanRegistering = 12,
  kRegWlanRegistered = 13,
  kRegWlanReregistering = 14,
  kRegWlanDeregistering = 15,
  kRegWlanDeregistered = 16,
  kRegPowerUp = 17,
  kRegPdpDeactivated = 18,
  kRegPdpDeactivating = 19,
};

enum eRzRegistrationFailure : uint32_t {
  kRegFailureNetwork = 0,
  kRegFailureNoResponse = 1,
  kRegFailure4xx = 2,
  kRegFailureNetworkDeregistration = 3,
  kRegFailurePartialDeregistration = 4,
  kRegFailureIpChange = 5,
  kRegFailureQos = 6,
  kRegFailureAttemptsStopped = 7,
  kRegFailurePermanent = 8,
  kRegFailureTemporary = 9,
  kRegFailurePdp = 10,
  kRegFailureDelayRequested = 11,
  kRegFailureDisplay = 12,
  kRegFailureWlanPartialDeregistration = 13,
  kRegFailurePermanentFtAllowed = 14,
  kRegFailureInviteNoResponse = 15,
  kRegFailureFinalTimer = 17,
  kRegFailureReregistration = 18,
  kRegFailureWaitingForApcs = 19,
  kRegFailureIsimRefresh = 20,
  kRegFailureActiveCallCleanUp = 21,
};

// Of SipQoSStatus.
enum RzSipQosStatus : uint32_t {
  kQosUndetermined = 0,
  kQosPerforming = 1,
  kQosAvailable = 2,
  kQosSuspended = 3,
  kQosUnavailable = 4,
  kQosReleased = 5,
  kQosNoAnswer = 6,
};

// Of EmergencyRegistrationStatus.
enum RzEmergencyStatus : uint32_t {
  kEmergencyNotRegistered = 0,
  kEmergencyRetryPossible = 1,
  kEmergencyRegistering = 2,
  kEmergencyRegistered = 3,
  kEmergencyLimitedRegistered = 4,
  kEmergencyReregistering = 5,
  kEmergencyScanRequired = 7,
};

enum eGenericTaskEvent : uint32_t { kTaskSettingsChanged = 0, kTaskApcsSuccess = 4, kTaskApcsFail = 5 };

// Of GenericIndication.
inline constexpr uint32_t kIndicationPdpSuccess = 0;

// The manager's four numbers, in its order; 0 for one that is missing.
struct PdpSuccessStatus {
  uint32_t numbers[4] = {};
};

// Bits.
enum eRz_IMS_Reg_Type_Mask : uint32_t { kRegTypeNone = 0, kRegTypeWlan = 1U << 2, kRegTypeNonValidated = 1U << 4 };

// This passes through to the manager as a number.
enum eRz_IMS_Reg_Method_Type : uint32_t {};
