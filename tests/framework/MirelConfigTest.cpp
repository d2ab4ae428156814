#include "base/BoundedCopy.h"
#include "base/Memory.h"
#include "base/Record.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/mirel/RzImsCommonData.h"
#include "policymanager/RZConfigurationHandler.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

class Configuration : public HostTest {
 protected:
  Configuration() {
    RZConfigurationHandler::Destroy();
    device.normal = device.emergency = {};
    device.followsDeviceAddress = false;
    task.start();
  }

  static MirelConfig& config() { return *MirelConfig_SO::Instance(); }
  std::string recordBytes(RZ_SIP_MIREL_ID id) const {
    return std::string(asText(bytesOf(id == kMirelNormal ? device.normal : device.emergency)));
  }

  host::Configuration& device = task.device().config;
  const std::string blank = std::string(sizeof(KelSharedRegConfig), '\0');
};

TEST_F(Configuration, TextsLandOnTheirBytesOfTheirRecord) {
  constexpr auto kNoSelector = static_cast<RzeSharedConfigParam>(10);
  const struct {
    void (MirelConfig::*set)(const char*, RZ_SIP_MIREL_ID);
    char* (MirelConfig::*get)(RZ_SIP_MIREL_ID);
    RzeSharedConfigParam selector;
    size_t offset, size;
  } fields[] = {
      {&MirelConfig::SetAuthHeader, &MirelConfig::GetAuthHeader, kSharedAuthHeader, 20, 400},
      {&MirelConfig::SetNc, &MirelConfig::GetNc, kSharedNonceCount, 420, 9},
      {&MirelConfig::SetServiceRoute, &MirelConfig::GetServiceRoute, kSharedServiceRoute, 489, 1000},
      {&MirelConfig::SetAssociatedUri, &MirelConfig::GetAssociatedUri, kSharedAssociatedUri, 1489, 1000},
      {&MirelConfig::SetSecurityVerify, &MirelConfig::GetSecurityVerify, kSharedSecurityVerify, 2489, 1500},
      {&MirelConfig::SetServiceUri, &MirelConfig::GetServiceUri, kSharedServiceUri, 3989, 400},
      {&MirelConfig::SetPublicUserId, &MirelConfig::GetPublicUserId, kSharedPublicUserId, 4440, 100},
      {&MirelConfig::SetPrivateUserId, &MirelConfig::GetPrivateUserId, kSharedPrivateUserId, 4540, 100},
      {&MirelConfig::SetDomainName, &MirelConfig::GetDomainName, kSharedDomainName, 4640, 100},
      {&MirelConfig::SetUserPassword, &MirelConfig::GetUserPassword, kSharedUserPassword, 4740, 60},
      {&MirelConfig::SetPubGruu, nullptr, kNoSelector, 4800, 100},
      {&MirelConfig::SetTempGruu, nullptr, kNoSelector, 4900, 100},
  };
  for (const auto& [set, get, selector, offset, size] : fields) {
    for (const auto& [id, otherId] : {std::pair{kMirelNormal, kMirelEmergency}, {kMirelEmergency, kMirelNormal}}) {
      SCOPED_TRACE(offset);
      device.normal = device.emergency = {};
      const std::string cut(size - 1, 'x');
      (config().*set)((cut + "too long").c_str(), id);
      EXPECT_EQ(recordBytes(id), std::string(blank).replace(offset, cut.size(), cut));
      EXPECT_EQ(recordBytes(otherId), blank);
      if (!get) continue;
      config().UpdateConfig(selector, "short", id);
      EXPECT_STREQ((config().*get)(id), "short");
    }
  }
}

