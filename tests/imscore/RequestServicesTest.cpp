// The MESSAGE, OPTIONS, PUBLISH and SUBSCRIBE services, and the utilities that all services have.

#include <functional>

#include "base/BoundedCopy.h"
#include "host/kel/Sim.h"
#include "imscore/inc/InstantMessageService.h"
#include "imscore/inc/OptionService.h"
#include "imscore/inc/PublishService.h"
#include "imscore/inc/RegEventNotifyProcessor.h"
#include "imscore/inc/SubscribeService.h"
#include "imscore/sipcore/inc/KeptRequest.h"
#include "tests/support/Authority.h"
#include "tests/support/Files.h"
#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The type is the only part that varies. The asserted identity is the same URI that the
// restoration test sets as the service route.
Extras restoration(const std::string& type) {
  return {.headers = {"Content-Type: application/3gpp-ims+xml", "P-Asserted-Identity: <sip:scscf.example.com;lr>"},
          .body = R"(<ims-3gpp version="1"><alternative-service><type>)" + type +
                  "</type><action>initial-registration</action></alternative-service></ims-3gpp>"};
}

// Gives each test one phone, alice, whose services report back to the fixture itself. Final
// outcomes gather in m_outcomes and the body of the last request from the network in notifiedBody.
class RequestServices : public FlowTest, private ResponseListener, private RequestListener {
 protected:
  RequestServices() {
    // The card has to be in the device before the phone is built on its task, because the phone
    // may read it from then on.
    task.device().sim = testSimCard();
    alice.emplace(task);
    world.settle();
  }

  template <typename Service>
  std::unique_ptr<Service> open() {
    // The listeners are set before Open, so no report can come while the service has nobody to
    // tell.
    auto service = std::make_unique<Service>(&alice->processor());
    service->SetResponseListener(this);
    service->SetRequestListener(this);
    EXPECT_EQ(service->Open(("?" + bob.uri()).c_str()), kErrNone);
    return service;
  }

  SipText send(InstantMessageService& service, const std::string& body = "Hello") {
    // The two-step send: the first call prepares the request, headers can then be added, and the
    // second call sends it. What comes back is the MESSAGE as bob received it, so a test can
    // answer it.
    EXPECT_EQ(service.InstantMessageEx(), 0);
    service.SetHeader("Content-Type", "application/octet-stream");
    EXPECT_EQ(service.InstantMessageExSend(body.data(), static_cast<unsigned int>(body.size())), 0);
    return bob.expect("MESSAGE");
  }

  // Empties the list as it reads it, so each check sees only what was reported since the one
  // before.
  std::vector<rzErrorCodes> takeOutcomes() { return std::exchange(m_outcomes, {}); }

  std::optional<Phone> alice;
  Authority proxy{407};
  std::string notifiedBody;

 private:
  void NotifyResponse(CommonComponentsBase* source, rzErrorCodes code) override {
    // Receive is called for every report, including those that are not recorded below.
    source->Receive();
    // A challenge is not the end of a MESSAGE.
    if (code != CC_GENERIC_CLEANUP && code != kCcOtherResponse) m_outcomes.push_back(code);
  }

  void NotifyRequest(RequestHandler* handler, rzErrorCodes) override {
    // The buffer takes its size from the handler first, since GetContent writes into memory that
    // must already be there. The handler is closed once the body has been copied out.
    notifiedBody.resize(handler->GetContentLen());
    handler->GetContent(notifiedBody.data(), static_cast<unsigned int>(notifiedBody.size()));
    handler->Close();
  }

  std::vector<rzErrorCodes> m_outcomes;
};

TEST_F(RequestServices, AMessageIsSentAgainAfterAnAkaChallenge) {
  const auto service = open<InstantMessageService>();
  // The body has a NUL in the middle, so a length of 3 must survive both the first send and the
  // retry. With "auth-int" the credentials cover the body too, and a body cut at the NUL would not
  // be accepted.
  bob.reply(send(*service, "a\0b"s), 407, proxy.akaChallenge("AKAv1-MD5", 1000, "auth-int"));
  const SipText retry = bob.expect("MESSAGE");
  EXPECT_TRUE(proxy.accepts(retry));
  EXPECT_EQ(retry.body(), "a\0b"s);
  EXPECT_EQ(retry.header("Content-Type"), "application/octet-stream");
  bob.reply(retry, 202);
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcMessageOk));

  // The registration is lost while the second is on its way, so that one cannot be repeated.
  const SipText second = send(*service);
  // The change comes after bob has the request and before his 407, so the challenge arrives when
  // no answer can go out. The component then hears of a failure instead of waiting.
  task.device().config.normal.registrationStatus = 0;
  bob.reply(second, 407, proxy.akaChallenge("AKAv1-MD5", 2000));
  bob.expectSilence(1s);
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcMessageFailed));
  EXPECT_EQ(service->InstantMessageEx(), 1);
}

