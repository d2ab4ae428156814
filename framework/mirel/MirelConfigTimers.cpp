// The timer values, and the limits that each operation mode sets them.

#include <algorithm>

#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "policymanager/RZConfigurationHandler.h"

using namespace vesk;

namespace {

// A transaction lasts 64 times T1 (RFC 3261, 17.1.1.2).
constexpr uint32_t kT1PerTransaction = 64;
constexpr uint32_t kLongestTransaction = 192000;

constexpr uint32_t kMaxKalonTimer = 30000;
constexpr uint32_t kMinNatRetransmission = 500;
constexpr uint32_t kMaxTcpBackOff = 120000;

// What the log says when a value is replaced.
struct Reasons {
  const char* unset;
  const char* tooLow;
  const char* tooHigh;
};

constexpr char kBelowMinimum[] = "less than minimum limit , so set to minimum value";
constexpr char kUnsetOrAbove[] = "not set or exceeds limit , so set to default";
constexpr char kFBelowMinimum[] = "less than minimum limit or 0 , so set to minimum";
constexpr char kJUnsetOrAbove[] = "not set or exceeds limit, so set to default";
constexpr char kPresaBelowMinimum[] = "is not set/less than MIN limit -set to MIN value";
constexpr char kBUnsetOrAbove[] = "is zero/greater than T1*64 -set to T1*64 value";

constexpr Reasons kGeneralReasons{kUnsetOrAbove, kBelowMinimum, kUnsetOrAbove};
constexpr Reasons kKalonReasons{"is not set , so set to default", kBelowMinimum,
                                "exceeds limit , so set to maximum value"};
constexpr Reasons kFReasons{kFBelowMinimum, kFBelowMinimum, "exceeds limit , so set to default"};
constexpr Reasons kJReasons{kJUnsetOrAbove, kBelowMinimum, kJUnsetOrAbove};
constexpr Reasons kPresaReasons{kPresaBelowMinimum, kPresaBelowMinimum, "greater then MAX limit -set to MAX value"};
constexpr Reasons kBReasons{kBUnsetOrAbove, kBUnsetOrAbove, kBUnsetOrAbove};

// A value below the minimum becomes the minimum.
struct Limits {
  const char* name;
  uint32_t minimum;
  uint32_t maximum;
  uint32_t whenUnset;
  uint32_t whenTooHigh;
  const Reasons& reasons;
};

constexpr Limits kT1{"TimerT1", 500, 3000, 3000, 3000, kGeneralReasons};
constexpr Limits kT2{"TimerT2", 4000, 16000, 16000, 16000, kGeneralReasons};
constexpr Limits kT4{"TimerT4", 5000, 17000, 17000, 17000, kGeneralReasons};
constexpr Limits kKalonT1{"TimerT1", 1000, 10000, 3000, 10000, kKalonReasons};
constexpr Limits kKalonT2{"TimerT2", 8000, 20000, 16000, 20000, kKalonReasons};
constexpr Limits kKalonF{"TimerF", 4000, 40000, 30000, 40000, kKalonReasons};
constexpr Limits kPresaB{"GetTimerB", 4000, 16000, 4000, 16000, kPresaReasons};

constexpr uint32_t transactionTime(uint32_t t1) { return std::min(kT1PerTransaction * t1, kLongestTransaction); }

constexpr Limits limitsOfF(uint32_t t1) {
  return {"TimerF", 30000, kLongestTransaction, 30000, transactionTime(t1), kFReasons};
}

constexpr Limits limitsOfJ(uint32_t t1) {
  return {"TimerJ", 3000, kLongestTransaction, transactionTime(t1), transactionTime(t1), kJReasons};
}

constexpr Limits limitsOfB(uint32_t t1) {
  const uint32_t longest = kT1PerTransaction * t1;
  return {"GetTimerB", 1, longest, longest, longest, kBReasons};
}

uint32_t limit(uint32_t value, const Limits& limits) {
  const auto replaceBy = [&limits](uint32_t replacement, const char* reason) {
    MAF_ERROR("MirelConfig::%s %s", limits.name, reason);
    MAF_TRACE("MirelConfig::%s value %d ", limits.name, replacement);
    return replacement;
  };
  if (value == 0) return replaceBy(limits.whenUnset, limits.reasons.unset);
  if (value < limits.minimum) return replaceBy(limits.minimum, limits.reasons.tooLow);
  if (value > limits.maximum) return replaceBy(limits.whenTooHigh, limits.reasons.tooHigh);
  return value;
}

RZ_SIP_MIREL_ID normalUnlessEmergency(RZ_SIP_MIREL_ID id) { return id == kMirelEmergency ? id : kMirelNormal; }

uint32_t registrationTimerOf(const KelSipGroup& sip, RZ_SIP_MIREL_ID id) {
  return id == kMirelEmergency ? sip.emergencyRegistrationTimer : sip.registrationTimer;
}

}  // namespace

void MirelConfig::loadTimers() {
  m_registrationTimers = {registrationTimerOf(m_sip, kMirelNormal), registrationTimerOf(m_sip, kMirelEmergency)};

  // What the policy leaves at 0 gets its default from the limits.
  rzSipParam answer{};
  if (const auto* policy = RZConfigurationHandler::GetInstance()) {
    policy->rzGetConfiguration(kPolicySipParameters, nullptr, &answer);
  }
  m_timers[kMirelNormal] = {answer.t1, answer.t2, answer.t4, answer.f, answer.j};
  m_timers[kMirelEmergency] = answer.emergency;
  m_timerB = answer.b;
}

const KelSipTimers& MirelConfig::timersOf(RZ_SIP_MIREL_ID id) const { return m_timers[normalUnlessEmergency(id)]; }

