// The configuration groups, the NV items, and the values that the store keeps itself.

#include "framework/mirel/MirelConfig.h"

#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "base/Memory.h"
#include "policymanager/RZConfigurationHandler.h"

using namespace vesk;

namespace {

// The algorithms are bit sets.
constexpr uint8_t kAllIntegrityAlgorithms = 3;
// Three bits, against two for integrity: a value up to the constant is a possible set, and a
// larger one has an unknown bit.
constexpr uint8_t kAllEncryptionAlgorithms = 7;

constexpr uint8_t kDefaultGzipBufferMultiplier = 60;

// False when the record cannot be read.
bool storeOptionsFlag(uint8_t answered) {
  KelSharedConfig record;
  if (!rzKelGetSharedConfig(&record)) return false;
  // The exchange puts the new flag into the copy and yields the old one, so the record is written
  // only on a change: 0 to 1 writes, 1 to 1 does not.
  if (std::exchange(record.optionsAnsweredInCsCall, answered) != answered && !rzKelSetSharedConfig(&record)) {
    MAF_SERIOUS("Failed to Set Shared config");
  }
  // A failed write also ends here, already logged; false is kept for the failed read, which the
  // callers log.
  return true;
}

}  // namespace

// Each group replaces its member only after a successful read, so a failed reload keeps the former
// values. If the second read fails, the media group is already the new one, while the SIP group
// and the timers are still the old ones.
int MirelConfig::Init() {
  const auto media = readConfigGroup<KelMediaGroup>();
  if (!media) {
    MAF_SERIOUS("MirelConfig::Init()| FATAL error cannot recover: Unable to get KELConfig");
    return kMafFailed;
  }
  m_media = *media;

  const auto sip = readConfigGroup<KelSipGroup>();
  if (!sip) {
    MAF_SERIOUS("MirelConfig::Init()| FATAL error cannot recover: Unable to get SIPConfig");
    return kMafFailed;
  }
  m_sip = *sip;
  m_hasSipGroup = true;
  // The group just read has overwritten a scheme that was set earlier, so it is put back. This
  // must follow m_hasSipGroup, without which SetAuthScheme does nothing.
  if (m_chosenAuthScheme != kAuthSchemeNone) SetAuthScheme(m_chosenAuthScheme);

  loadTimers();
  return kMafOk;
}

int MirelConfig::IsTCPDisabled() const {
  // Until the SIP group has been read, a threshold of 0 says nothing about TCP, so the answer is
  // then 0.
  if (!m_hasSipGroup || m_sip.tcpThreshold != 0) return 0;
  MAF_TRACE("MirelConfig::IsTCPDisabled TCP Threshold is Zero");
  return 1;
}

int MirelConfig::GetIPSecIntegAlgoConfig() const {
  // A set with an unknown bit is dropped whole, not masked: 3 gives 3, but 5 gives 0 and not 1.
  return m_sip.ipsecIntegrityAlgorithms <= kAllIntegrityAlgorithms ? m_sip.ipsecIntegrityAlgorithms : 0;
}

int MirelConfig::GetIPSecEncryptionConfig() const {
  return m_sip.ipsecEncryptionAlgorithms <= kAllEncryptionAlgorithms ? m_sip.ipsecEncryptionAlgorithms : 0;
}

eRz_AuthScheme MirelConfig::GetAuthScheme() const {
  // A stored number beyond the last known scheme falls back to AKA version 1.
  return m_sip.authScheme <= kAuthSchemeAkaV2 ? m_sip.authScheme : kAuthSchemeAkaV1;
}

void MirelConfig::SetAuthScheme(eRz_AuthScheme scheme) {
  // The second copy is what Init puts back after a reload. Setting kAuthSchemeNone therefore lasts
  // only until the next Init, which then keeps the scheme of the group.
  if (m_hasSipGroup) m_sip.authScheme = m_chosenAuthScheme = scheme;
}

KelInitialAuth MirelConfig::GetInitialAuth() const {
  return m_sip.initialAuth <= kInitialAuthProxyAuthorization ? m_sip.initialAuth : kInitialAuthNone;
}

uint8_t MirelConfig::GetGRUUEnableStatus() const {
  MAF_TRACE("MirelConfig::GetGRUUEnableStatus | IsEnabled %d", m_sip.gruu);
  return m_sip.gruu;
}

uint8_t MirelConfig::IsTransportSwitchEnabled() const {
  MAF_TRACE("MirelConfig::IsTransportSwitchEnabled |  %d", m_sip.transportSwitch);
  return m_sip.transportSwitch;
}

