// The device's configuration: shared records, configuration groups and NV items.
//
// The records are shared with the other components of the IMS stack, so their layout is fixed. Each is declared here
// once, with its offsets asserted, and both sides of the platform interface use these declarations.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/KelApi.h"
#include "platform/KelNet.h"

static_assert(std::endian::native == std::endian::little, "the configuration records are little-endian");

// A text field of N bytes inside a record.
template <size_t N>
struct KelText {
  static constexpr size_t kMaxLength = N - 1;

  char bytes[N];

  // Stores the text, cut to kMaxLength, and clears the rest of the field.
  KelText& operator=(std::string_view text) {
    const size_t length = text.copy(bytes, kMaxLength);
    std::fill(bytes + length, bytes + N, '\0');
    return *this;
  }

  // Never reads past the field, even when the terminator is missing.
  std::string_view view() const {
    const std::string_view field(bytes, kMaxLength);
    return field.substr(0, field.find('\0'));
  }

  bool empty() const { return bytes[0] == '\0'; }
};

// Shared records

inline constexpr uint32_t kKelRegistrationCount = 2;
inline constexpr size_t kKelGruuSize = 100;

// What the IMS stack knows about one registration (0 the normal one, 1 the emergency one).
struct KelSharedRegConfig {
  uint32_t registrationStatus;  // 0 means not registered.
  uint32_t behindNat;
  uint16_t outboundProxyPort;
  uint16_t ueClientPort;
  uint16_t ueServerPort;
  uint16_t pcscfClientPort;
  uint16_t pcscfServerPort;
  uint16_t publicPort;
  KelText<400> authHeader;
  KelText<9> nonceCount;
  KelText<60> outboundProxy;
  KelText<1000> serviceRoute;
  KelText<1000> associatedUri;
  KelText<1500> securityVerify;
  KelText<400> serviceUri;
  KelText<kKelAddressTextSize> publicAddress;
  uint32_t kalonTimerEnabled;
  KelText<100> publicUserId;
  KelText<100> privateUserId;
  KelText<100> homeDomain;
  KelText<60> password;
  KelText<kKelGruuSize> publicGruu;
  KelText<kKelGruuSize> temporaryGruu;
  KelText<kKelAddressTextSize> localAddress;
  uint16_t oldSaUeClientPort;  // Of the security association that is being replaced.
  uint16_t oldSaPcscfClientPort;
};
static_assert(sizeof(KelSharedRegConfig) == 5052);
static_assert(offsetof(KelSharedRegConfig, authHeader) == 20);
static_assert(offsetof(KelSharedRegConfig, associatedUri) == 1489);
static_assert(offsetof(KelSharedRegConfig, kalonTimerEnabled) == 4436);
static_assert(offsetof(KelSharedRegConfig, oldSaUeClientPort) == 5046);

// The record that all registrations share.
struct KelSharedConfig {
  uint8_t reserved0[280];
  uint8_t optionsAnsweredInCsCall;
  uint8_t reserved281[3];
};
static_assert(sizeof(KelSharedConfig) == 284);

// An application's identity.
struct RzStructAppConfigParams {
  KelText<100> publicUserId;
  KelText<100> privateUserId;
  KelText<60> displayName;
  KelText<60> password;
  KelText<100> homeDomain;
  KelText<100> registrar;
  uint8_t passwordLength;  // The number of bytes of a binary password; 0 when the password is a text.
  KelText<100> userName;
  KelText<60> realm;
};
static_assert(sizeof(RzStructAppConfigParams) == 681);

struct KelSystemConfig {
  RzStructAppConfigParams identity;
  uint8_t reserved681[40];
};
static_assert(sizeof(KelSystemConfig) == 721);

// Configuration groups

enum eRz_ims_Config_items : uint32_t {
  kKelGroupVoice = 2,
  kKelGroupSip = 3,
  kKelGroupMedia = 5,
  kKelGroupSms = 8,
  kKelGroupRcs = 11,
  kKelGroupWifiPreference = 12,
  kKelGroupUt = 14,
  kKelGroupRcsFeatureTags = 15,
  kKelGroupRcsCore = 16,
  kKelGroupPolicy = 25,
};

// Every group's payload has this size; the structures below describe how it begins.
inline constexpr size_t kKelGroupPayloadSize = 1040;

enum eRz_AuthScheme : int32_t {
  kAuthSchemeNone = 0,
  kAuthSchemeMd5 = 1,
  kAuthSchemeToken = 2,
  kAuthSchemeAkaV1 = 3,
  kAuthSchemeCave = 4,
  kAuthSchemeAkaV2 = 5,
};

