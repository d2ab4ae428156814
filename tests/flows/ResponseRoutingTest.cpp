// Where a response goes: the received request's Via and the way that the request came (RFC 3261, 18.2).

#include "sip/inc/syntax/HeaderText.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using host::Protocol;

constexpr const char* kCarolIp = "192.0.2.3";

class ResponseRouting : public ConnectionFlow {
 protected:
  ResponseRouting() { task.device().config.normal.outboundProxyPort = kSipPort + 10; }

  Peer carol{world, host::makeAddress(kCarolIp, kSipPort), host::makeAddress(kAliceIp, kSipPort)};
};

std::string receivedOf(const SipText& response) {
  return std::string(parameterValue(response.header("Via"), "received"));
}

TEST_F(ResponseRouting, AViaWithoutPortIsAnsweredAtTheDefaultPortOfItsTransport) {
  start();
  bob.request("INVITE", {.headers = {std::string("Via: SIP/2.0/UDP ") + kBobIp + ";branch=z9hG4bK-noport"}});
  bob.expect(100);
  SipServerConnection* call = app.lastRequest();
  ASSERT_EQ(respond(call, 200, "v=0\r\n"), kSent);
  const SipText ok = bob.expect(200);
  ASSERT_EQ(call->send(), kSent);
  EXPECT_EQ(bob.expect(200).text, ok.text);
}

TEST_F(ResponseRouting, AUdpResponseGoesToTheSourceOrToMaddrAndSaysWhereTheRequestCameFrom) {
  start();
  const std::string bobIp = kBobIp;
  const struct {
    std::string via;
    Peer* answered;
    std::string received;
  } cases[] = {
      {"SIP/2.0/UDP 192.0.2.99:5060", &bob, bobIp},
      {"SIP/2.0/UDP bob.invalid:5060", &bob, bobIp},
      {"SIP/2.0/UDP bob.invalid", &bob, bobIp},
      {"SIP/2.0/UDP " + bobIp + ":5060", &bob, ""},
      // A sender does not choose the address that the response goes to by naming it as its source.
      {"SIP/2.0/UDP " + bobIp + ":5060;received=" + kCarolIp, &bob, ""},
      {"SIP/2.0/UDP 192.0.2.99:5060;maddr=" + std::string(kCarolIp), &carol, bobIp},
  };
  for (const auto& c : cases) {
    bob.request("OPTIONS", {.headers = {"Via: " + c.via + ";branch=z9hG4bK-" + std::to_string(&c - cases)}});
    ASSERT_EQ(respond(app.lastRequest(), 200), kSent) << c.via;
    const SipText response = c.answered->expect(200);
    EXPECT_EQ(receivedOf(response), c.received) << c.via;
    EXPECT_EQ(withoutParameter(withoutParameter(response.header("Via"), "received"), "branch"),
              withoutParameter(c.via, "received"));
    (c.answered == &bob ? carol : bob).expectSilence();
  }
}

// A dispatcher that lets the received of a sender pass still writes its own after it (RFC 3261, 18.2.1). A Via with
// two is refused, and the refusal goes where the dispatcher said.
TEST_F(ResponseRouting, OnlyTheLastReceivedIsBelieved) {
  start();
  const std::string via = std::string("Via: SIP/2.0/UDP 10.0.0.9:5060;received=") + kCarolIp + ";branch=z9hG4bK-last" +
                          ";received=" + kBobIp;
  const std::string payload = std::string(512, '\0') + bob.composeRequest("OPTIONS", {.headers = {via}}) + '\0' + '\0';
  dispatcher.tell({.id = static_cast<int8_t>(FromDispatcher::kSipMessage), .payload = payload, .param1 = 1});
  bob.expect(400);
  carol.expectSilence();
}

TEST_F(ResponseRouting, ARequestThatCameOverTcpIsAnsweredOnItsConnectionWhateverItsViaSays) {
  start();
  bob.use(Protocol::kTcp);
  for (const std::string via : {"SIP/2.0/UDP 192.0.2.99:5070", "SIP/2.0/TCP 192.0.2.99:5070;maddr=192.0.2.3"}) {
    bob.request("OPTIONS", {.headers = {"Via: " + via + ";branch=z9hG4bK-" + std::to_string(via.size())}});
    ASSERT_EQ(respond(app.lastRequest(), 200), kSent) << via;
    EXPECT_TRUE(bob.expect(200).overTcp()) << via;
    carol.expectSilence();
  }
}

