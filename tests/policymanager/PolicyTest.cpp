/*
 * Checks the answers of RZConfigurationHandler against a policy image built word by word. The
 * fixture puts the image into the test device's configuration and recreates the singleton for each
 * test, and ask() passes it one request with an output of the matching type. Tests then alter the
 * configuration, announce the changed group where needed, and compare the next answers. services()
 * and expectDecisions() reduce those answers to a mask, or to a result with a chosen RAT.
 */
#include "base/Memory.h"
#include "base/Record.h"
#include "policymanager/RZConfigurationHandler.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;

// Put into an output before a request, so that an output left alone can be told from an answer of
// kRatNone.
constexpr auto kUntouched = static_cast<eDCM_RAT>(99);
constexpr eDCM_RAT_MASK kLte = 1 << kRatLte, kWlan = 1 << kRatWlan, kIwlan = 1 << kRatIwlan,
                        kUnlisted = 1 << kRatCellular2;

// Service 0 runs on both LTE and WLAN, 1 on LTE only, 2 on WLAN only, and 3 on neither. The image is written as the
// device stores it, so that it checks the declared layout too.
KelPolicyGroup policyImage() {
  std::array<uint8_t, sizeof(KelPolicyGroup)> image{};
  // Pairs of a byte offset and the 16-bit word stored there. The name at 182 has 'i' in the low
  // byte and 'm' in the high byte, so it reads "ims" only when words are stored low byte first.
  const std::pair<size_t, uint16_t> words[] = {
      {2, 0x0010},   {4, 0x0012},  {6, 0x0007},   {8, 0x50A8},  // APN type 1, name 2, on LTE
      {10, 0x0300},  {12, 0x0010}, {14, 0x0004},                // APN type 1 on IWLAN and on LTE without voice
      {82, 0x529C},  {84, 0x0003},                              // LTE is preferred, with APN types 1, 2, 3, 4
      {86, 0x1002},                                             // RAT 1
      {122, 0x0005}, {124, 1},     {130, 0x0005}, {182, 'i' | 'm' << 8}, {184, 's'},
  };
  for (const auto& [offset, word] : words) writeField(image, offset, word);
  return readField<KelPolicyGroup>(image).value_or(KelPolicyGroup{});
}

class Policy : public HostTest {
 protected:
  // The old instance goes first and the new one comes only once the image is in place, so that no
  // service status passes from one test to the next.
  Policy() {
    RZConfigurationHandler::Destroy();
    device.policy = policyImage();
    RZConfigurationHandler::GetInstance();
  }
  ~Policy() override { RZConfigurationHandler::Destroy(); }

  // The handler gets bare pointers, so only the caller matches the input and output types to the
  // request.
  template <class Output>
  static int ask(rzRequestId request, const void* input, Output& output) {
    return RZConfigurationHandler::GetInstance()->rzGetConfiguration(request, input, &output);
  }

  // As a mask; -1 when the request is not answered.
  template <class Input>
  static int services(rzRequestId request, Input input) {
    rzAllowedServices answer{};
    if (!ask(request, &input, answer)) return -1;
    int mask = 0;
    // Each flag has to be 0 or 1 to stay within its own bit: services 0 and 2 allowed give 1 | 4 =
    // 0x5.
    for (uint32_t service = 0; service < kImsServiceCount; ++service) mask |= answer.allowed[service] << service;
    return mask;
  }

  // The result and the RAT are compared separately, because a request may return 1 and still leave
  // its output alone; rat is then kUntouched.
  struct Decision {
    rzQueryOffLoadInfo query;
    int result;
    eDCM_RAT rat;
  };

  static void expectDecisions(rzRequestId request, std::initializer_list<Decision> decisions) {
    for (const auto& [query, result, rat] : decisions) {
      SCOPED_TRACE(testing::Message() << query.currentRat << ' ' << query.availableRats << ' ' << query.service);
      eDCM_RAT chosen = kUntouched;
      EXPECT_EQ(ask(request, &query, chosen), result);
      EXPECT_EQ(chosen, rat);
    }
  }