TEST_F(RequestServices, AChallengeIsAnsweredAfterItsTransactionHasEndedButNotForEver) {
  RzStructAppConfigParams identity{};
  identity.password = kAlicePassword;
  alice->processor().SetConfigurationParams(&identity);
  const auto service = open<InstantMessageService>();
  SipText request = send(*service);
  // Every round lets a minute pass after the challenge, far longer than the 32 seconds that a SIP
  // transaction lasts by default, and the next request must still carry credentials that the proxy
  // accepts.
  for (int round = 0; round < KeptRequest::kMaxResends; ++round) {
    bob.reply(request, 407, proxy.challenge());
    world.runFor(1min);
    request = send(*service);
    EXPECT_TRUE(proxy.accepts(request)) << round;
  }
  // The challenges within the limit gave no outcome; this one, one past kMaxResends, gives the
  // single failure.
  bob.reply(request, 407, proxy.challenge());
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcMessageFailed));
}

TEST_F(RequestServices, OnlyAValidBodyMakesA504ARestoration) {
  // Same URI as the P-Asserted-Identity in the 504.
  task.device().config.normal.serviceRoute = "<sip:scscf.example.com;lr>";
  for (const bool isValid : {true, false}) {
    // The two types differ only in the case of one letter. "Restoration" is not recognised, and
    // the 504 then counts as an ordinary failure of the request.
    const Extras body = restoration(isValid ? "restoration" : "Restoration");
    const auto message = open<InstantMessageService>();
    bob.reply(send(*message), 504, body);
    EXPECT_THAT(takeOutcomes(), ElementsAre(isValid ? CC_REG_RESTORATION : kCcMessageFailed));

    const auto subscription = open<SubscribeService>();
    subscription->Subscribe(bob.uri().c_str(), "reg");
    bob.reply(bob.expect("SUBSCRIBE"), 504, body);
    EXPECT_THAT(takeOutcomes(), ElementsAre(isValid ? CC_REG_RESTORATION : kCcSubscribeFailed));
  }
}

TEST_F(RequestServices, ARegInfoNotifyGivesItsRecords) {
  const auto service = open<SubscribeService>();
  ASSERT_EQ(service->Subscribe(bob.uri().c_str(), "reg"), 0);
  const SipText subscribe = bob.expect("SUBSCRIBE");
  const SipText accepted = bob.reply(subscribe, 200, {.headers = {"Expires: 600"}});
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcSubscribeOk));

  // The NOTIFY belongs to the dialog made by the SUBSCRIBE and its 200, so both are needed to
  // build it. NotifyRequest copies its body into notifiedBody before the 200 is expected here.
  bob.requestInDialog(subscribe, accepted, "NOTIFY",
                      {.headers = {"Event: reg", "Subscription-State: active", "Content-Type: application/reginfo+xml"},
                       .body = readFile(VESK_TESTS_DIR "/fuzz/corpus/XmlBody/reginfo")});
  bob.expect(200);
  RegEventNotifyProcessor records;
  uint8_t count = 0;
  ASSERT_NE(records.ParseNotifyXmlBody(notifiedBody.c_str()), 0u);
  EXPECT_EQ(records.GetContactLists(&count)[0]->aor, "sip:alice@example.com");
  EXPECT_EQ(count, 2);

  // A service without a processor can be constructed, but Open refuses it.
  EXPECT_EQ(SubscribeService(nullptr).Open("?sip:bob@example.com"), kErrGeneral);
}

TEST_F(RequestServices, ASubscriptionThatCannotBeRefreshedIsReportedLapsed) {
  const auto service = open<SubscribeService>();
  ASSERT_EQ(service->Subscribe(bob.uri().c_str(), "reg"), 0);
  bob.reply(bob.expect("SUBSCRIBE"), 200, {.headers = {"Expires: 600"}});
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcSubscribeOk));

  // The subscription runs for 600 seconds and its refresh falls due within them. Unregistered, the
  // phone sends nothing in those ten minutes, and the component hears of one failure.
  task.device().config.normal.registrationStatus = 0;
  bob.expectSilence(10min);
  EXPECT_THAT(takeOutcomes(), ElementsAre(kCcSubscribeFailed));
}

