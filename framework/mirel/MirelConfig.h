#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Weak.h"
#include "framework/inc/maf/SingletonAccessor.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "platform/KelConfig.h"

// The library's one source of configuration.
//
// The configuration groups and the SIP timers are copied by Init. The shared registration records are not cached,
// because other components of the IMS stack change them: every getter fetches the record, and every setter fetches it
// and writes it back if the value changes. When a record cannot be read, getters answer null or 0, and setters log it
// and change nothing.
//
// A returned `char*` points into one working buffer and is valid only until the next call for either id: copy it at
// once. It may be passed straight to a setter, though.
class VESK_API MirelConfig : public RzSingletonBaseClass, public vesk::Watchable {
 public:
  // While one is alive, the getters read each record once, for the library's own work that reads several of its fields
  // in a row (building one message, for instance). No listener may be called meanwhile, since another component may
  // change the record there. A write of a record through `StoreRecord` makes the next getter read it again.
  class RecordReading {
   public:
    explicit RecordReading(MirelConfig* config);
    ~RecordReading();
    RecordReading(const RecordReading&) = delete;
    RecordReading& operator=(const RecordReading&) = delete;

   private:
    MirelConfig* m_config;
  };

  // Every write of a shared registration record by the library goes through here. True when the platform took it.
  static bool StoreRecord(const KelSharedRegConfig& record, RZ_SIP_MIREL_ID id);

  // Loads, or loads again, the groups and the timers. 0, or 1 when a group cannot be read.
  int Init();

  // The "KELConfig" group.
  uint16_t GetPTime() const { return m_media.ptime; }
  uint16_t GetInitialBufferTime() const { return m_media.initialBufferTime; }
  uint8_t GetMode() const { return m_media.mode; }
  uint16_t GetMSRPPacketSize() const { return m_media.msrpPacketSize; }

  // The "SIPConfig" group.
  uint16_t localSipPort() const { return m_sip.localPort; }
  uint32_t GetSubscriptionValue() const { return m_sip.subscriptionTimer; }
  uint16_t GetTCPThreshold() const { return m_sip.tcpThreshold; }
  int IsTCPDisabled() const;
  int GetCompactFormValue() const { return m_sip.compactForm != 0; }
  int GetSigcompStatus() const { return m_sip.sigComp == 1; }
  int GetIPSecIntegAlgoConfig() const;
  int GetIPSecEncryptionConfig() const;
  eRz_AuthScheme GetAuthScheme() const;
  // The scheme outlasts a later Init.
  void SetAuthScheme(eRz_AuthScheme scheme);
  KelInitialAuth GetInitialAuth() const;
  uint8_t GetKeepAliveEnableStatus() const { return m_sip.keepAlive; }
  uint8_t GetGRUUEnableStatus() const;
  uint8_t IsTransportSwitchEnabled() const;
  uint8_t GetRouteHeaderEnableStatus() const { return m_sip.routeHeader; }
  uint8_t GetGzipDecodingOutBufferMultiplier() const;

  // Timers, in milliseconds, held within the limits of the operation mode.
  uint32_t GetTimerT1(RZ_SIP_MIREL_ID id) const;
  uint32_t GetTimerT2(RZ_SIP_MIREL_ID id) const;
  uint32_t GetTimerT4(RZ_SIP_MIREL_ID id) const;
  // The three above as they give them, logs included, for a reader of all three: the operation mode is asked once.
  struct BaseTimers {
    uint32_t t1;
    uint32_t t2;
    uint32_t t4;
  };
  BaseTimers GetBaseTimers(RZ_SIP_MIREL_ID id) const;
  uint32_t GetTimerB(RZ_SIP_MIREL_ID id) const;
  uint32_t GetTimerF(RZ_SIP_MIREL_ID id) const;
  uint32_t GetTimerJ(RZ_SIP_MIREL_ID id) const;
  // 0 disables the timer.
  uint32_t GetTimer_Kalon() const;
  uint32_t GetNatRTOTimerValue() const;
  uint32_t GetTCPMaxBackOffTimer() const;
  uint32_t GetSipRegistrationTimerVal(RZ_SIP_MIREL_ID id) const;
  void SetSipRegistrationTimerVal(unsigned int value, RZ_SIP_MIREL_ID id);
  // Goes back to the value that the platform has now.
  void ResetSipRegistrationTimerVal(RZ_SIP_MIREL_ID id);