  // The announcement follows the write, so that whoever reads the group on hearing of it finds the
  // new word.
  void setDeviceServices(uint16_t word) {
    device.policy.deviceServices = word;
    host::announceConfigChange(kKelGroupPolicy);
  }

  host::Configuration& device = task.device().config;
};

TEST_F(Policy, AnswersNothingWithoutPointersOrAnImage) {
  for (uint32_t id = 0; id <= 16; ++id) {
    EXPECT_EQ(RZConfigurationHandler::GetInstance()->rzGetConfiguration(static_cast<rzRequestId>(id), nullptr, nullptr),
              0);
    EXPECT_EQ(RZConfigurationHandler::GetInstance()->rzSetConfiguration(static_cast<rzRequestId>(id), nullptr), 0);
  }
  // The instance is dropped before the group goes missing, so the handler that answers below is
  // created without a policy to read.
  RZConfigurationHandler::Destroy();
  device.missingGroups = {kKelGroupPolicy};
  for (const eDCM_RAT rat : {kRatNone, kRatLte, kUntouched}) {
    rzAPNPriority priority{};
    EXPECT_EQ(ask(kPolicyApnPriority, &rat, priority), 0);
    EXPECT_EQ(services(kPolicyAllowedServices, rzAPNRAT{rat, 0}), -1);
  }
}

TEST_F(Policy, TheDeviceTypeShapesTheApnOrder) {
  // A second value of 0 stands for a list with a single APN type. For 0x0001 the order stored for
  // LTE comes back whole, as 1, 2, 3, 4, 0, 0; for 0x0008 on the same RAT only type 4 is left.
  // Both bits together, 0x0009, leave only type 1, and adding the top bit, 0x8009, brings the full
  // list back.
  const struct {
    uint16_t services;
    RZ_DEVICE_TYPE type;
    eDCM_RAT rat;
    uint32_t first, second;
  } cases[] = {{0x0006, kDeviceWithoutServices, kRatLte, 1, 2}, {0x0001, kDeviceVoiceOnly, kRatLte, 1, 2},
               {0x8009, kDeviceOther, kRatLte, 1, 2},           {0x0008, kDeviceRcsOnly, kRatLte, 4, 0},
               {0x0009, kDeviceVoiceAndRcs, kRatLte, 1, 0},     {0x4001, kDeviceVoiceAndRcs, kRatCellular1, 4, 0}};
  for (const auto& [word, type, rat, first, second] : cases) {
    setDeviceServices(word);
    RZ_DEVICE_TYPE answer{};
    rzAPNPriority priority{};
    ask(kPolicyDeviceType, nullptr, answer);
    EXPECT_EQ(answer, type);
    EXPECT_EQ(ask(kPolicyApnPriority, &rat, priority), 1);
    EXPECT_THAT(priority.apnTypes, ElementsAre(first, second, second ? 3 : 0, second ? 4 : 0, 0, 0));
  }
}

TEST_F(Policy, ApnsFollowVoiceSupportAndChangesOfThePolicy) {
  const rzAPNRAT imsOnLte{kRatLte, 1};
  rzAPNAttr apn{};
  ASSERT_EQ(ask(kPolicyApnParameters, &imsOnLte, apn), 1);
  EXPECT_EQ(apn.name.view(), "ims");
  EXPECT_THAT(apn, testing::FieldsAre(2u, 1u, testing::_, 5u, 2u));

  // Set without an announcement, and still expected to count at the next request. LTE then falls
  // to the image's second APN, the one for LTE without voice, and the mask loses service 0: 0x5
  // becomes 0x4.
  device.networkOffersVoiceOverLte = false;
  EXPECT_EQ(services(kPolicyAllowedServices, imsOnLte), 0x4);

  // This is that second APN, which also serves IWLAN. Without its RAT codes neither request finds
  // an APN, because voice over LTE is still off and the first entry does not apply.
  device.policy.apns[1].ratCodes = 0;
  host::announceConfigChange(kKelGroupPolicy);
  EXPECT_EQ(services(kPolicyAllowedServices, rzAPNRAT{kRatIwlan, 1}), -1);
  EXPECT_EQ(ask(kPolicyApnParameters, &imsOnLte, apn), 0);
}

