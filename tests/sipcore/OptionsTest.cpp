// OPTIONS, and through it what all services share: additional headers, taking responses, authentication.

#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipOptionService.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Unlike a MESSAGE, a challenged OPTIONS is sent again by the service itself, so bob sees the
// retry without any help from the test and the layer above hears just the outcome.
class Options : public ServiceFlow {
 protected:
  // Tests that need another configuration set it before this call, since the service is opened
  // here.
  void start() {
    ServiceFlow::start();
    options = open<SipOptionService>();
  }

  // Sends one OPTIONS and returns it as bob received it. The body is handed over as a C string, so
  // it must not contain a null byte, and a Content-Type is set just when there is a body.
  SipText query(const std::string& body = {}) {
    EXPECT_EQ(options->OptionEx(), 0);
    if (!body.empty()) {
      options->SetHeader("Content-Type", "application/sdp", nullptr);
      options->setMessageBody(body.c_str());
    }
    EXPECT_EQ(options->OptionExSend(), 0);
    return bob.expect("OPTIONS");
  }

  // Answers `request` with the status that belongs to `authority`, so one helper serves both the
  // proxy and the far end, and returns the retry. `request` has to be the latest one, because the
  // service is waiting for an answer to that.
  SipText challenge(const SipText& request, const Authority& authority, const Extras& extras) {
    // The network may repeat it; that asks for no second answer.
    bob.repeat(bob.reply(request, authority.status(), extras));
    return bob.expect("OPTIONS");
  }

  // Assigning a newly opened service destroys the old one after the new one exists, so for a
  // moment both are alive.
  std::unique_ptr<SipOptionService> options;
};

TEST_F(Options, AChallengeIsAnsweredWithTheSameCallIdAndBody) {
  start();
  const SipText first = query("v=0\r\n");
  bob.reply(first, 183);
  // The provisional 183 must not count as the answer: the 401 after it still has to be taken.
  const SipText second = challenge(first, server, server.challenge("auth-int"));
  EXPECT_TRUE(server.accepts(second));
  EXPECT_EQ(second.callId(), first.callId());
  EXPECT_GT(second.cseq(), first.cseq());
  EXPECT_EQ(second.body(), "v=0\r\n");
  EXPECT_THAT(second.values("Content-Type"), ElementsAre("application/sdp"));

  // The first transaction ends meanwhile.
  bob.drain(6s);
  bob.reply(second, 200, {.headers = {"Accept: text/plain"}, .body = "v=1\r\n"});
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsOk));

  char body[5];
  // The body is exactly five bytes. A buffer of four gets nothing instead of a cut text, and one
  // of five is enough because no terminator is added.
  EXPECT_EQ(options->GetContent(body, sizeof body - 1, kActiveResponse, nullptr), 0u);
  EXPECT_EQ(options->GetContent(body, sizeof body, kActiveResponse, nullptr), sizeof body);
  // Receive turns the active response into the service's own message: from here on the header is
  // read with kOwnMessage, the active status is 0, and a second Receive finds nothing.
  EXPECT_EQ(options->Receive(), 1);
  EXPECT_STREQ(options->GetHeader("Accept", kOwnMessage, nullptr), "text/plain");
  EXPECT_EQ(options->GetStatusCode(nullptr, kActiveResponse), 0);
  EXPECT_EQ(options->Receive(), 0);

  // Neither the body nor the credentials of the finished query may leak into the next one.
  const SipText next = query();
  EXPECT_EQ(next.body(), "");
  EXPECT_EQ(next.header("Authorization"), "");
}

TEST_F(Options, BothAProxyAndTheFarEndAreAnswered) {
  start();
  SipText request = challenge(query(), proxy, proxy.challenge());
  EXPECT_TRUE(proxy.accepts(request));
  // The far end has not asked yet, so there is nothing to send to it.
  EXPECT_EQ(request.header("Authorization"), "");

  // The SIM stands at 50 and the challenge carries 7, which is out of date, so the retry reports
  // 50 back. The challenge numbered 51 is then fresh and gets a real answer. The proxy's
  // credentials have to stay on both retries.
  task.device().sim.sequenceNumber = 50;
  request = challenge(request, server, server.akaChallenge("AKAv1-MD5", 7));
  EXPECT_TRUE(proxy.accepts(request));
  EXPECT_EQ(server.resynchronisation(request), 50u) << request;

  request = challenge(request, server, server.akaChallenge("AKAv1-MD5", 51));
  EXPECT_TRUE(proxy.accepts(request));
  EXPECT_TRUE(server.accepts(request));
  bob.reply(request, 200);
  // None of the three challenges was reported, just the final outcome.
  EXPECT_THAT(above.reports, ElementsAre(kCcOptionsOk));
}