  // NV items and policy.
  // A KelOperationMode, or another operator's value.
  int GetIMSOperationMode() const;
  // The caller frees the text with `__free`. Null when there is none.
  char* GetUserAgentfromNV() const;
  // An RZ_DEVICE_TYPE.
  uint32_t GetRCSOnlyDeviceType() const;
  // The radio access technology to name in access-network queries. Nothing selects one, so it is always 0.
  uint32_t accessNetworkSelector() const { return 0; }

  // Texts of the registration record. A setter ignores null and cuts a text that is too long for its field.
  // Null, too, when the text is empty.
  char* GetAuthHeader(RZ_SIP_MIREL_ID id);
  void SetAuthHeader(const char* value, RZ_SIP_MIREL_ID id);
  char* GetNc(RZ_SIP_MIREL_ID id);
  void SetNc(const char* nonceCount, RZ_SIP_MIREL_ID id);
  char* GetServiceRoute(RZ_SIP_MIREL_ID id);
  void SetServiceRoute(const char* value, RZ_SIP_MIREL_ID id);
  char* GetAssociatedUri(RZ_SIP_MIREL_ID id);
  // A new value of the normal registration also goes to the "UTConfig" group.
  void SetAssociatedUri(const char* value, RZ_SIP_MIREL_ID id);
  char* GetSecurityVerify(RZ_SIP_MIREL_ID id);
  void SetSecurityVerify(const char* value, RZ_SIP_MIREL_ID id);
  char* GetServiceUri(RZ_SIP_MIREL_ID id);
  void SetServiceUri(const char* value, RZ_SIP_MIREL_ID id);
  void UpdateConfig(RzeSharedConfigParam field, const char* value, RZ_SIP_MIREL_ID id);

  // Identities. Setting null clears one.
  char* GetPublicUserId(RZ_SIP_MIREL_ID id);
  void SetPublicUserId(const char* value, RZ_SIP_MIREL_ID id);
  char* GetPrivateUserId(RZ_SIP_MIREL_ID id);
  void SetPrivateUserId(const char* value, RZ_SIP_MIREL_ID id);
  char* GetDomainName(RZ_SIP_MIREL_ID id);
  void SetDomainName(const char* value, RZ_SIP_MIREL_ID id);
  char* GetUserPassword(RZ_SIP_MIREL_ID id);
  void SetUserPassword(const char* value, RZ_SIP_MIREL_ID id);

  // Addresses. A setter refuses one that is too long for its field.
  char* GetSipOutBoundProxyIp(RZ_SIP_MIREL_ID id);
  void SetSipOutBoundProxyIp(const char* address, RZ_SIP_MIREL_ID id);
  uint16_t GetSipOutBoundProxyPort(RZ_SIP_MIREL_ID id);
  void SetSipOutBoundProxyPort(unsigned short port, RZ_SIP_MIREL_ID id);
  // `*address` is the caller's buffer of kKelAddressTextSize bytes.
  void GetPublicIPAddressAndPort(char** address, unsigned short* port, RZ_SIP_MIREL_ID id);
  void SetPublicIPAddressAndPort(const char* address, unsigned short port, RZ_SIP_MIREL_ID id);
  // Fills kKelAddressTextSize bytes with the stored address or, when there is none, with the profile's. 1 on success,
  // else 0.
  int GetLocalHostIPAddress(char* address, RZ_SIP_MIREL_ID id, RzDcmProfile* profile);
  void SetLocalHostIPAddress(const char* address, RZ_SIP_MIREL_ID id);
  // Takes the P-CSCF client port from the record, once both secure ports of the P-CSCF are known.
  void UpdateSharedConfigClientPorts(RZ_SIP_MIREL_ID id);
  uint16_t pcscfClientPort() const { return m_pcscfClientPort; }