TEST_F(Configuration, NumbersAndAddressesLandOnTheirBytes) {
  for (const auto id : {kMirelNormal, kMirelEmergency}) {
    config().SetSipRegistrationStatus('s', id);
    config().SetUEBehindNAT('n', id);
    config().SetSipOutBoundProxyPort(0x4241, id);
    config().SetIsKalonTimerEnabled('k', id);
    // The longest address that fits is taken, and the next longer one is refused.
    for (const size_t extra : {0, 1}) {
      config().SetSipOutBoundProxyIp(std::string(59 + extra, 'p' + extra).c_str(), id);
      config().SetPublicIPAddressAndPort(std::string(45 + extra, 'q' + extra).c_str(), 'P' + extra, id);
      config().SetLocalHostIPAddress(std::string(45 + extra, 'l' + extra).c_str(), id);
    }

    std::string expected = blank;
    const std::pair<size_t, std::string> fields[] = {{0, "s"},
                                                     {4, "n"},
                                                     {8, "AB"},
                                                     {18, "P"},
                                                     {429, std::string(59, 'p')},
                                                     {4389, std::string(45, 'q')},
                                                     {4436, "k"},
                                                     {5000, std::string(45, 'l')}};
    for (const auto& [offset, bytes] : fields) expected.replace(offset, bytes.size(), bytes);
    EXPECT_EQ(recordBytes(id), expected);
  }
}

TEST_F(Configuration, AFailedFetchChangesNothing) {
  config().SetUserPassword("secret", kMirelNormal);
  EXPECT_STREQ(config().GetUserPassword(kMirelNormal), "secret");
  config().SetServiceRoute("<sip:route>", kMirelIdCount);
  device.sharedRecordsReadable = false;
  config().SetServiceRoute("<sip:route>", kMirelEmergency);
  config().SetSipRegistrationStatus(1, kMirelEmergency);

  EXPECT_EQ(recordBytes(kMirelEmergency), blank);
  EXPECT_TRUE(device.normal.serviceRoute.empty());
  EXPECT_EQ(config().GetUserPassword(kMirelNormal), nullptr);
  EXPECT_EQ(config().IsOptionRespondedInCSCall(), 1);
  EXPECT_TRUE(log.contains("Failed to get Shared config"));
  EXPECT_FALSE(log.contains("secret"));
}

// Within one reading another component's change waits for the next operation; our own writes do not.
TEST_F(Configuration, AReadingHoldsTheRecordUntilItEndsOrTheLibraryWritesOne) {
  device.normal.serviceRoute = "<sip:first>";
  {
    const MirelConfig::RecordReading reading(&config());
    EXPECT_STREQ(config().GetServiceRoute(kMirelNormal), "<sip:first>");
    device.normal.serviceRoute = "<sip:second>";
    EXPECT_STREQ(config().GetServiceRoute(kMirelNormal), "<sip:first>");
    EXPECT_EQ(config().GetSipRegistrationStatus(kMirelEmergency), 0);
    device.emergency.registrationStatus = 1;
    EXPECT_STREQ(config().GetServiceRoute(kMirelNormal), "<sip:second>");

    config().SetSipRegistrationStatus(2, kMirelEmergency);
    EXPECT_EQ(config().GetSipRegistrationStatus(kMirelEmergency), 2);
    EXPECT_STREQ(config().GetServiceRoute(kMirelNormal), "<sip:second>");
  }
  device.normal.serviceRoute = "<sip:third>";
  EXPECT_STREQ(config().GetServiceRoute(kMirelNormal), "<sip:third>");
}