uint8_t MirelConfig::GetGzipDecodingOutBufferMultiplier() const {
  if (m_sip.gzipBufferMultiplier == 0) {
    MAF_TRACE("MirelConfig::GetGzipDecodingOutBufferMultiplier | out of limits 0 to 255 - return default value of %d",
              kDefaultGzipBufferMultiplier);
    return kDefaultGzipBufferMultiplier;
  }
  MAF_TRACE("MirelConfig::GetGzipDecodingOutBufferMultiplier | value is %d", m_sip.gzipBufferMultiplier);
  return m_sip.gzipBufferMultiplier;
}

std::optional<int> MirelConfig::storedOperationMode() const {
  signed char mode = kOperationModeUnknown;
  // One signed byte is read and widened with its sign. A failed read gives nullopt, so a caller
  // can tell it from a stored mode that equals kOperationModeUnknown.
  if (rzKelIODeviceGetItem(kKelNvOperationMode, &mode, sizeof mode) == 0) return mode;
  return std::nullopt;
}

int MirelConfig::GetIMSOperationMode() const {
  if (const std::optional<int> mode = storedOperationMode()) return *mode;
  MAF_TRACE("IMS operation mode not defined: %d", kOperationModeUnknown);
  return kOperationModeUnknown;
}

char* MirelConfig::GetUserAgentfromNV() const {
  Text userAgent = makeBlock<char>(MemoryCategory::kFramework, kKelUserAgentSize + 1);
  if (!userAgent) {
    MAF_SERIOUS("MirelConfig::GetUserAgentfromNV | Failure in malloc");
    return nullptr;
  }
  // An empty text counts as none. On both failures `userAgent` still owns the block and frees it
  // on return.
  if (rzKelIODeviceGetItem(kKelNvUserAgent, userAgent.get(), kKelUserAgentSize) != 0 || !userAgent[0]) return nullptr;
  MAF_TRACE("MirelConfig::GetUserAgentfromNV | user agent: %s", userAgent.get());
  return userAgent.release();
}

uint32_t MirelConfig::GetRCSOnlyDeviceType() const {
  // This value stands when there is no configuration handler to ask.
  RZ_DEVICE_TYPE type = kDeviceWithoutServices;
  if (const auto* policy = RZConfigurationHandler::GetInstance())
    policy->rzGetConfiguration(kPolicyDeviceType, nullptr, &type);
  return type;
}

int MirelConfig::IsOptionRespondedInCSCall() const {
  KelSharedConfig record;
  if (rzKelGetSharedConfig(&record)) return record.optionsAnsweredInCsCall;
  MAF_ERROR("MirelConfig::IsOptionRespondedInCSCall: Mirel Config fails and returning true");
  return 1;
}

void MirelConfig::SetOptionRespondedInCSCall() {
  if (!storeOptionsFlag(1)) MAF_ERROR("MirelConfig::SetOptionRespondedInCSCall: Get Shared Config failed");
}

void MirelConfig::ResetOptionRespondedInCSCall() {
  if (!storeOptionsFlag(0)) MAF_ERROR("MirelConfig::ResetOptionRespondedInCSCall: Get Shared Config failed");
}

int MirelConfig::SetContactHeader(const char* contact) {
  MAF_ERROR("MirelConfig::setContactHeader");
  if (!contact) {
    MAF_ERROR("MirelConfig::setContactHeader invalid param");
    return 0;
  }
  // The text is copied, so the caller keeps its buffer. An empty text counts as set:
  // GetContactHeader then gives "" and not null.
  m_contactHeader = contact;
  MAF_TRACE("MirelConfig::setContactHeader %s", *m_contactHeader);
  return 1;
}

const char* MirelConfig::GetContactHeader() const {
  MAF_ERROR("MirelConfig::getContactHeader");
  return m_contactHeader ? m_contactHeader->c_str() : nullptr;
}

void MirelConfig::SetRegService(RZ_SIP_MIREL_ID id, void* service) {
  if (id < kMirelIdCount) {
    m_registrationServices[id] = service;
  } else {
    MAF_ERROR("MirelConfig::SetRegService Invalid Index = %d", id);
  }
}

void* MirelConfig::GetRegService(RZ_SIP_MIREL_ID id) const {
  // Null comes back for a valid id without a service as well; only the invalid id is logged.
  if (id < kMirelIdCount) return m_registrationServices[id];
  MAF_ERROR("MirelConfig::GetRegService Invalid Index = %d", id);
  return nullptr;
}