  // GRUUs (RFC 5627). `*gruu` is the caller's buffer of kKelGruuSize bytes.
  void GetPubGruu(char** gruu, RZ_SIP_MIREL_ID id);
  // The first public GRUU stays until it is reset.
  void SetPubGruu(const char* gruu, RZ_SIP_MIREL_ID id);
  void GetTempGruu(char** gruu, RZ_SIP_MIREL_ID id);
  void SetTempGruu(const char* gruu, RZ_SIP_MIREL_ID id);
  void ResetPubAndTempGruu(RZ_SIP_MIREL_ID id);

  // Flags of the registration record.
  // 0 means not registered.
  int GetSipRegistrationStatus(RZ_SIP_MIREL_ID id);
  void SetSipRegistrationStatus(int status, RZ_SIP_MIREL_ID id);
  int IsUEBehindNAT(RZ_SIP_MIREL_ID id);
  void SetUEBehindNAT(int behindNat, RZ_SIP_MIREL_ID id);
  int GetIsKalonTimerEnabled(RZ_SIP_MIREL_ID id);
  void SetIsKalonTimerEnabled(int enabled, RZ_SIP_MIREL_ID id);

  // Wipes both registration records and sets their nonce counts to zero.
  void InitializeSharedConfig();
  int GetSharedConfigInitializeStatus() const { return m_sharedConfigInitialized; }

  // Whether an OPTIONS request was answered during a circuit-switched call; 1 when that is not known.
  int IsOptionRespondedInCSCall() const;
  void SetOptionRespondedInCSCall();
  void ResetOptionRespondedInCSCall();

  // Values that are kept here for other components.
  // 1, or 0 for null.
  int SetContactHeader(const char* contact);
  // Null until one is set; valid until the next is set.
  const char* GetContactHeader() const;
  void SetRegService(RZ_SIP_MIREL_ID id, void* service);
  void* GetRegService(RZ_SIP_MIREL_ID id) const;

 private:
  void loadTimers();
  const KelSipTimers& timersOf(RZ_SIP_MIREL_ID id) const;
  uint32_t timerT1In(RZ_SIP_MIREL_ID id, int mode) const;
  uint32_t timerT2In(RZ_SIP_MIREL_ID id, int mode) const;
  // Nothing when the platform holds no mode, which GetIMSOperationMode logs.
  std::optional<int> storedOperationMode() const;
  bool fetch(RZ_SIP_MIREL_ID id);
  template <size_t N>
  char* fetchText(KelText<N> KelSharedRegConfig::*field, RZ_SIP_MIREL_ID id, const char* operation);
  void fetchGruu(KelText<kKelGruuSize> KelSharedRegConfig::*field, char** gruu, RZ_SIP_MIREL_ID id,
                 const char* operation);

  KelSharedRegConfig m_record{};
  KelMediaGroup m_media{};
  KelSipGroup m_sip{};
  bool m_hasSipGroup = false;
  eRz_AuthScheme m_chosenAuthScheme = kAuthSchemeNone;
  std::array<KelSipTimers, kMirelIdCount> m_timers{};
  uint32_t m_timerB = 0;
  std::array<uint32_t, kMirelIdCount> m_registrationTimers{};
  std::array<void*, kMirelIdCount> m_registrationServices{};
  std::optional<std::string> m_contactHeader;
  uint16_t m_pcscfClientPort = 0;
  bool m_sharedConfigInitialized = false;
  // The id whose record `m_record` holds for the open readings, and the count of writes when it was read.
  int m_openReadings = 0;
  std::optional<RZ_SIP_MIREL_ID> m_heldId;
  std::uint64_t m_heldAfterWrites = 0;
  static inline std::atomic<std::uint64_t> s_recordWrites{0};
};

class MirelConfig_SO : public vesk::SingletonAccessor<MirelConfig, vesk::kMirelConfigSlot> {};
