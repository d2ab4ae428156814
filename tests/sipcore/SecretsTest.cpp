// What authentication must not give away, in the log or to a peer.

#include "base/BoundedCopy.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipInstantMessageService.h"
#include "imscore/sipcore/inc/SipOptionService.h"
#include "imscore/sipcore/inc/SipSubscribeService.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Field;

// Shared by both tests below, so the subscription meets the same CAVE challenge in each.
const Extras kCaveChallenge{.headers = {"WWW-Authenticate: Digest realm=\"r\", nonce=\"0a0b0c\", algorithm=CAVE"}};

class Secrets : public ServiceFlow {
 protected:
  SipText query(SipOptionService& options) {
    EXPECT_EQ(options.OptionEx(), 0);
    EXPECT_EQ(options.OptionExSend(), 0);
    return bob.expect("OPTIONS");
  }

  SipText subscribe(SipSubscribeService& subscription) {
    EXPECT_EQ(subscription.Subscribe(bob.uri().c_str(), "presence"), 0);
    return bob.expect("SUBSCRIBE");
  }
};

// The exchanges below collect what has to stay out of the log as they go, and the loops at the end
// search every entry for each collected item, as plain text and as hexadecimal.
TEST_F(Secrets, NoneIsLogged) {
  start();
  std::vector<std::string> secrets{"CAVE result", "Q0RYFNCnSHT1bUX="};
  for (const std::string& key : {testSimCard().key, testSimCard().opc}) {
    // The key material is configured as hexadecimal text, so it is decoded here and the final
    // search covers both the raw bytes and their hexadecimal form.
    secrets.emplace_back(asText(decodeHex(key).value()));
  }
  // The credentials also come back in a received message, as they would in a loop or from a careless server.
  std::string echo;
  const auto challenge = [&](const SipText& request, const Authority& authority, Extras extras) {
    // The first challenge has nothing to echo yet. Later ones carry the credentials header of the
    // previous request, which is why extras is taken by value.
    if (!echo.empty()) extras.headers.push_back(echo);
    bob.reply(request, authority.status(), extras);
    const SipText again = bob.expect(request.method());
    const char* header = authority.credentialsHeader();
    echo = header + (": " + again.header(header));
    secrets.insert(secrets.end(), {authority.password(), again.authParameter(header, "response")});
    return again;
  };

  const auto options = open<SipOptionService>();
  // With the SIM at 50, a challenge numbered 1 is out of date and draws an auts parameter. The
  // next challenge, 51 for the first algorithm and 52 for the second, is accepted.
  task.device().sim.sequenceNumber = 50;
  uint64_t sequence = 50;
  for (const char* algorithm : {"AKAv1-MD5", "AKAv2-MD5"}) {
    SipText request = challenge(query(*options), proxy, proxy.challenge());
    request = challenge(request, server, server.akaChallenge(algorithm, 1));
    secrets.push_back(request.authParameter("Authorization", "auts"));
    request = challenge(request, server, server.akaChallenge(algorithm, ++sequence));
    EXPECT_TRUE(server.accepts(request));
    bob.reply(request, 200, {.headers = {echo}});
  }

  const auto subscription = open<SipSubscribeService>(nullptr);
  const auto caveResult = asBytes(secrets.front());
  // The bytes are copied here, before challenge() adds to secrets and may move its strings.
  sim().script({kKelAuthResponse, std::vector<uint8_t>(caveResult.begin(), caveResult.end())});
  const SipText answered = challenge(subscribe(*subscription), server, kCaveChallenge);
  bob.reply(answered, 200, {.headers = {echo, "Expires: 0"}});
  EXPECT_THAT(above.reports, ElementsAre(kCcOptionsOk, kCcOptionsOk, kCcSubscribeOk));

  // These two assertions keep the search from passing for want of material: the log must hold
  // trace entries and a packet with an Authorization header.
  ASSERT_THAT(log.entries(), Contains(Field(&host::LogEntry::level, kKelLogTrace)));
  ASSERT_THAT(log.entries(),
              Contains(testing::AllOf(Field(&host::LogEntry::kind, host::LogEntry::Kind::kPacket),
                                      Field(&host::LogEntry::text, testing::HasSubstr("Authorization:")))));
  for (const std::string& secret : secrets) {
    // An empty item would mean that a parameter such as auts or response never arrived, and
    // searching for it would prove nothing.
    ASSERT_NE(secret, "");
    const std::string hex = encodeHex(asBytes(secret));
    for (const host::LogEntry& entry : log.entries()) {
      EXPECT_FALSE(contains(entry.text, secret) || containsIgnoreCase(entry.text, hex)) << hex << " in " << entry.text;
    }
  }
}

// A CAVE response is the start of the password in hexadecimal, and the scheme is shared by all services.
TEST_F(Secrets, ACaveChallengeDoesNotDrawThePasswordFromOtherServices) {
  task.device().config.sip.initialAuth = kInitialAuthAuthorization;
  start();
  const auto subscription = open<SipSubscribeService>(nullptr);
  bob.reply(subscribe(*subscription), 401, kCaveChallenge);
  // An MD5 digest has 16 bytes, hence 32 hexadecimal digits.
  constexpr std::size_t kDigestLength = 32;

  const auto message = open<SipInstantMessageService>();
  ASSERT_EQ(message->InstantMessageEx(), 0);
  ASSERT_EQ(message->InstantMessageExSend(nullptr, 0), 0);
  const SipText sent = bob.expect("MESSAGE");
  // Either no response at all or a full digest is acceptable. Another length would point to the
  // CAVE scheme having been carried over from the subscription.
  EXPECT_THAT(sent.authParameter("Authorization", "response").size(), testing::AnyOf(0u, kDigestLength)) << sent;
  bob.reply(sent, 200);

  const auto options = open<SipOptionService>();
  bob.reply(query(*options), 401, server.akaChallenge("AKAv1-MD5", 1));
  // An AKA challenge to a third service must still be answered correctly after the CAVE one.
  EXPECT_TRUE(server.accepts(bob.expect("OPTIONS")));
}

}  // namespace
}  // namespace vesk::test