// Without a registration the first step refuses with 1 and a general error; 114 comes only from a send that the
// transport refuses, when the registration was lost after the first step.
TEST_F(RequestServices, WithoutARegistrationOnlyTheSendSaysNotRegistered) {
  const auto options = open<OptionService>();
  const auto message = open<InstantMessageService>();
  const auto publication = open<PublishService>();
  // The two steps are kept as separate calls so that the loop can change the registration between
  // them. Headers are set inside the second, after the first has succeeded.
  const struct {
    const char* name;
    CommonComponentsBase* service;
    std::function<int()> ex;
    std::function<int()> send;
  } cases[] = {
      {"OPTIONS", options.get(), [&] { return options->OptionEx(); }, [&] { return options->OptionExSend(); }},
      {"MESSAGE", message.get(), [&] { return message->InstantMessageEx(); },
       [&] {
         message->SetHeader("Content-Type", "text/plain");
         return message->InstantMessageExSend("hi", 2);
       }},
      {"PUBLISH", publication.get(), [&] { return publication->PublishEx(); },
       [&] {
         publication->SetHeader("Event", "presence");
         // "4" is the length of "<p/>", given as text.
         return publication->PublishExSend("application/pidf+xml", "<p/>", "4");
       }},
  };
  for (const auto& [name, service, ex, send] : cases) {
    task.device().config.normal.registrationStatus = 0;
    EXPECT_EQ(ex(), 1) << name;
    EXPECT_EQ(service->GetLastErrorCode(), kErrGeneral) << name;

    // Registered for the first step, unregistered for the second: the request is prepared, but the
    // send returns 114 and bob must hear nothing.
    task.device().config.normal.registrationStatus = 1;
    ASSERT_EQ(ex(), 0) << name;
    task.device().config.normal.registrationStatus = 0;
    EXPECT_EQ(send(), kCcNotRegistered) << name;
    bob.expectSilence();
    // Puts the registration back, so that a case does not leave the phone unregistered behind it.
    task.device().config.normal.registrationStatus = 1;
  }
}

TEST_F(RequestServices, EachRequestCarriesItsImsHeaders) {
  // 4 + 79 + 16 = 99 characters. The header below must carry them all, so an identity shortened on
  // the way would show.
  const std::string longId = "sip:" + std::string(79, 'a') + "@ims.example.com";
  alice->processor().SetSipPublicUserId(longId.c_str());
  task.device().config.normal.securityVerify = "ipsec-3gpp;alg=hmac-md5-96";

  const auto options = open<OptionService>();
  ASSERT_EQ(options->OptionEx() + options->OptionExSend(), 0);
  const SipText query = bob.expect("OPTIONS");
  EXPECT_EQ(query.header("P-Preferred-Identity"), "<" + longId + ">");
  // Joining the values with a comma lets one comparison check several headers, and a failure then
  // shows them together.
  EXPECT_EQ(query.header("Require") + "," + query.header("Proxy-Require"), "sec-agree,sec-agree");
  bob.reply(query, 200);

  const auto publication = open<PublishService>();
  ASSERT_EQ(publication->PublishEx(), 0);
  publication->SetHeader("Event", "presence");
  ASSERT_EQ(publication->PublishExSend("application/pidf+xml", "<p/>", "4"), 0);
  const SipText publish = bob.expect("PUBLISH");
  // The text ends in a comma because Require is empty: unlike the OPTIONS above, a PUBLISH does
  // not ask for sec-agree, though the same security setting is in force.
  EXPECT_EQ(publish.header("Supported") + "," + publish.header("Privacy") + "," + publish.header("Require"),
            "path,none,");
  bob.reply(publish, 200, {.headers = {"SIP-ETag: one", "Expires: 600"}});

  ASSERT_EQ(publication->UnPublish(), 0);
  const SipText removal = bob.expect("PUBLISH");
  // The tag "one" came in the 200 to the first PUBLISH. The removal has to name it, and its
  // Expires of 0 is what ends the publication.
  EXPECT_EQ(removal.header("SIP-If-Match") + "," + removal.header("Expires"), "one,0");
  bob.reply(removal, 200);
  // One outcome each for the OPTIONS, the PUBLISH and its removal.
  EXPECT_EQ(takeOutcomes().size(), 3u);
}

