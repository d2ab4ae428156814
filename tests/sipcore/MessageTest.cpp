/*
 * Checks what bob receives and what the layer above hears for the ways in which a MESSAGE can end.
 * A test calls `start`, sends through `send` or `trySend`, lets bob answer, and compares the codes
 * gathered in `above`. A challenge is reported upwards instead of being answered by the service
 * itself, so `sendAgain` plays the application and submits the kept body once more. Tests that
 * loop over cases take the reports after each one, so that a late or surplus code shows up in the
 * next comparison.
 */
#include "imscore/sipcore/inc/SipInstantMessageService.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

// The s suffix keeps all seven bytes. Built from a plain char pointer, the string would end at the
// first null and the tests would send a single byte.
const std::string kBinary = "\x01\0sms\0\xff"s;

class Message : public ServiceFlow {
 protected:
  // Hides the start of the base and is not run by the constructor, so a test can change the
  // device's configuration before the service is opened.
  void start() {
    ServiceFlow::start();
    service = open<SipInstantMessageService>();
  }

  // Returns the first result that is not 0, whether it comes from opening the request or from
  // sending it. An empty body goes out without a Content-Type.
  int trySend(const std::string& body) {
    if (const int result = service->InstantMessageEx()) return result;
    if (!body.empty()) service->SetHeader("Content-Type", "application/vnd.3gpp.sms", nullptr);
    // Nothing follows the last byte.
    const std::vector<char> exact(body.begin(), body.end());
    // The length alone says where the body ends, and the buffer is gone when this returns, so a
    // later resend has to come from what the service kept.
    return service->InstantMessageExSend(exact.data(), static_cast<unsigned int>(exact.size()));
  }

  SipText send(const std::string& body) {
    EXPECT_EQ(trySend(body), 0);
    return bob.expect("MESSAGE");
  }

  // What the layer above does about a challenge.
  SipText sendAgain() {
    // The order matters: the challenge is taken first, then a new request is opened, and the old
    // body is marked for reuse before it is read back. Type, bytes and length all come from that
    // kept body, so a test notices if the service lost or cut any of it.
    service->rzReceiveLastConnection();
    EXPECT_EQ(service->InstantMessageEx(), 0);
    service->ReuseMessageContent();
    const rzMessageBodyInfo* kept = service->keptBody();
    service->SetHeader("Content-Type", service->GetMessageBodyContentType(kept), nullptr);
    EXPECT_EQ(
        service->InstantMessageExSend(service->GetMessageBodyContent(kept), service->GetMessageBodyContentLength(kept)),
        0);
    return bob.expect("MESSAGE");
  }

  // Null until `start` has run.
  std::unique_ptr<SipInstantMessageService> service;
};

TEST_F(Message, MessagesGoOneAtATimeUnderOneCallId) {
  start();
  const SipText first = send(kBinary);
  EXPECT_EQ(first.body(), kBinary);
  EXPECT_EQ(first.header("Contact"), "");
  bob.reply(first, 183);
  // A 183 is provisional, so the first MESSAGE still occupies the service and a second cannot be
  // opened until the 202.
  EXPECT_EQ(service->InstantMessageEx(), kRequestInProgress);
  bob.reply(first, 202);

  const SipText second = send("");
  EXPECT_EQ(second.callId(), first.callId());
  EXPECT_GT(second.cseq(), first.cseq());
  EXPECT_EQ(second.header("Content-Length"), "0");
  EXPECT_EQ(second.body(), "");

  // The end of the first transaction does not end the second request.
  bob.drain(6s);
  EXPECT_EQ(service->InstantMessageEx(), kRequestInProgress);
  bob.reply(second, 486);
  world.runFor(6s);
  // Two transactions end but one clean-up is reported. The first ended while the second request
  // was under way, and a clean-up for it would have stood before kCcMessageFailed.
  EXPECT_THAT(above.reports, ElementsAre(kCcMessageOk, kCcMessageFailed, CC_GENERIC_CLEANUP));
}

// RFC 3261, 21.2.
TEST_F(Message, Every2xxIsASuccess) {
  start();
  bob.reply(send("a"), 204);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageOk));
}