TEST_F(Configuration, FollowsTheRulesOfEachField) {
  auto& common = *RzImsCommonData_SO::Instance();
  common.RzImsSetAssociatedURI("<sip:sos@ims>", kMirelEmergency);
  EXPECT_TRUE(device.ut.associatedUri.empty());
  common.RzImsSetAssociatedURI(common.RzImsGetAssociatedURI(kMirelEmergency), kMirelNormal);
  common.RzImsSetAssociatedURI(nullptr, kMirelNormal);
  EXPECT_EQ(device.normal.associatedUri.view(), "<sip:sos@ims>");
  EXPECT_EQ(device.ut.associatedUri.view(), "<sip:sos@ims>");

  config().SetPublicUserId("sip:alice@ims", kMirelNormal);
  config().SetPublicUserId(nullptr, kMirelNormal);
  EXPECT_STREQ(config().GetPublicUserId(kMirelNormal), "");
  EXPECT_EQ(config().GetAuthHeader(kMirelNormal), nullptr);

  for (const char* gruu : {"first", "second"}) {
    config().SetPubGruu(gruu, kMirelNormal);
    config().SetTempGruu(gruu, kMirelNormal);
  }
  char text[kKelGruuSize];
  char* buffer = text;
  config().GetPubGruu(&buffer, kMirelNormal);
  EXPECT_STREQ(text, "first");
  config().GetTempGruu(&buffer, kMirelNormal);
  EXPECT_STREQ(text, "second");
  config().ResetPubAndTempGruu(kMirelNormal);
  EXPECT_TRUE(device.normal.publicGruu.empty() && device.normal.temporaryGruu.empty());

  EXPECT_EQ(config().GetLocalHostIPAddress(text, kMirelNormal, reinterpret_cast<RzDcmProfile*>(this)), 1);
  EXPECT_EQ(text, task.device().address);

  std::fill_n(device.normal.nonceCount.bytes, 9, 'f');
  EXPECT_STREQ(config().GetNc(kMirelNormal), "ffffffff");
  config().InitializeSharedConfig();
  EXPECT_EQ(recordBytes(kMirelNormal), std::string(blank).replace(420, 8, "00000000"));
}

TEST_F(Configuration, InitCopiesTheGroupsAndKeepsTheChosenScheme) {
  device.sip.authScheme = static_cast<eRz_AuthScheme>(6);
  device.sip.initialAuth = static_cast<KelInitialAuth>(3);
  device.sip.sigComp = 2;
  device.sip.kalonTimer = 45000;
  device.sip.natRetransmissionTimer = 100;
  device.sip.tcpMaxBackOff = 120001;
  device.sip.emergencyRegistrationTimer = 77;
  EXPECT_EQ(config().GetAuthScheme(), kAuthSchemeMd5);
  ASSERT_EQ(config().Init(), kMafOk);
  EXPECT_EQ(config().GetAuthScheme(), kAuthSchemeAkaV1);
  EXPECT_EQ(config().GetInitialAuth(), kInitialAuthNone);
  EXPECT_EQ(config().GetSigcompStatus(), 0);
  EXPECT_EQ(config().GetTimer_Kalon(), 30000u);
  EXPECT_EQ(config().GetNatRTOTimerValue(), 500u);
  EXPECT_EQ(config().GetTCPMaxBackOffTimer(), 0u);
  EXPECT_EQ(config().localSipPort(), task.device().sipPort);

  config().SetAuthScheme(kAuthSchemeToken);
  config().Init();
  EXPECT_EQ(config().GetAuthScheme(), kAuthSchemeToken);

  for (const auto id : {kMirelNormal, kMirelEmergency}) config().SetSipRegistrationTimerVal(5, id);
  config().ResetSipRegistrationTimerVal(kMirelEmergency);
  EXPECT_EQ(config().GetSipRegistrationTimerVal(kMirelNormal), 5u);
  EXPECT_EQ(config().GetSipRegistrationTimerVal(kMirelEmergency), 77u);

  device.missingGroups = {kKelGroupSip};
  EXPECT_EQ(config().Init(), kMafFailed);

  device.userAgent = std::string(2000, 'u');
  EXPECT_EQ(viewOf(Text(config().GetUserAgentfromNV()).get()).size(), kKelUserAgentSize);
  device.userAgent = "";
  EXPECT_EQ(config().GetUserAgentfromNV(), nullptr);
}