TEST_F(RequestServices, IdentitiesAreDerivedFromTheSim) {
  // The access type chooses the domain, the IMSI type the number used on 3GPP2 access, and the
  // operation mode whether the IMSI or the telephone number is the user part. From 001010123456789
  // come MCC 001 and MNC 01, the latter padded to mnc001. The MIN 5551234567 gives its first six
  // digits to the domain, the IRM 1234567890 its first four.
  const struct {
    KelAccessType access;
    int imsiType;
    int operationMode;
    const char* publicId;
  } kCases[] = {
      {kKelAccessEutranFdd, 0, 3, "sip:001010123456789@ims.mnc001.mcc001.3gppnetwork.org"},
      {kKelAccessEutranFdd, 0, 6, "sip:+15550100@ims.mnc001.mcc001.3gppnetwork.org"},
      {kKelAccessHrpd, 0, 3, "sip:001010123456789@001.001.imsi.3gpp2network.org"},
      {kKelAccessHrpd, 1, 3, "sip:5551234567@555123.min.3gpp2network.org"},
      {kKelAccessCdma1x, 2, 3, "sip:1234567890@1234.irm.3gpp2network.org"},
  };
  host::Device& device = task.device();
  device.identity.min = "5551234567";
  device.identity.irm = "1234567890";
  for (const auto& test : kCases) {
    device.access.type = test.access;
    device.identity.imsiType = test.imsiType;
    device.config.operationMode = test.operationMode;
    // The service is a temporary; what it derives stays in alice's processor, where each round
    // replaces the identity of the round before.
    OptionService(&alice->processor()).rzSipGenerateISIMParams();
    EXPECT_STREQ(alice->processor().GetSipPublicUserId(), test.publicId);
  }
}

TEST_F(RequestServices, GzipHandsOutWholeMembersOnly) {
  OptionService service(&alice->processor());
  // Takes over the buffer that the service allocated and frees it on return, after the text has
  // been copied. It also holds the rule that a length of 0 and a null buffer go together.
  const auto result = [](unsigned int length, unsigned char* bytes) {
    const Block<unsigned char> owner(bytes);
    EXPECT_EQ(length == 0, bytes == nullptr);
    return std::string(asText({bytes, length}));
  };
  const auto pack = [&](const std::string& text) {
    unsigned char* out = nullptr;
    const unsigned int length =
        service.compMessageWithDeflate(text.data(), &out, static_cast<unsigned int>(text.size()));
    return result(length, out);
  };
  // The length is passed as 16 bits, so a member given to this helper must be shorter than 65,536
  // bytes.
  const auto unpack = [&](const std::string& member) {
    unsigned char* out = nullptr;
    const unsigned int length =
        service.DeCompressGzipData(asBytes(member).data(), static_cast<uint16_t>(member.size()), &out);
    return result(length, out);
  };

  const std::string text = readFile(VESK_TESTS_DIR "/fuzz/corpus/XmlBody/reginfo");
  const std::string member = pack(text);
  // 1f 8b are the two bytes that open every gzip member.
  ASSERT_TRUE(member.starts_with("\x1f\x8b"));
  EXPECT_EQ(unpack(member), text);
  // A gzip member ends in 8 bytes of checksum and length. Cutting 1 byte damages that trailer, 8
  // removes it and 100 reaches the data before it; none may give even part of the text.
  for (const size_t cut : {1, 8, 100}) EXPECT_EQ(unpack(member.substr(0, member.size() - cut)), "") << cut;

  // Nine bytes are not compressed at all, and the empty result says so.
  EXPECT_EQ(pack("too short"), "");
  // A run of one letter packs well, but its expansion is refused, so a small member cannot make
  // the service hand out a huge text.
  const std::string bomb = pack(std::string(60000, 'a'));
  ASSERT_THAT(bomb, testing::Not(IsEmpty()));
  EXPECT_EQ(unpack(bomb), "");
}

TEST_F(RequestServices, AKeepAliveTakesThePathOfTheInvite) {
  std::vector<std::string> datagrams;
  const CallPtr call = alice->call(bob.uri());
  bob.reply(bob.expect("INVITE"), 180);
  // Set only after the INVITE and the 180 have passed, so neither is recorded. The empty list of
  // delays means that a datagram is noted here and never delivered.
  world.wire().setWeather([&](const auto&, const host::Address& to, std::string_view datagram) {
    datagrams.push_back(host::toString(to) + std::string(datagram));
    return std::vector<host::Millis>();
  });
  EXPECT_EQ(call->session->SendDummyPacketFromApp(), 1u);
  world.settle();
  // Normal delivery returns before the call is closed, so the messages that end it reach bob and
  // are not recorded.
  world.wire().setWeather({});
  EXPECT_THAT(datagrams, ElementsAre("192.0.2.2:5060\r\n\r\n"));
  call->close();
}

}  // namespace
}  // namespace vesk::test