// The header in which a first request carries credentials.
enum KelInitialAuth : int32_t {
  kInitialAuthNone = 0,
  kInitialAuthAuthorization = 1,
  kInitialAuthProxyAuthorization = 2,
};

// SIP timers (RFC 3261, table 4), in milliseconds. 0 leaves a value to the library.
struct KelSipTimers {
  uint32_t t1;
  uint32_t t2;
  uint32_t t4;
  uint32_t f;
  uint32_t j;
};

// "SIPConfig". Times are in milliseconds.
struct KelSipGroup {
  static constexpr auto kId = kKelGroupSip;

  uint8_t reserved0[2];
  uint16_t localPort;
  uint32_t registrationTimer;
  uint32_t subscriptionTimer;
  KelSipTimers timers;
  uint16_t tcpThreshold;  // Larger messages go over TCP; 0 disables TCP.
  uint8_t compactForm;
  uint8_t sigComp;
  uint8_t reserved36;
  uint8_t ipsecIntegrityAlgorithms;
  uint8_t ipsecEncryptionAlgorithms;
  uint8_t reserved39;
  eRz_AuthScheme authScheme;
  KelInitialAuth initialAuth;
  uint8_t reserved48[512];
  uint8_t keepAlive;
  uint8_t reserved561[3];
  uint32_t natRetransmissionTimer;
  uint32_t kalonTimer;
  uint32_t emergencyRegistrationTimer;
  KelSipTimers emergencyTimers;
  uint8_t reserved596[4];
  uint32_t timerB;
  uint8_t gruu;
  uint8_t transportSwitch;
  uint8_t reserved606[2];
  uint32_t tcpMaxBackOff;
  uint8_t routeHeader;
  uint8_t gzipBufferMultiplier;
  uint8_t reserved614[2];
  uint32_t extraValues[2];  // Handed on by the policy handler; the library does not interpret them.
};
static_assert(offsetof(KelSipGroup, tcpThreshold) == 32);
static_assert(offsetof(KelSipGroup, authScheme) == 40);
static_assert(offsetof(KelSipGroup, keepAlive) == 560);
static_assert(offsetof(KelSipGroup, emergencyTimers) == 576);
static_assert(offsetof(KelSipGroup, timerB) == 600);
static_assert(offsetof(KelSipGroup, extraValues) == 616);

// "KELConfig".
struct KelMediaGroup {
  static constexpr auto kId = kKelGroupMedia;

  uint16_t ptime;
  uint16_t initialBufferTime;
  uint8_t mode;
  uint16_t msrpPacketSize;
};
static_assert(offsetof(KelMediaGroup, msrpPacketSize) == 6);

// "UTConfig".
struct KelUtGroup {
  static constexpr auto kId = kKelGroupUt;

  uint8_t reserved0[321];
  KelText<256> associatedUri;
};

struct KelVoiceGroup {
  static constexpr auto kId = kKelGroupVoice;

  uint8_t reserved0[3];
  KelText<kKelGroupPayloadSize - 3> serviceId;  // The IMS communication service identifier of voice calls.
};

struct KelSmsGroup {
  static constexpr auto kId = kKelGroupSms;

  uint8_t reserved0[129];
  KelText<kKelGroupPayloadSize - 129> featureTag;
};

struct KelRcsGroup {
  static constexpr auto kId = kKelGroupRcs;

  uint8_t reserved0[34];
  uint8_t apnSwitch;  // Chooses between the two APN types that RCS may use.
};

// The library only asks whether this group exists.
struct KelWifiPreferenceGroup {
  static constexpr auto kId = kKelGroupWifiPreference;

  uint8_t reserved0;
};

// The feature tags of the RCS services, by service number.
struct KelRcsFeatureTagGroup {
  static constexpr auto kId = kKelGroupRcsFeatureTags;

  uint8_t reserved0[202];
  KelText<128> service3;
  KelText<128> service11;
  KelText<128> service9;
  KelText<128> service5;
  KelText<128> service4;
};
static_assert(offsetof(KelRcsFeatureTagGroup, service4) == 714);

// The SIP timers that RCS auto-configuration has provisioned, in milliseconds.
struct KelRcsCoreGroup {
  static constexpr auto kId = kKelGroupRcsCore;

  uint16_t reserved0;
  uint16_t t1;
  uint16_t t2;
  uint16_t t4;
};

// The connectivity policy. RATs appear as configuration codes 1 to 10; a service mask has bit s for service s.
struct KelPolicyGroup {
  static constexpr auto kId = kKelGroupPolicy;
  static constexpr size_t kEntryCount = 10;