TEST_F(Configuration, TimersKeepToTheLimitsOfTheOperationMode) {
  using Values = std::array<uint32_t, 6>;  // T1, T2, T4, F, J, B
  constexpr Values kUnset{};
  constexpr Values kLow{200, 1, 4000, 1, 1, 1};
  constexpr Values kHigh{20000, 20001, 17001, 250000, 250000, 700000};
  const struct {
    std::optional<int> mode;
    Values configured, expected;
  } cases[] = {
      {3, {700, 5000, 6000, 31000, 4000, 44800}, {700, 5000, 6000, 31000, 4000, 44800}},
      {3, {500, 0, 0, 250000, 0, 32001}, {500, 16000, 17000, 32000, 32000, 32000}},
      {3, kLow, {500, 4000, 5000, 30000, 3000, 1}},
      {3, kHigh, {3000, 16000, 17000, 192000, 192000, 192000}},
      {std::nullopt, kUnset, {3000, 16000, 17000, 30000, 192000, 192000}},
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, kUnset, {3000, 16000, 17000, 30000, 192000, 192000}},
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, kLow, {1000, 8000, 5000, 4000, 3000, 1}},
      {RZ_CONFIG_IMS_OPRT_KALON_MODE, kHigh, {10000, 20000, 17000, 40000, 192000, 640000}},
      {RZ_CONFIG_IMS_OPRT_PRESA_MODE, kUnset, {3000, 16000, 17000, 30000, 192000, 4000}},
      {RZ_CONFIG_IMS_OPRT_PRESA_MODE, kHigh, {3000, 16000, 17000, 192000, 192000, 16000}},
  };
  for (const auto& [mode, configured, expected] : cases) {
    for (const auto id : {kMirelNormal, kMirelEmergency}) {
      const auto [t1, t2, t4, f, j, b] = configured;
      device.operationMode = mode;
      device.sip = host::defaultSipGroup();
      (id == kMirelNormal ? device.sip.timers : device.sip.emergencyTimers) = {t1, t2, t4, f, j};
      device.sip.timerB = b;
      MirelConfig& store = config();
      store.Init();
      EXPECT_EQ((Values{store.GetTimerT1(id), store.GetTimerT2(id), store.GetTimerT4(id), store.GetTimerF(id),
                        store.GetTimerJ(id), store.GetTimerB(id)}),
                expected);

      // The three read together are what their getters give, with the same lines logged in the same order.
      std::vector<std::string> lines;
      host::setLogSink([&lines](const host::LogEntry& entry) { lines.push_back(entry.text); });
      const std::array<uint32_t, 3> apart{store.GetTimerT1(id), store.GetTimerT2(id), store.GetTimerT4(id)};
      const std::vector<std::string> linesApart = std::exchange(lines, {});
      const MirelConfig::BaseTimers together = store.GetBaseTimers(id);
      host::setLogSink({});
      EXPECT_EQ((std::array<uint32_t, 3>{together.t1, together.t2, together.t4}), apart);
      EXPECT_EQ(lines, linesApart);
    }
  }
}

TEST_F(Configuration, ThePolicyChoosesTheSourceOfTheTimers) {
  device.rcsCore = {.t1 = 1500, .t2 = 9000, .t4 = 7000};
  const struct {
    uint16_t services;
    uint8_t provisioned, configured;
    uint32_t t1;
  } cases[] = {{0x9, 1, 2, 1500}, {0x8, 3, 0, 1500}, {0x9, 2, 1, 500}, {0x9, 0, 1, 500}, {0x1, 1, 2, 500}};
  for (const auto& [services, provisioned, configured, t1] : cases) {
    device.policy = {.parameterPriorities = {provisioned, 0, configured}, .deviceServices = services};
    host::announceConfigChange(kKelGroupPolicy);
    config().Init();
    EXPECT_EQ(config().GetTimerT1(kMirelNormal), t1);
  }
}

}  // namespace
}  // namespace vesk::test