TEST_F(Message, ABinaryBodyGoesThroughAkaAndAResynchronisation) {
  start();
  uint64_t sequence = 0;
  for (const char* algorithm : {"AKAv1-MD5", "AKAv2-MD5"}) {
    SCOPED_TRACE(algorithm);
    // The SIM is ahead of the challenge, at 100 and then 200 against a challenge numbered 1, so
    // both rounds begin with a resynchronisation.
    task.device().sim.sequenceNumber = sequence += 100;
    bob.reply(send(kBinary), 407, proxy.akaChallenge(algorithm, 1, "auth-int"));
    // One challenge makes two reports: the response itself, then what the SIM made of it.
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOtherResponse, kCcAkaRefused));
    EXPECT_EQ(service->akaState(), AkaState::kResynchronise);

    SipText request = sendAgain();
    EXPECT_EQ(proxy.resynchronisation(request), sequence) << request;
    EXPECT_EQ(service->akaState(), AkaState::kNone);
    // One above the number that the SIM gave, so this challenge is fresh: 101 in the first round,
    // 201 in the second.
    bob.reply(request, 407, proxy.akaChallenge(algorithm, sequence + 1, "auth-int"));
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOtherResponse, kCcAkaReady));

    request = sendAgain();
    // With auth-int the digest covers the body too, so acceptance also shows that the null bytes
    // were hashed.
    EXPECT_TRUE(proxy.accepts(request));
    EXPECT_EQ(request.body(), kBinary);
    bob.reply(request, 200);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageOk));
    service->Receive();
  }
}

TEST_F(Message, Md5IsLeftToTheApplicationButNotForEver) {
  start();
  bob.reply(send("short"), 401, server.challenge());
  bob.expectSilence(100ms);
  bob.reply(sendAgain(), 401, server.challenge());

  // A new body is sent and kept whole, even when the old one was marked for reuse.
  service->ReuseMessageContent();
  const std::string longer(300, 'x');
  bob.reply(send(longer), 401, server.challenge("auth-int"));
  const SipText request = sendAgain();
  EXPECT_EQ(request.body(), longer);
  EXPECT_TRUE(server.accepts(request));

  bob.reply(request, 401, server.challenge());
  // Four 401s in a row, and the fourth is the failure although a new body was sent between them: a
  // new body does not start the count afresh.
  EXPECT_THAT(above.reports, ElementsAre(kCcOtherResponse, kCcOtherResponse, kCcOtherResponse, kCcMessageFailed));
}

TEST_F(Message, AChallengeOutlivesItsTransaction) {
  start();
  SipText request = send(kBinary);
  for (int round = 0; round < KeptRequest::kMaxResends; ++round) {
    bob.reply(request, 401, server.challenge());
    // A minute outlasts the challenged transaction, hence the clean-up after each challenge. What
    // `sendAgain` needs must therefore be held by the service and not by the transaction.
    world.runFor(1min);
    request = sendAgain();
    EXPECT_TRUE(server.accepts(request)) << round;
    EXPECT_EQ(request.body(), kBinary);
  }
  bob.reply(request, 401, server.challenge());
  EXPECT_THAT(above.reports, ElementsAre(kCcOtherResponse, CC_GENERIC_CLEANUP, kCcOtherResponse, CC_GENERIC_CLEANUP,
                                         kCcOtherResponse, CC_GENERIC_CLEANUP, kCcMessageFailed));
}

TEST_F(Message, EveryAnswerOfTheSimIsReported) {
  start();
  using Bytes = std::vector<uint8_t>;
  // A response of 50 bytes is accepted and one of 51 is not, nor one that is empty or left out. A
  // resynchronisation without its data is a plain failure as well.
  const std::pair<host::Sim::Answer, rzErrorCodes> cases[] = {
      {{kKelAuthResponse, Bytes(50, 1)}, kCcAkaReady}, {{kKelAuthResponse, Bytes(51, 1)}, kCcMessageFailed},
      {{kKelAuthResponse, Bytes()}, kCcMessageFailed}, {{kKelAuthNetworkRejected}, kCcAkaRefused},
      {{kKelAuthResponse}, kCcMessageFailed},          {{kKelAuthResynchronise}, kCcMessageFailed},
      {{kKelAuthFailed, Bytes()}, kCcMessageFailed},
  };
  for (const auto& [answer, code] : cases) {
    // The outcome comes from this script and not from the challenge, which is the same in every
    // case.
    sim().script(answer);
    bob.reply(send("text"), 401, server.akaChallenge("AKAv2-MD5", 1));
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOtherResponse, code)) << answer.outcome;
  }
  // Whatever the SIM said of the last one, the next MESSAGE has an end of its own.
  bob.reply(send("text"), 200);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageOk));
}