TEST_F(Options, APeerThatAlwaysChallengesEndsInOneFailure) {
  start();
  for (const bool usesAka : {false, true}) {
    const auto anew = [&](int round) {
      // The AKA number rises with the round, so the SIM does not take a later challenge for an old
      // one and the limit on resends is what ends the query.
      return usesAka ? server.akaChallenge("AKAv2-MD5", round + 1) : server.challenge();
    };
    SipText request = query();
    for (int round = 0; round < KeptRequest::kMaxResends; ++round) {
      request = challenge(request, server, anew(round));
      EXPECT_TRUE(server.accepts(request));
    }
    // One challenge more than may be answered. It must bring the failure and no further request.
    bob.reply(request, 401, anew(KeptRequest::kMaxResends));
    bob.expectSilence(1s);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsFailed));
  }
}

TEST_F(Options, ChallengeValuesAreEchoedByteForByte) {
  start();
  for (const std::string& nonce :
       {std::string("a%250D%250AX-Evil: 1"), std::string("a%0D%0Ab%41"), std::string(450, 'n')}) {
    // Decoding the first nonce once turns %250D into %0D, and decoding it again gives a carriage
    // return, after which X-Evil would be a header of its own. The second needs one decoding for
    // that. The 450 characters show that a long nonce is not cut.
    const SipText request = challenge(query(), server, server.challenge("auth", nonce));
    EXPECT_TRUE(server.accepts(request));
    EXPECT_EQ(request.header("X-Evil"), "");
    bob.reply(request, 200);
  }
}

// A service answers every challenge with one client nonce: the time when it was made, in milliseconds with the lowest
// bit set, however much later the challenges come, and when the answer is challenged again. A service made later has
// its own.
TEST_F(Options, EveryChallengeOfAServiceGetsTheClientNonceOfItsMaking) {
  // The base's start opens no service, which leaves the test free to read the clock just before
  // each one is made.
  ServiceFlow::start();
  const auto clientNonceNow = [&] { return std::to_string(static_cast<std::uint32_t>(world.now().count()) | 1); };
  const std::string firstMadeAt = clientNonceNow();
  std::unique_ptr<SipOptionService> first = open<SipOptionService>();
  // One millisecond might not be enough, as the lowest bit is forced: 1000 and 1001 both give
  // 1001. Two always change the value: 1002 gives 1003.
  world.runFor(2ms);
  const std::string secondMadeAt = clientNonceNow();
  std::unique_ptr<SipOptionService> second = open<SipOptionService>();
  ASSERT_NE(firstMadeAt, secondMadeAt);

  for (const host::Millis wait : {10s, 180s}) {
    world.runFor(wait);
    for (const auto& [service, madeAt] : {std::pair{&first, &firstMadeAt}, std::pair{&second, &secondMadeAt}}) {
      // `query` and `challenge` work on `options`, so the service under test takes that place for
      // a while. The swap below hands it back for the next wait.
      std::swap(options, *service);
      SipText request = challenge(query(), server, server.challenge("auth"));
      EXPECT_EQ(request.authParameter("Authorization", "cnonce"), *madeAt);
      // A second challenge within the same query, to see that a retry does not make a new client
      // nonce.
      request = challenge(request, server, server.challenge("auth"));
      EXPECT_TRUE(server.accepts(request));
      EXPECT_EQ(request.authParameter("Authorization", "cnonce"), *madeAt);
      bob.reply(request, 200);
      std::swap(options, *service);
    }
  }
}

// RFC 3261, 21.2.
TEST_F(Options, Every2xxIsASuccess) {
  start();
  for (const int status : {202, 204}) {
    bob.reply(query(), status);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsOk)) << status;
  }
}