  struct Apn {
    uint16_t ratCodes;  // Bit c - 1 for code c.
    uint8_t nameIndex : 4;
    uint8_t type : 4;
    uint8_t reserved3;
    uint16_t services;
    uint8_t : 3;
    uint8_t attributeA : 3;
    uint8_t attributeB : 2;
    uint8_t : 4;
    uint8_t ipFallback : 1;
    uint8_t ipAddressType : 3;
  };

  // A RAT, the APN types to try on it in order, and the services that it allows.
  struct RatPriority {
    uint16_t fourthApnType : 3;
    uint16_t thirdApnType : 3;
    uint16_t secondApnType : 3;
    uint16_t firstApnType : 3;
    uint16_t ratCode : 4;
    uint16_t services;
  };

  uint16_t reserved0;
  Apn apns[kEntryCount];
  RatPriority ratPriorities[kEntryCount];  // The preferred RAT comes first.
  uint16_t wlanServices;
  uint8_t featureTagsEnabled;
  uint8_t parameterPriorities[4];
  uint16_t deviceServices;
  KelText<50> apnNames[3];  // For name indices 1 to 3.
};
static_assert(offsetof(KelPolicyGroup, ratPriorities) == 82);
static_assert(offsetof(KelPolicyGroup, wlanServices) == 122);
static_assert(offsetof(KelPolicyGroup, apnNames) == 132);

// A group together with room for its payload.
struct KelConfigGroupValue {
  eRz_ims_Config_items group;
  uint8_t payload[kKelGroupPayloadSize];
};

// A group whose payload the platform lends.
struct KelConfigGroupRequest {
  eRz_ims_Config_items group;
  void* puIMSConfigPayload;
};

using KelConfigChangeCallback = void (*)(eRz_ims_Config_items group, void* context);

// NV items

// One signed byte, a KelOperationMode.
inline constexpr char kKelNvOperationMode[] = "/nv/item_files/ims/ims_operation_mode";
// A text of up to kKelUserAgentSize bytes.
inline constexpr char kKelNvUserAgent[] = "/nv/item_files/ims/ims_user_agent";
inline constexpr size_t kKelUserAgentSize = 1024;

// The operator whose rules apply. The library has no special rules for values that are not listed.
enum KelOperationMode : int {
  kOperationModeUnknown = -1,
  RZ_CONFIG_IMS_OPRT_KALON_MODE = 0,
  RZ_CONFIG_IMS_OPRT_GENERAL_MODE = 3,
  RZ_CONFIG_IMS_OPRT_TEVRA_MODE = 4,
  RZ_CONFIG_IMS_OPRT_SOREL_MODE = 5,
  RZ_CONFIG_IMS_OPRT_MODE_6 = 6,
  RZ_CONFIG_IMS_OPRT_PRESA_MODE = 7,
  RZ_CONFIG_IMS_OPRT_DOVRA_MODE = 9,
  RZ_CONFIG_IMS_OPRT_NARIN_MODE = 10,
};

// Whether the LTE network offers voice over packet-switched service.
struct KelVopsIndication {
  static constexpr uint32_t kSupported = 1;

  uint32_t indication;
  uint32_t reserved4;
};

// These answer true on success.
KEL_API bool rzKelGetSharedRegConfig(KelSharedRegConfig* record, uint32_t registration);
KEL_API bool rzKelSetSharedRegConfig(const KelSharedRegConfig* record, uint32_t registration);
KEL_API bool rzKelGetSharedConfig(KelSharedConfig* record);
KEL_API bool rzKelSetSharedConfig(const KelSharedConfig* record);
KEL_API bool rzKelGetSystemConfigurationParams(KelSystemConfig* record);
KEL_API bool rzDcmGetVopsIndicationFromDomainSelection(KelVopsIndication* vops);
// Calls back, on the task that made the change, whenever a group has changed.
KEL_API bool rzKelRegNVChangeInd(KelConfigChangeCallback callback, void* context);
KEL_API bool rzKelDeRegNVChangeInd(KelConfigChangeCallback callback);

// These answer 0 on success.
KEL_API int rzkel_get_config_group_value(KelConfigGroupValue* value);
// Lends a copy of the group's payload, which the caller may change and store, and must release.
KEL_API int rzkel_get_config_group_value_ptr(KelConfigGroupRequest* request);
KEL_API int rzkel_set_config_group_value_ptr(const KelConfigGroupRequest* request);
KEL_API int rzkel_release_config_group_value_ptr(KelConfigGroupRequest* request);
// Reads at most `size` bytes of an NV item; a text is not terminated.
KEL_API int rzKelIODeviceGetItem(const char* path, void* buffer, size_t size);
