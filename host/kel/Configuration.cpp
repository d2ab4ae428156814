#include "host/kel/Configuration.h"

#include <cstring>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "host/kel/Task.h"

namespace vesk::host {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

Configuration& config() { return Task::current().device().config; }

KelSharedRegConfig* registrationRecord(uint32_t registration) {
  if (registration >= kKelRegistrationCount) return nullptr;
  return registration == 0 ? &config().normal : &config().emergency;
}

template <class... Groups>
std::span<std::byte> findGroup(eRz_ims_Config_items id, Groups&... groups) {
  for (const auto& [groupId, bytes] : {std::pair<eRz_ims_Config_items, std::span<std::byte>>(
           Groups::kId, std::as_writable_bytes(std::span(&groups, 1)))...}) {
    if (groupId == id) return bytes;
  }
  return {};
}

// Empty for a group that the device does not have.
std::span<std::byte> groupBytes(eRz_ims_Config_items id) {
  Configuration& all = config();
  if (all.missingGroups.contains(id)) return {};
  return findGroup(id, all.sip, all.media, all.ut, all.policy, all.voice, all.sms, all.rcs, all.rcsCore,
                   all.rcsFeatureTags, all.wifiPreference);
}

bool copyGroup(eRz_ims_Config_items id, uint8_t* payload) {
  const auto bytes = groupBytes(id);
  if (bytes.empty()) return false;
  std::memset(payload, 0, kKelGroupPayloadSize);
  std::memcpy(payload, bytes.data(), bytes.size());
  if (id == kKelGroupSip && config().sip.localPort == 0) {
    std::memcpy(payload + offsetof(KelSipGroup, localPort), &Task::current().device().sipPort, sizeof(uint16_t));
  }
  return true;
}

// These belong to the process, as the policy handler does that registers here.
class ChangeListeners {
 public:
  static ChangeListeners& instance() {
    static ChangeListeners listeners;
    return listeners;
  }

  void add(KelConfigChangeCallback callback, void* context) {
    const std::lock_guard lock(m_mutex);
    m_listeners.emplace_back(callback, context);
  }

  bool remove(KelConfigChangeCallback callback) {
    const std::lock_guard lock(m_mutex);
    return std::erase_if(m_listeners, [callback](const auto& listener) { return listener.first == callback; }) > 0;
  }

  auto snapshot() {
    const std::lock_guard lock(m_mutex);
    return m_listeners;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<KelConfigChangeCallback, void*>> m_listeners;
};

}  // namespace

KelSharedRegConfig defaultRegistration() {
  KelSharedRegConfig record{};
  record.registrationStatus = 1;
  record.outboundProxy = "127.0.0.1";
  record.outboundProxyPort = 5070;
  record.nonceCount = "00000000";
  return record;
}

KelSipGroup defaultSipGroup() {
  KelSipGroup sip{};
  sip.timers = sip.emergencyTimers = {.t1 = 500, .t2 = 4000, .t4 = 5000, .f = 32000, .j = 32000};
  sip.timerB = 32000;
  sip.registrationTimer = sip.emergencyRegistrationTimer = sip.subscriptionTimer = 600000;
  sip.tcpThreshold = 1300;
  sip.authScheme = kAuthSchemeMd5;
  return sip;
}

void announceConfigChange(eRz_ims_Config_items group) {
  for (const auto& [callback, context] : ChangeListeners::instance().snapshot()) callback(group, context);
}

}  // namespace vesk::host

using namespace vesk::host;

bool rzKelGetSharedRegConfig(KelSharedRegConfig* record, uint32_t registration) {
  const KelSharedRegConfig* stored = registrationRecord(registration);
  if (!stored || !config().sharedRecordsReadable) return false;
  *record = *stored;
  if (record->localAddress.empty() && config().followsDeviceAddress)
    record->localAddress = Task::current().device().address;
  return true;
}

bool rzKelSetSharedRegConfig(const KelSharedRegConfig* record, uint32_t registration) {
  KelSharedRegConfig* stored = registrationRecord(registration);
  if (!stored || !config().sharedRecordsWritable) return false;
  // A record that is only written back keeps following the device's address.
  const bool follows = config().followsDeviceAddress && stored->localAddress.empty() &&
                       record->localAddress.view() == Task::current().device().address;
  *stored = *record;
  if (follows) stored->localAddress = "";
  return true;
}

bool rzKelGetSharedConfig(KelSharedConfig* record) {
  if (config().sharedRecordsReadable) *record = config().shared;
  return config().sharedRecordsReadable;
}

bool rzKelSetSharedConfig(const KelSharedConfig* record) {
  if (config().sharedRecordsWritable) config().shared = *record;
  return config().sharedRecordsWritable;
}

bool rzKelGetSystemConfigurationParams(KelSystemConfig* record) {
  *record = {config().identity, {}};
  return true;
}

bool rzDcmGetVopsIndicationFromDomainSelection(KelVopsIndication* vops) {
  *vops = {config().networkOffersVoiceOverLte ? KelVopsIndication::kSupported : 0, 0};
  return true;
}

bool rzKelRegNVChangeInd(KelConfigChangeCallback callback, void* context) {
  if (callback) ChangeListeners::instance().add(callback, context);
  return callback != nullptr;
}

bool rzKelDeRegNVChangeInd(KelConfigChangeCallback callback) { return ChangeListeners::instance().remove(callback); }

int rzkel_get_config_group_value(KelConfigGroupValue* value) {
  return copyGroup(value->group, value->payload) ? kDone : kFailed;
}

int rzkel_get_config_group_value_ptr(KelConfigGroupRequest* request) {
  auto payload = std::make_unique<uint8_t[]>(kKelGroupPayloadSize);
  if (!copyGroup(request->group, payload.get())) return kFailed;
  request->puIMSConfigPayload = payload.release();
  return kDone;
}

int rzkel_set_config_group_value_ptr(const KelConfigGroupRequest* request) {
  const auto bytes = groupBytes(request->group);
  if (bytes.empty() || !request->puIMSConfigPayload) return kFailed;
  std::memcpy(bytes.data(), request->puIMSConfigPayload, bytes.size());
  announceConfigChange(request->group);
  return kDone;
}

int rzkel_release_config_group_value_ptr(KelConfigGroupRequest* request) {
  delete[] static_cast<uint8_t*>(std::exchange(request->puIMSConfigPayload, nullptr));
  return kDone;
}

int rzKelIODeviceGetItem(const char* path, void* buffer, size_t size) {
  const Configuration& all = config();
  // The operation mode is asked for several times in each call, so its name is compared without measuring it first.
  if (std::strcmp(path, kKelNvOperationMode) == 0 && all.operationMode && size > 0) {
    *static_cast<signed char*>(buffer) = static_cast<signed char>(*all.operationMode);
  } else if (std::strcmp(path, kKelNvUserAgent) == 0 && all.userAgent) {
    all.userAgent->copy(static_cast<char*>(buffer), size);
  } else {
    return kFailed;
  }
  return kDone;
}