TEST_F(Options, WhatCannotBeAnsweredIsAFailure) {
  start();
  // In order: a header that does not belong to a 401, an unknown algorithm, a rejected spelling of
  // one, an AKA nonce shorter than the 32 bytes of RAND and AUTN, a missing nonce, and a quote
  // that is not closed.
  const struct {
    int status;
    std::string header;
  } cases[] = {
      {401, "Proxy-Authenticate: Digest realm=\"x\", nonce=\"n\""},
      {407, "Proxy-Authenticate: Digest realm=\"x\", nonce=\"0a0b0c\", algorithm=CAVE"},
      {401, "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\", algorithm=md5"},
      {401, "WWW-Authenticate: Digest realm=\"x\", nonce=\"c2hvcnQ=\", algorithm=AKAv1-MD5"},
      {401, "WWW-Authenticate: Digest realm=\"no nonce\""},
      {407, "Proxy-Authenticate: Digest realm=\"unclosed"},
  };
  for (const auto& [status, header] : cases) {
    // The repeated response must not produce a second failure, which the single expected report
    // would reveal.
    bob.repeat(bob.reply(query(), status, {.headers = {header}}));
    bob.expectSilence(100ms);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsFailed)) << header;
  }
  // Lets the clean-up of the last case arrive and drops it, so that the next comparison sees the
  // timeout alone.
  world.runFor(10s);
  above.reports.clear();

  query();
  bob.drain(40s);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsFailed));
  // bob sent nothing: the service shows a timeout as a 408 of its own.
  EXPECT_EQ(options->GetStatusCode(nullptr, kActiveResponse), 408);
}

// The clean-up follows the wait for repeats of a final response (RFC 3261, 17.1.2.2): an OPTIONS that got none, or
// that could not leave, ends with its outcome alone.
TEST_F(Options, TheCleanUpFollowsOnlyAFinalResponse) {
  enum class End { k2xx, k4xx, kNoAnswer, kNoRoute };
  const struct {
    End end;
    std::vector<rzErrorCodes> reports;
  } cases[] = {
      {End::k2xx, {kCcOptionsOk, CC_GENERIC_CLEANUP}},
      {End::k4xx, {kCcOptionsFailed, CC_GENERIC_CLEANUP}},
      {End::kNoAnswer, {kCcOptionsFailed}},
      {End::kNoRoute, {kCcOptionsFailed}},
  };
  start();
  for (const auto& [end, reports] : cases) {
    SCOPED_TRACE(static_cast<int>(end));
    if (end == End::kNoRoute) {
      // The setting is not put back, so this case has to stay the last. `query` cannot be used for
      // it because bob receives nothing.
      task.device().config.normal.outboundProxy = "nowhere.example.com";
      EXPECT_EQ(options->OptionEx() + options->OptionExSend(), 0);
    } else {
      const SipText request = query();
      if (end == End::k2xx) bob.reply(request, 200);
      if (end == End::k4xx) bob.reply(request, 486);
    }
    bob.drain(1min);
    EXPECT_EQ(above.takeReports(), reports);
  }
}

TEST_F(Options, ARegistrationThatIsLostOnTheWayIsAFailure) {
  // The delay keeps the SIM busy while the registration is lost, so the challenge is still
  // unanswered at that moment.
  task.device().sim.answerDelayMs = 100;
  start();
  bob.reply(query(), 401, server.akaChallenge("AKAv1-MD5", 1));
  loseRegistration();
  bob.expectSilence(1s);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcOptionsFailed));

  // Opening a request works without a registration; it is the send that is refused.
  ASSERT_EQ(options->OptionEx(), 0);
  EXPECT_EQ(options->OptionExSend(), kRequestNotRegistered);
}

TEST_F(Options, AChallengeThatTheSimRejectsGetsOneEmptyResponse) {
  start();
  sim().script({kKelAuthNetworkRejected});
  const SipText request = challenge(query(), server, server.akaChallenge("AKAv1-MD5", 1));
  const std::string credentials = request.header("Authorization");
  EXPECT_THAT(credentials, HasSubstr("response=\"\""));
  // The first and the last occurrence are the same, so the parameter stands there once.
  EXPECT_EQ(credentials.find("response="), credentials.rfind("response="));
  EXPECT_EQ(request.authParameter("Authorization", "username"), "alice@ims.example.com");
  // bob has not answered the retry, so the query is still open and there is nothing to report.
  EXPECT_THAT(above.reports, IsEmpty());
}