TEST_F(Policy, ServicesAreFilteredByTheDeviceAndByTheirStatus) {
  EXPECT_EQ(services(kPolicyAllowedServices, rzAPNRAT{kRatLte, 1}), 0x5);
  // Of the three updates only the one that adds LTE gives 1. The WLAN-only mask gives 0, and so
  // does repeating an update that is already in force.
  rzUpdateServiceStatus barVoice{.rats = kWlan, .update = {1}};
  auto& handler = *RZConfigurationHandler::GetInstance();
  EXPECT_EQ(handler.rzSetConfiguration(kPolicySetServiceStatus, &barVoice), 0);
  barVoice.rats |= kLte;
  EXPECT_EQ(handler.rzSetConfiguration(kPolicySetServiceStatus, &barVoice), 1);
  EXPECT_EQ(handler.rzSetConfiguration(kPolicySetServiceStatus, &barVoice), 0);
  EXPECT_EQ(services(kPolicyAllowedServices, rzAPNRAT{kRatLte, 1}), 0x4);
  // The update named WLAN too, yet this list keeps service 0; only the LTE answer above lost it.
  EXPECT_EQ(services(kPolicyWlanServices, kRatWlan), 0x5);
  EXPECT_EQ(services(kPolicyWlanServices, kRatIwlan), -1);

  for (const eDCM_RAT rat : {kRatLte, kRatCellular1}) {
    rzServicePriority priority{};
    EXPECT_EQ(ask(kPolicyServicePriority, &rat, priority), 1);
    // Service 1 runs on LTE only and service 2 on WLAN only, so with flags of 0 or 1 the sum is 2
    // just when both sides are filled in. For kRatCellular1 the request is still answered, with
    // both flags 0.
    EXPECT_EQ(priority.cellular.allowed[1] + priority.wlan.allowed[2], rat == kRatLte ? 2u : 0u);
  }
}

TEST_F(Policy, DecidesAboutOffloading) {
  // Each row gives the current RAT, the mask of available RATs and the service, then the result
  // and the choice. On LTE with WLAN in reach, service 2 moves to WLAN because it runs only there,
  // service 0 stays on the preferred LTE, and service 3 stays although it runs on neither. With no
  // current RAT, service 3 gets kRatNone instead. Rows with kUnlisted return 1 but write no
  // choice.
  expectDecisions(kPolicyOffload, {
                                      {{kRatLte, kLte | kWlan, 16}, 0, kUntouched},
                                      {{kRatNone, 0, 0}, 0, kUntouched},
                                      {{kRatNone, kWlan, 2}, 1, kRatWlan},
                                      {{kRatNone, kWlan, 1}, 1, kRatNone},
                                      {{kRatNone, kLte | kIwlan, 0}, 0, kRatNone},
                                      {{kRatNone, kUnlisted | kWlan, 0}, 1, kUntouched},
                                      {{kRatNone, kLte | kWlan, 0}, 1, kRatLte},
                                      {{kRatNone, kLte | kWlan, 1}, 1, kRatLte},
                                      {{kRatNone, kLte | kWlan, 2}, 1, kRatWlan},
                                      {{kRatNone, kLte | kWlan, 3}, 1, kRatNone},
                                      {{kRatWlan, 0, 0}, 0, kUntouched},
                                      {{kRatWlan, kIwlan, 0}, 1, kUntouched},
                                      {{kRatWlan, kWlan, 2}, 1, kRatWlan},
                                      {{kRatWlan, kWlan, 1}, 1, kRatNone},
                                      {{kRatWlan, kUnlisted, 0}, 1, kUntouched},
                                      {{kRatWlan, kLte, 0}, 1, kRatLte},
                                      {{kRatWlan, kLte, 3}, 1, kRatWlan},
                                      {{kRatLte, kLte, 2}, 0, kUntouched},
                                      {{kRatCellular2, kWlan, 2}, 0, kUntouched},
                                      {{kRatLte, kWlan, 3}, 1, kRatLte},
                                      {{kRatLte, kWlan, 0}, 1, kRatLte},
                                      {{kRatLte, kWlan, 2}, 1, kRatWlan},
                                  });
}