TEST_F(ResponseRouting, TheRepeatsOfAFinalResponseToATcpRequestTakeItsConnectionToo) {
  start();
  bob.use(Protocol::kTcp);
  const std::string via = "Via: SIP/2.0/UDP 192.0.2.99:5060;maddr=" + std::string(kCarolIp) + ";branch=z9hG4bK-";
  for (const int status : {200, 486}) {
    const SipText invite = bob.request("INVITE", {.headers = {via + std::to_string(status)}});
    bob.expect(100);
    SipServerConnection* call = app.lastRequest();
    ASSERT_EQ(respond(call, status), kSent);
    if (status == 200) ASSERT_EQ(call->send(), kSent);
    const std::vector<SipText> answers = bob.drain(2s);
    EXPECT_GE(answers.size(), 2u) << status;
    for (const SipText& answer : answers) EXPECT_TRUE(answer.overTcp()) << answer;
    carol.expectSilence();
    bob.ack(invite, answers.front());
  }
}

// Neither a Via that names UDP nor headers that the dispatcher and the library read apart send it over UDP.
TEST_F(ResponseRouting, AnAnswerToATcpRequestNeverTakesUdp) {
  start();
  bob.use(Protocol::kTcp);
  const struct {
    std::vector<std::string> headers;
    bool closes;
  } cases[] = {
      {{"Via: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK-udp"}, true},
      {{"Via: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK-two", "Call-ID: first@x", "Call-ID: second@x"}, false},
      {{"Via: SIP/2.0/UDP 10.0.0.9:5060;branch=z9hG4bK-both", "Call-ID: third@x", "Call-ID: fourth@x"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.front());
    bob.request("OPTIONS", {.headers = c.headers});
    if (c.closes) bob.closeConnections();
    ASSERT_EQ(respond(app.lastRequest(), 200), kSent);
    EXPECT_TRUE(bob.expect(200).overTcp());
  }
}

// A proxy that keeps no state passes on the repeats of a request that came to it over UDP (RFC 3261, 16.11), so a
// final response is sent again over TCP too. The core repeats a 2xx by itself.
TEST_F(ResponseRouting, ARepeatedInviteGetsItsFailureAgainOnEitherTransport) {
  start();
  for (const Protocol protocol : {Protocol::kUdp, Protocol::kTcp}) {
    bob.use(protocol);
    const SipText invite = bob.request("INVITE");
    bob.expect(100);
    ASSERT_EQ(respond(app.lastRequest(), 486), kSent);
    const SipText answer = bob.expect(486);
    bob.repeat(invite);
    const SipText again = bob.expect(486);
    EXPECT_EQ(again.text, answer.text);
    EXPECT_EQ(again.overTcp(), protocol == Protocol::kTcp);
    bob.ack(invite, answer);
  }
}

// Nothing listens at the sent-by port, so only the request's connection reaches bob.
TEST_F(ResponseRouting, TheAnswerToACancelLeavesItsInviteTheConnection) {
  start();
  bob.use(Protocol::kTcp);
  const SipText invite =
      bob.request("INVITE", {.headers = {"Via: SIP/2.0/TCP 10.0.0.9:5999;branch=z9hG4bK-cancelled"}});
  bob.expect(100);
  bob.cancel(invite);
  const SipText answers[] = {bob.next(), bob.next()};
  std::vector<std::string> methods;
  for (const SipText& answer : answers) {
    EXPECT_TRUE(answer.overTcp());
    methods.push_back(std::to_string(answer.status()) + " " + answer.cseqMethod());
  }
  EXPECT_THAT(methods, testing::UnorderedElementsAre("200 CANCEL", "487 INVITE"));
}

TEST_F(ResponseRouting, AClosedConnectionIsOpenedAgainToTheReceivedAddressAndTheSentByPort) {
  start();
  bob.use(Protocol::kTcp);
  const std::string bobIp = kBobIp;
  for (const std::string& via :
       {"SIP/2.0/TCP " + bobIp + ":5060", "SIP/2.0/TCP " + bobIp, std::string("SIP/2.0/TCP bob.invalid")}) {
    bob.request("OPTIONS", {.headers = {"Via: " + via + ";branch=z9hG4bK-" + std::to_string(via.size())}});
    bob.closeConnections();
    ASSERT_EQ(respond(app.lastRequest(), 200), kSent) << via;
    EXPECT_TRUE(bob.expect(200).overTcp()) << via;
  }
}

}  // namespace
}  // namespace vesk::test