TEST_F(Options, InitialAuthorizationFollowsItsSetting) {
  task.device().config.sip.initialAuth = kInitialAuthProxyAuthorization;
  start();
  const SipText first = query();
  // The whole value is compared, so the order of the parameters counts too. Response and nonce are
  // empty because no challenge has come yet.
  EXPECT_EQ(first.header("Proxy-Authorization"),
            "Digest uri=\"" + bob.uri() +
                "\",username=\"alice@ims.example.com\",response=\"\",realm=\"ims.example.com\",nonce=\"\"");
  const SipText second = challenge(first, proxy, proxy.challenge());
  EXPECT_TRUE(proxy.accepts(second));
  bob.reply(second, 200);

  // The stored challenge serves the other services of the configuration too.
  options = open<SipOptionService>();
  // A new service, and its first request is already accepted without a challenge.
  EXPECT_TRUE(proxy.accepts(query()));

  SipOptionService nameless(processor.get());
  ASSERT_EQ(nameless.Open("without fields", kCcNoConnection), 0);
  EXPECT_EQ(nameless.rzGenerateInitialAuthHeader(), 1);
}

TEST_F(Options, AdditionalHeadersGoOnTheResentRequestOnce) {
  task.device().config.normal.serviceRoute = "<sip:orig@scscf.example.com;lr>";
  start();
  ASSERT_EQ(options->OptionEx(), 0);
  options->SetHeader("Subject", "first", nullptr);
  options->SetHeader("Subject", "second", nullptr);
  options->SetHeader("Accept-Contact", "*;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service\"", nullptr);
  for (const char* tag : {"a", "b", "c"}) options->AddHeader("Supported", tag, nullptr);
  // AddHeader puts each value in front, giving c, b, a, and RemoveHeader takes away the front one,
  // which leaves b, a. SetHeader replaces instead, so one Subject remains.
  options->RemoveHeader("Supported", nullptr);
  for (const char* type : {"a/a", "b/b"}) options->AddHeader("Accept", type, nullptr);
  options->RemoveHeaderAllValues("Accept", nullptr);
  options->SetDisplayName("Alice");
  ASSERT_EQ(options->OptionExSend(), 0);

  const SipText first = bob.expect("OPTIONS");
  // The same checks run on the request and on its retry: a retry that added the headers again
  // would show two of them.
  for (const SipText& request : {first, challenge(first, server, server.challenge())}) {
    EXPECT_THAT(request.values("Subject"), ElementsAre("second"));
    EXPECT_EQ(request.values("Accept-Contact").size(), 1u) << request;
    EXPECT_THAT(request.values("Supported"), ElementsAre("b", "a"));
    EXPECT_THAT(request.values("Accept"), IsEmpty());
    EXPECT_THAT(request.header("From"), HasSubstr("Alice"));
    EXPECT_THAT(request.header("Route"), HasSubstr("orig@scscf.example.com"));
  }
}

TEST_F(Options, AMultipartBodySurvivesAChallengeAndOneIsReadFromTheResponse) {
  start();
  ASSERT_EQ(options->OptionEx(), 0);
  ASSERT_EQ(options->Openboundary("--b", nullptr), 1);
  ASSERT_EQ(options->SetMultipartMsgbody(reinterpret_cast<const unsigned char*>("one"), 3, nullptr), 1);
  ASSERT_EQ(options->Closeboundary("--b--", nullptr), 1);
  // Without a Content-Type the send is refused, but the request and its parts stay as they are, so
  // setting the header and sending again is enough.
  EXPECT_EQ(options->OptionExSend(), 1);
  options->SetHeader("Content-Type", "multipart/mixed;boundary=b", nullptr);
  ASSERT_EQ(options->OptionExSend(), 0);

  const SipText first = bob.expect("OPTIONS");
  const SipText second = challenge(first, server, server.challenge("auth-int"));
  EXPECT_THAT(first.body(), HasSubstr("one"));
  EXPECT_EQ(second.body(), first.body());
  EXPECT_TRUE(server.accepts(second));

  const std::string part = "--c\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
  bob.reply(second, 200, {.headers = {"Content-Type: multipart/mixed;boundary=c"}, .body = part + part + "--c--\r\n"});
  ASSERT_EQ(options->Receive(), 1);
  // The array ends with a null pointer: two parts, then null at index 2.
  SipMultipartMessageBody** parts = options->GetMultiPartContent(nullptr, kOwnMessage, nullptr, 0);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(std::string(parts[1]->body(), parts[1]->body() + parts[1]->bodyLength()), "hello\r\n");
  EXPECT_EQ(parts[2], nullptr);
}