TEST_F(Policy, ChoosesWlanOnlyWhenItIsPreferredAndAllowsTheService) {
  // A single available RAT gives 1 and leaves the output alone, since there is nothing to choose.
  // LTE comes first in the image, so it wins for service 0 and even for service 3, which runs on
  // neither.
  expectDecisions(kPolicyWwanOrWlan, {
                                         {{kRatNone, 0, 0}, 0, kUntouched},
                                         {{kRatNone, kLte | kWlan, 16}, 0, kUntouched},
                                         {{kRatNone, kLte, 0}, 1, kUntouched},
                                         {{kRatNone, kWlan, 0}, 1, kUntouched},
                                         {{kRatNone, kLte | kIwlan, 0}, 1, kUntouched},
                                         {{kRatNone, kLte | kWlan, 0}, 1, kRatLte},
                                         {{kRatNone, kLte | kWlan, 3}, 1, kRatLte},
                                     });
  constexpr uint16_t kIwlanCode = 9;
  // With this group missing and code 9 in the first priority entry, LTE with IWLAN becomes a real
  // choice: service 0 left the output alone above and now gets LTE, while service 2 gets IWLAN.
  // The announcement comes after both changes, so that neither is overlooked.
  device.missingGroups = {kKelGroupWifiPreference};
  device.policy.ratPriorities[0].ratCode = kIwlanCode;
  host::announceConfigChange(kKelGroupPolicy);
  expectDecisions(kPolicyWwanOrWlan,
                  {{{kRatNone, kLte | kIwlan, 2}, 1, kRatIwlan}, {{kRatNone, kLte | kIwlan, 0}, 1, kRatLte}});
}

TEST_F(Policy, ListsTheFeatureTagsOfTheDevicesServices) {
  device.voice.serviceId = "mmtel";
  device.sms.featureTag = "sms";
  device.rcsFeatureTags.service4 = "chat";
  device.rcsFeatureTags.service11 = "share";
  // The std::string copies the characters while the temporary Text still exists. An unanswered
  // request becomes "none", which cannot be mistaken for an empty list.
  const auto tagsOf = [this](uint16_t word) {
    setDeviceServices(word);
    rzAllAllowedFTs tags{};
    return ask(kPolicyFeatureTags, nullptr, tags) ? std::string(Text(tags.text).get()) : "none";
  };
  // Each tag stands in quotes, with a semicolon between two of them. The voice identifier keeps
  // its own quotes inside, hence the doubled quote behind mmtel.
  EXPECT_EQ(tagsOf(0x0005), R"("+g.3gpp.icsi-ref="mmtel"";"sms")");
  EXPECT_EQ(tagsOf(0x0400), R"("chat";"share")");
  EXPECT_EQ(tagsOf(0x000A), "none");
  device.missingGroups = {kKelGroupVoice};
  EXPECT_EQ(tagsOf(0x0005), R"("sms")");
  // Takes effect through the announcement that tagsOf makes, since it belongs to the same group
  // and is written before the call.
  device.policy.featureTagsEnabled = 0;
  EXPECT_EQ(tagsOf(0x0005), "none");
}

}  // namespace
}  // namespace vesk::test