uint32_t MirelConfig::GetTimerT1(RZ_SIP_MIREL_ID id) const { return timerT1In(id, GetIMSOperationMode()); }

uint32_t MirelConfig::timerT1In(RZ_SIP_MIREL_ID id, int mode) const {
  if (mode != RZ_CONFIG_IMS_OPRT_KALON_MODE) return limit(timersOf(id).t1, kT1);
  MAF_TRACE("MirelConfig::GetTimerT1() | optrmode is RZ_CONFIG_IMS_OPRT_KALON_MODE hence using Kalon timer values");
  return limit(timersOf(id).t1, kKalonT1);
}

uint32_t MirelConfig::GetTimerT2(RZ_SIP_MIREL_ID id) const { return timerT2In(id, GetIMSOperationMode()); }

uint32_t MirelConfig::timerT2In(RZ_SIP_MIREL_ID id, int mode) const {
  if (mode != RZ_CONFIG_IMS_OPRT_KALON_MODE) return limit(timersOf(id).t2, kT2);
  MAF_TRACE("MirelConfig::GetTimerT2()|optrmode is RZ_CONFIG_IMS_OPRT_KALON_MODE hence using Kalon timer values");
  return limit(timersOf(id).t2, kKalonT2);
}

uint32_t MirelConfig::GetTimerT4(RZ_SIP_MIREL_ID id) const { return limit(timersOf(id).t4, kT4); }

MirelConfig::BaseTimers MirelConfig::GetBaseTimers(RZ_SIP_MIREL_ID id) const {
  // Without a mode, each getter asks for it and logs its absence.
  const std::optional<int> mode = storedOperationMode();
  if (!mode) return {GetTimerT1(id), GetTimerT2(id), GetTimerT4(id)};
  return {timerT1In(id, *mode), timerT2In(id, *mode), GetTimerT4(id)};
}

uint32_t MirelConfig::GetTimerF(RZ_SIP_MIREL_ID id) const {
  if (GetIMSOperationMode() != RZ_CONFIG_IMS_OPRT_KALON_MODE) return limit(timersOf(id).f, limitsOfF(GetTimerT1(id)));
  MAF_TRACE("MirelConfig::GetTimerF()|optrmode is RZ_CONFIG_IMS_OPRT_KALON_MODE hence using Kalon timer values");
  return limit(timersOf(id).f, kKalonF);
}

uint32_t MirelConfig::GetTimerJ(RZ_SIP_MIREL_ID id) const { return limit(timersOf(id).j, limitsOfJ(GetTimerT1(id))); }

uint32_t MirelConfig::GetTimerB(RZ_SIP_MIREL_ID id) const {
  MAF_TRACE("MirelConfig::GetTimerB()");
  if (GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_PRESA_MODE) {
    MAF_TRACE("MirelConfig::GetTimerB()|optrmode is RZ_CONFIG_IMS_OPRT_PRESA_MODE hence using configuration values");
    return limit(m_timerB, kPresaB);
  }
  MAF_TRACE("MirelConfig::GetTimerB()|optrmode is not Presa - using configuration values");
  return limit(m_timerB, limitsOfB(GetTimerT1(id)));
}

uint32_t MirelConfig::GetTimer_Kalon() const {
  if (m_sip.kalonTimer == 0) MAF_ERROR("MirelConfig::Timer_Kalon less than MIN limit - Disabling timer!");
  if (m_sip.kalonTimer > kMaxKalonTimer) MAF_ERROR("MirelConfig::Timer_Kalon more than MAX limit - set to MAX value");
  const uint32_t value = std::min(m_sip.kalonTimer, kMaxKalonTimer);
  MAF_TRACE("MirelConfig::Timer_Kalon value %d ", value);
  return value;
}

uint32_t MirelConfig::GetNatRTOTimerValue() const {
  return std::max(m_sip.natRetransmissionTimer, kMinNatRetransmission);
}

uint32_t MirelConfig::GetTCPMaxBackOffTimer() const {
  if (m_sip.tcpMaxBackOff > kMaxTcpBackOff) {
    MAF_TRACE("MirelConfig::GetTCPMaxBackOffTimer | out of limits 0 to 120 secs %d - return 0 sec",
              m_sip.tcpMaxBackOff);
    return 0;
  }
  MAF_TRACE("MirelConfig::GetTCPMaxBackOffTimer |  %d", m_sip.tcpMaxBackOff);
  return m_sip.tcpMaxBackOff;
}

uint32_t MirelConfig::GetSipRegistrationTimerVal(RZ_SIP_MIREL_ID id) const {
  id = normalUnlessEmergency(id);
  MAF_TRACE("MirelConfig::GetSipRegistrationTimerVal | for Mirel Config type %d", id);
  return m_registrationTimers[id];
}

void MirelConfig::SetSipRegistrationTimerVal(unsigned int value, RZ_SIP_MIREL_ID id) {
  id = normalUnlessEmergency(id);
  MAF_TRACE("MirelConfig::SetSipRegistrationTimerVal | for Mirel Config type %d", id);
  m_registrationTimers[id] = value;
}

void MirelConfig::ResetSipRegistrationTimerVal(RZ_SIP_MIREL_ID id) {
  const auto sip = readConfigGroup<KelSipGroup>();
  if (!sip) {
    MAF_SERIOUS("MirelConfig::ResetSipRegistrationTimerVal() FATAL error cannot recover");
    return;
  }
  id = normalUnlessEmergency(id);
  MAF_TRACE("MirelConfig::ResetSipRegistrationTimerVal | for Mirel Config type %d", id);
  m_registrationTimers[id] = registrationTimerOf(*sip, id);
}