TEST_F(Options, OpenReadsItsFields) {
  start();
  // Question marks separate the fields. The first names the private user, without its sip: prefix,
  // and if it is empty the configured identity is used. A later field holds the target, and what
  // follows that is ignored.
  const struct {
    const char* uri;
    int result;
    const char* privateId;
  } cases[] = {
      {"sip:carol?x?y?sip:bob@b.example.com?rest", 0, "carol"},
      {"carol?x?sip:bob@b.example.com", 0, "carol"},
      {"sip:?sip:bob@b.example.com", 0, "alice@ims.example.com"},
      {"sip:bob@b.example.com", kErrInvalidArgument, nullptr},
      {"???sip:5070", kErrInvalidArgument, "alice@ims.example.com"},
      {"", kErrInvalidArgument, nullptr},
  };
  for (const auto& [uri, result, privateId] : cases) {
    SCOPED_TRACE(uri);
    options->Close();
    EXPECT_EQ(options->Open(uri, kCcClientConnection), result);
    // EXPECT_STREQ tells null from an empty text. A bare target leaves no identity at all, whereas
    // the row with a bad target has set one before it fails.
    EXPECT_STREQ(options->privateUserId(), privateId);
    EXPECT_EQ(options->CheckConnection(), result == 0);
    if (result == 0) {
      EXPECT_EQ(query().requestUri(), "sip:bob@b.example.com");
    }
  }
}

TEST_F(Options, TextsAreReadWithoutAConnection) {
  SipOptionService closed(nullptr);
  // With no processor behind it the service can still take texts apart, but opening a connection
  // or a request returns 1.
  EXPECT_STREQ(closed.getParameterValue("WWW-Authenticate", "Digest realm=\"r\"", "realm", nullptr), "r");
  EXPECT_STREQ(closed.getParameterValue("Event", "reg;id=7", "id", nullptr), "7");
  EXPECT_EQ(closed.getMinExpiresInContact("<sip:a@b>;expires=60;q=1"), 60);
  // A parameter without a value counts as 0.
  EXPECT_EQ(closed.getMinExpiresInContact("<sip:a@b>;expires"), 0);
  EXPECT_EQ(closed.Open("???sip:a@b", kCcClientConnection), 1);
  EXPECT_EQ(closed.OptionEx(), 1);
}

TEST_F(Options, TheServiceOrItsEndpointMayGoAtAnyTime) {
  task.device().sim.answerDelayMs = 100;
  start();
  bob.reply(query(), 401, server.akaChallenge("AKAv1-MD5", 1));
  ASSERT_EQ(sim().pendingRequests(), 1u);
  options = open<SipOptionService>();
  // Destroying the old service withdrew the SIM request that it was still waiting for.
  EXPECT_EQ(sim().pendingRequests(), 0u);

  // The service is destroyed inside its own report, so after reporting it must not touch its
  // members again.
  above.onReport = [&](auto&, auto) { options.reset(); };
  bob.reply(query(), 200);
  EXPECT_EQ(options, nullptr);

  options = open<SipOptionService>();
  const SipText request = query();
  // The endpoint goes while a query is open. The callback above is still set, so any report now
  // would empty `options` before the last line uses it.
  processor.reset();
  bob.reply(request, 401, server.challenge());
  EXPECT_EQ(options->OptionEx(), 1);
}

}  // namespace
}  // namespace vesk::test