TEST_F(Message, ARefusedSendLeavesTheServiceUsable) {
  start();
  ASSERT_EQ(service->InstantMessageEx(), 0);
  EXPECT_EQ(service->InstantMessageExSend("no type", 7), kRequestFailed);
  // `trySend` opens a request first, so kRequestFailed and not kRequestInProgress shows that the
  // refusal before it released the service. The 70,000 bytes exceed the 65,535 that a UDP datagram
  // can hold.
  EXPECT_EQ(trySend(std::string(70'000, 'x')), kRequestFailed);
  // Without a nonce there is nothing to answer, so this 401 is a failure at once and not a
  // kCcOtherResponse.
  bob.reply(send("text"), 401, {.headers = {"WWW-Authenticate: Digest realm=\"no nonce\""}});
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageFailed));
  loseRegistration();
  EXPECT_EQ(trySend("text"), kRequestNotRegistered);
  bob.expectSilence(1s);

  service->SetSipRegistrationStatus(1, kMirelNormal);
  EXPECT_EQ(send("text").body(), "text");
}

// The clean-up follows the wait for repeats of a final response (RFC 3261, 17.1.2.2): a MESSAGE that got none ends with
// its outcome alone.
TEST_F(Message, TheCleanUpFollowsOnlyAFinalResponse) {
  const struct {
    int status;  // 0: no answer
    std::vector<rzErrorCodes> reports;
  } cases[] = {
      {200, {kCcMessageOk, CC_GENERIC_CLEANUP}},
      {486, {kCcMessageFailed, CC_GENERIC_CLEANUP}},
      {0, {kCcMessageFailed}},
  };
  start();
  for (const auto& [status, reports] : cases) {
    const SipText request = send("hi");
    if (status != 0) bob.reply(request, status);
    // Long enough for an unanswered request to time out after 64 x T1, 32 s, and for an answered
    // one to finish waiting for repeats.
    bob.drain(1min);
    EXPECT_EQ(above.takeReports(), reports) << status;
  }
}

TEST_F(Message, ANextHopThatDoesNotResolveIsAFailure) {
  task.device().config.normal.outboundProxy = "nowhere.example.com";
  start();
  ASSERT_EQ(trySend("text"), 0);
  world.runFor(1min);
  // The send itself returned 0, so the report is the sole sign of the failure. Nothing was
  // answered, hence no clean-up.
  EXPECT_THAT(above.reports, ElementsAre(kCcMessageFailed));
  EXPECT_EQ(service->InstantMessageEx(), 0);
}

TEST_F(Message, ARequestThatCannotEndByItsTimerIsAFailure) {
  const host::AccessNetwork known = task.device().access;
  start();
  task.device().access.mcc.clear();
  ASSERT_EQ(trySend("text"), 0);
  loseRegistration();
  task.device().access = known;
  // One second is far less than a request timer takes, so the failure must come from the lost
  // registration.
  world.runFor(1s);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageFailed));
  service->SetSipRegistrationStatus(1, kMirelNormal);

  send("text");
  // A deleted transaction can no longer time out, so its deletion has to produce the report and
  // free the service.
  dispatcher.tell({.id = static_cast<int8_t>(FromDispatcher::kDeleteTransactions), .param1 = kMirelNormal});
  world.settle();
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcMessageFailed));
  EXPECT_EQ(service->InstantMessageEx(), 0);
}

TEST_F(Message, OnlyTheServingProxyCanAskForRestoration) {
  task.device().config.normal.serviceRoute = "<sip:orig@scscf.example.com;lr>";
  start();
  const struct {
    std::string sender, type, body;
    rzErrorCodes code;
  } cases[] = {
      {"<sip:orig@scscf.example.com>", "application/3gpp-ims+xml", "<ims/>", CC_REG_RESTORATION},
      {"<sip:mallory@example.com>", "application/3gpp-ims+xml", "<ims/>", kCcMessageFailed},
      {"<nonsense", "application/3gpp-ims+xml", "<ims/>", kCcMessageFailed},
      {"<sip:orig@scscf.example.com>", "text/xml", "<ims/>", kCcMessageFailed},
      {"<sip:orig@scscf.example.com>", "application/3gpp-ims+xml", "", kCcMessageFailed},
  };
  // The sender has to match the service route, whose lr parameter does not count, and the type and
  // a body that is not empty are needed too. Each later row breaks one of these and gets the
  // ordinary failure.
  for (const auto& [sender, type, body, code] : cases) {
    bob.reply(send("text"), 504,
              {.headers = {"P-Asserted-Identity: " + sender, "Content-Type: " + type}, .body = body});
    EXPECT_THAT(above.takeReports(), ElementsAre(code)) << sender << type << body;
  }
}

TEST_F(Message, TheTokenSchemeAnswersAStoredChallenge) {
  auto& config = task.device().config;
  config.sip.authScheme = kAuthSchemeToken;
  config.sip.initialAuth = kInitialAuthAuthorization;
  config.normal.authHeader = "IMS_GPRS_SCHEMA token=\"t0ken\"";
  start();
  // The configured text goes out unchanged on the very first request, and in Proxy-Authorization
  // although the setting is kInitialAuthAuthorization.
  EXPECT_EQ(send("text").header("Proxy-Authorization"), "IMS_GPRS_SCHEMA token=\"t0ken\"");
}

}  // namespace
}  // namespace vesk::test
