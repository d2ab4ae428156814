/*
 * Checks the Milenage functions against known values, then the path by which a service has the SIM
 * answer a challenge. A start call parses the nonce and returns 1 if a computation is under way or
 * 0 if the nonce is unusable. The outcome comes later through a callback, once the simulated world
 * runs, and is collected in a vector in order of arrival. Closing the service first means that no
 * outcome comes.
 */
#include "base/Text.h"
#include "host/kel/Milenage.h"
#include "imscore/sipcore/inc/SipOptionService.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using host::Milenage;
using testing::ElementsAre;
using testing::IsEmpty;

// The hex must not decode to more bytes than Field holds, since all of them are copied; fewer
// leave zeros at the end.
template <typename Field>
Field fromHex(std::string_view hex) {
  Field field{};
  const auto bytes = decodeHex(hex).value();
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}

TEST(Milenage, GivesTheValuesOfTestSet1) {
  const Milenage milenage(fromHex<Milenage::Block>(testSimCard().key), fromHex<Milenage::Block>(testSimCard().opc),
                          fromHex<Milenage::Block>("23553cbe9637a89d218ae64dae47bf35"));
  const auto sqn = fromHex<Milenage::Sequence>("ff9bb4d0b607");
  const auto amf = fromHex<Milenage::Amf>("b9b9");

  EXPECT_EQ(encodeHex(milenage.macA(sqn, amf)), "4a9ffac354dfafb3");
  EXPECT_EQ(encodeHex(milenage.macS(sqn, amf)), "01cfaf9ec4e871e9");
  EXPECT_EQ(encodeHex(milenage.res()), "a54211d5e3ba50bf");
  EXPECT_EQ(encodeHex(milenage.ck()), "b40ba9a3c58b2a05bbf0d987b21bf8cb");
  EXPECT_EQ(encodeHex(milenage.ik()), "f769bcd751044604127672711c6d3441");
  EXPECT_EQ(encodeHex(milenage.ak()), "aa689c648370");
  EXPECT_EQ(encodeHex(milenage.akStar()), "451e8beca43b");
}

// A service's way to the SIM, with a callback of the test's own.
class SimAccess : public ServiceFlow {
 protected:
  SimAccess() {
    start();
    service = open<SipOptionService>();
  }

  int startAka(const std::string& nonce) {
    const std::string challenge = "Digest realm=\"x\", nonce=\"" + nonce + "\", algorithm=AKAv1-MD5";
    return service->rzImsInitiateAKA(challenge.c_str(), &userData, kKelAuthAkaV1);
  }

  int startCave(const std::string& nonce) {
    return service->rzImsInitiateCAVE(("Digest nonce=\"" + nonce + "\", algorithm=CAVE").c_str(), &userData);
  }

  // RAND and AUTN of test set 1.
  const std::string authenticNonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1d7m5Sp/6w1Tfr7M=";

  std::unique_ptr<SipOptionService> service;
  std::vector<eAUTH_MSG> outcomes;
  // The callback captures nothing, so the vector reaches it through the owner pointer.
  const RzAUTHUserData userData{&outcomes, [](eAUTH_MSG outcome, RzAuthResult*, void* owner) {
                                  static_cast<std::vector<eAUTH_MSG>*>(owner)->push_back(outcome);
                                }};
};

TEST_F(SimAccess, TheSimTellsFreshReplayedAndForgedChallengesApart) {
  // One answer is scripted, which the first CAVE challenge uses up; the second, at the end,
  // therefore fails.
  sim().script({kKelAuthResponse, {{1, 2, 3}}});
  EXPECT_EQ(startCave("0a0b0c"), 1);
  EXPECT_EQ(startAka(authenticNonce), 1);
  EXPECT_FALSE(log.contains("RAND is repeated"));
  EXPECT_EQ(startAka(authenticNonce), 1);
  EXPECT_TRUE(log.contains("RAND is repeated"));
  // Changing 'I' to 'J' turns the first byte of RAND from 0x23 into 0x27, so the MAC in AUTN no
  // longer fits.
  EXPECT_EQ(startAka("J" + authenticNonce.substr(1)), 1);
  EXPECT_EQ(startCave("0a0b0c"), 1);
  EXPECT_THAT(outcomes, IsEmpty());

  world.settle();
  EXPECT_THAT(outcomes, ElementsAre(kKelAuthResponse, kKelAuthResponse, kKelAuthResynchronise, kKelAuthNetworkRejected,
                                    kKelAuthFailed));
}

TEST_F(SimAccess, AnUnusableNonceNeverReachesTheSim) {
  // Base64 packs 3 bytes into 4 characters, so 40 characters give 30 bytes, two short of RAND and
  // AUTN together.
  for (const std::string& nonce : {std::string(), std::string("abc"), authenticNonce.substr(0, 40)}) {
    EXPECT_EQ(startAka(nonce), 0) << nonce;
  }
  for (const char* nonce : {"", "0a0b", "0a0b0c0d", "0a0b0g"}) EXPECT_EQ(startCave(nonce), 0) << nonce;
  EXPECT_EQ(sim().pendingRequests(), 0u);
}

TEST_F(SimAccess, CloseCancelsEveryComputation) {
  std::vector<eAUTH_MSG> others;
  // A vector of its own shows which of the two computations, if either, survived Close().
  const RzAUTHUserData other{&others, userData.callback};
  ASSERT_EQ(startAka(authenticNonce), 1);
  ASSERT_EQ(service->rzImsInitiateCAVE("Digest nonce=\"0a0b0c\"", &other), 1);

  service->Close();
  world.runFor(1s);
  EXPECT_THAT(outcomes, IsEmpty());
  EXPECT_THAT(others, IsEmpty());
}

}  // namespace
}  // namespace vesk::test
