// The example program: against SIPp's built-in scenarios, against itself, and used wrongly.

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>

#include "tests/interop/Sipp.h"
#include "tests/support/Authority.h"
#include "tests/support/Peer.h"
#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using host::Protocol;
using testing::HasSubstr;
using Words = std::vector<std::string>;

// Runs vesk-ua as a process and checks its exit status and output against SIPp, against another
// vesk-ua, and against a Peer that the test scripts message by message. A vesk-ua that answers has
// to print "answering" before its caller starts. Where the test plays the far end itself, it also
// checks what arrives there, such as the CSeq of an ACK or the Call-ID of a BYE.
constexpr int kCalls = 3;

class UserAgent : public testing::Test {
 protected:
  // Both insertions are at the front, so the program has to come last: {"demo"} over TCP becomes
  // "vesk-ua --tcp demo".
  static Process start(Words arguments, Protocol protocol = Protocol::kUdp) {
    if (protocol == Protocol::kTcp) arguments.insert(arguments.begin(), "--tcp");
    arguments.insert(arguments.begin(), VESK_PROGRAMS_DIR "/vesk-ua");
    return Process(arguments);
  }

  const std::unique_ptr<host::World> world = host::makeRealWorld();
  // One port serves the whole test. A loop that starts a callee on it in each round has to wait
  // for that callee's end before the next round.
  const uint16_t port = freePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
};

TEST_F(UserAgent, AnswersSipp) {
  for (const Protocol protocol : {Protocol::kUdp, Protocol::kTcp}) {
    // Started without --tcp in both rounds: the answering side has to take TCP calls without being
    // told.
    Process callee = start({"--listen", address, "--count", std::to_string(kCalls), "answer"});
    ASSERT_TRUE(callee.awaitOutput(*world, "answering")) << callee.output();
    Process caller(sipp(protocol, freePort(), kCalls, {"-sn", "uac", address}));
    EXPECT_EQ(caller.wait(*world), 0) << caller.output();
    EXPECT_EQ(callee.wait(*world), 0) << callee.output();
  }
}

TEST_F(UserAgent, CallsSipp) {
  for (const Protocol protocol : {Protocol::kUdp, Protocol::kTcp}) {
    const uint16_t sippPort = freePort();
    Process callee(sipp(protocol, sippPort, kCalls, {"-sn", "uas"}));
    ASSERT_TRUE(callee.awaitPort(*world, sippPort)) << callee.output();
    Process caller = start(
        {"--count", std::to_string(kCalls), "call", "sip:service@127.0.0.1:" + std::to_string(sippPort)}, protocol);
    EXPECT_EQ(caller.wait(*world), 0) << caller.output();
    EXPECT_EQ(callee.wait(*world), 0) << callee.output();
  }
}

TEST_F(UserAgent, DrawsItsDemo) {
  for (const Protocol protocol : {Protocol::kUdp, Protocol::kTcp}) {
    Process demo = start({"--sigcomp", "demo"}, protocol);
    EXPECT_EQ(demo.wait(*world), 0) << demo.output();
    // The pattern fixes the order of the messages as well as their presence.
    EXPECT_THAT(demo.output(), testing::ContainsRegex("OPTIONS.*MESSAGE.*INVITE.*PRACK.*ACK.*200 OK \\(BYE\\)"));
  }
}

TEST_F(UserAgent, RegistersAndSendsAMessageThroughAka) {
  const uint16_t proxyPort = freePort();
  // Plays the proxy, and answers only as the test tells it to.
  Peer network(*world, host::makeAddress("127.0.0.1", proxyPort), host::makeAddress("127.0.0.1", port));
  Process agent({VESK_PROGRAMS_DIR "/vesk-ua", "--listen", address, "--proxy", "127.0.0.1:" + std::to_string(proxyPort),
                 "--id", "sip:alice@ims.example.com", "--register", "--trace", "message", network.uri(), "Hello"},
                {"VESK_AKA_K=" + testSimCard().key, "VESK_AKA_OPC=" + testSimCard().opc});

  // AKA refuses a sequence number that is not fresh, so each challenge takes the next one: the
  // card's number plus 1 for the REGISTER, plus 2 for the MESSAGE.
  uint64_t sequenceNumber = testSimCard().sequenceNumber;
  std::vector<SipText> answered;
  // The two rounds differ as registrar and proxy do: 401 for the REGISTER, 407 for the MESSAGE.
  for (auto [method, authority] : {std::pair("REGISTER", Authority(401)), {"MESSAGE", Authority(407)}}) {
    const SipText first = network.expect(method);
    network.reply(first, authority.status(), authority.akaChallenge("AKAv1-MD5", ++sequenceNumber));
    // The first request may be repeated before its challenge arrives. A repeat has the same CSeq
    // and is passed over; the request with credentials has a new one. An empty result ends the
    // loop, and the check below then fails.
    SipText second = network.expect(method);
    while (second && second.cseq() == first.cseq()) second = network.expect(method);
    EXPECT_TRUE(authority.accepts(second));
    network.reply(second, 200);
    answered.push_back(second);
  }

  EXPECT_EQ(agent.wait(*world), 0) << agent.output();
  EXPECT_EQ(answered.back().body(), "Hello");
  // A REGISTER with Expires: 0 removes the binding, and the trace has to show it.
  EXPECT_THAT(agent.output(), HasSubstr("Expires: 0"));
  // front() is the REGISTER with credentials. Its digest response went over the wire but must not
  // appear in the trace.
  EXPECT_THAT(agent.output(), testing::Not(HasSubstr(answered.front().authParameter("Authorization", "response"))));
}

// It waits as long as an unacknowledged 200 lasts, so it runs with the heavy suites.
using PeerUserAgent = UserAgent;

TEST_F(PeerUserAgent, SendsEachCallsByeToItsOwnCaller) {
  Process callee = start({"--listen", address, "--count", "2", "answer"});
  ASSERT_TRUE(callee.awaitOutput(*world, "answering")) << callee.output();
  Peer first(*world, host::makeAddress("127.0.0.1", freePort()), host::makeAddress("127.0.0.1", port));
  Peer second(*world, host::makeAddress("127.0.0.1", freePort()), host::makeAddress("127.0.0.1", port));

  // The first caller never acknowledges, so the answerer gives up on its call with a BYE (RFC 3261, 13.3.1.4).
  const SipText unacknowledged = first.request("INVITE", {.headers = {"Call-ID: first@127.0.0.1"}});
  first.expectAfterTrying(180);
  const SipText invite = second.request("INVITE", {.headers = {"Call-ID: second@127.0.0.1"}});
  second.expectAfterTrying(180);
  const SipText ok = second.expect(200);
  second.ack(invite, ok);

  // The unacknowledged 200 is repeated until the answerer gives up after 64 times T1, which is 32
  // s with the usual 500 ms. The 40 s allowed for each further message cover that.
  SipText message = first.next();
  while (message.status() == 200) message = first.next(std::chrono::seconds(40));
  EXPECT_EQ(message.method(), "BYE") << message;
  EXPECT_EQ(message.callId(), unacknowledged.callId());
  first.reply(message, 200);
  // Nothing of the first call may have reached the second caller.
  for (const SipText& late : second.drain()) EXPECT_NE(late.callId(), unacknowledged.callId()) << late;

  // The second call has to outlive the first one's end, and still be ended by its own caller.
  second.requestInDialog(invite, ok, "BYE");
  EXPECT_EQ(second.expect(200).cseqMethod(), "BYE");
  EXPECT_TRUE(callee.wait(*world)) << callee.output();
}

TEST_F(UserAgent, HangsUpWhenInterrupted) {
  for (const bool interruptsCallee : {true, false}) {
    Process callee = start({"--listen", address, "--count", "1", "answer"});
    ASSERT_TRUE(callee.awaitOutput(*world, "answering")) << callee.output();
    // The hold is long enough that the signal, not the caller's own hang-up, ends the call.
    Process caller = start({"--hold", "600000", "call", "sip:bob@" + address});
    ASSERT_TRUE(callee.awaitOutput(*world, "established")) << callee.output();

    (interruptsCallee ? callee : caller).signal(SIGINT);
    EXPECT_EQ(callee.wait(*world), 0) << callee.output();
    // The callee succeeds either way. The caller succeeds when the other side hangs up, but
    // reports 1 when it was itself interrupted before its hold was over.
    EXPECT_EQ(caller.wait(*world), interruptsCallee ? 0 : 1) << caller.output();
  }
}

// Interrupted while the callee rings, it cancels the call and waits for the INVITE's end, so that the 487 gets its ACK.
TEST_F(UserAgent, CancelsWhenInterruptedWhileRinging) {
  Peer bob(*world, host::makeAddress("127.0.0.1", freePort()), host::makeAddress("127.0.0.1", port));
  Process caller = start({"--listen", address, "call", bob.contact()});
  const SipText invite = bob.expect("INVITE");
  bob.reply(invite, 180);
  ASSERT_TRUE(caller.awaitOutput(*world, "180")) << caller.output();

  caller.signal(SIGINT);
  bob.reply(bob.expect("CANCEL"), 200);
  // The 200 answers the CANCEL alone. The INVITE is still open, so the caller has to stay, silent
  // and without an exit status.
  bob.expectSilence(std::chrono::milliseconds(300));
  EXPECT_FALSE(caller.exitStatus()) << caller.output();
  bob.reply(invite, 487);
  // The ACK of a final response other than 2xx repeats the INVITE's CSeq number.
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  EXPECT_EQ(caller.wait(*world), 1) << caller.output();
}

// A second interrupt while it waits for the cancelled INVITE's end stops it at once, as an interrupt stops a program.
TEST_F(UserAgent, StopsAtASecondInterruptWhileTheCallEnds) {
  Peer bob(*world, host::makeAddress("127.0.0.1", freePort()), host::makeAddress("127.0.0.1", port));
  Process caller = start({"--listen", address, "call", bob.contact()});
  bob.reply(bob.expect("INVITE"), 180);
  ASSERT_TRUE(caller.awaitOutput(*world, "180")) << caller.output();

  caller.signal(SIGINT);
  // Waiting for the CANCEL shows that the first signal was handled. Two signals sent back to back
  // could merge into one, as a pending SIGINT is not queued.
  bob.reply(bob.expect("CANCEL"), 200);
  caller.signal(SIGINT);
  // The shell's convention: SIGINT is 2, so the status is 130.
  constexpr int kKilledBySignal = 128;
  EXPECT_EQ(caller.wait(*world), kKilledBySignal + SIGINT) << caller.output();
}

// A 2xx without a To tag makes a dialog all the same (RFC 3261, 12.1.2).
TEST_F(UserAgent, AcknowledgesAnAnswerWithoutToTag) {
  Peer bob(*world, host::makeAddress("127.0.0.1", freePort()), host::makeAddress("127.0.0.1", port));
  Process caller = start({"--listen", address, "--hold", "0", "call", bob.contact()});
  const SipText invite = bob.expect("INVITE");
  bob.reply(invite, 200, {.toTag = ""});
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  const SipText bye = bob.expect("BYE");
  // The BYE has to repeat the missing tag as it was, not make one up.
  EXPECT_EQ(bye.toTag(), "");
  bob.reply(bye, 200);
  EXPECT_EQ(caller.wait(*world), 0) << caller.output();
}

TEST_F(UserAgent, FailsWithOneClearLine) {
  // Holds the fixture's port for all the cases: it makes the port in use, and it is the server
  // that refuses the SUBSCRIBE with 403.
  Process occupant = start({"--listen", address, "answer"});
  ASSERT_TRUE(occupant.awaitOutput(*world, "answering")) << occupant.output();

  constexpr int kUsage = 2;
  constexpr int kFailure = 1;
  // Nobody listens on this port, so a TCP connection to it is refused.
  const std::string closed = "sip:bob@127.0.0.1:" + std::to_string(freePort());
  const std::tuple<Words, int, std::string> cases[] = {
      {{"dance"}, kUsage, "see --help"},
      {{"call", "bob"}, kUsage, "is not a SIP URI"},
      {{"call", "sips:bob@" + address}, kUsage, "needs TLS"},
      {{"call", "tel:+15551234567"}, kUsage, "needs --proxy"},
      {{"--hold", "x", "call", closed}, kUsage, "--hold: x is not a number"},
      {{"--count", "0", "answer"}, kUsage, "--count: 0 is out of range"},
      {{"--listen", "[::1]:0", "call", closed}, kUsage, "::1 is IPv6, and 127.0.0.1 is IPv4"},
      {{"--register", "answer"}, kUsage, "needs --proxy"},
      {{"--listen", address, "answer"}, kFailure, "the port is in use"},
      {{"--quiet", "--tcp", "call", closed}, kFailure, "cannot connect to 127.0.0.1"},
      {{"--tcp", "options", closed}, kFailure, "cannot connect to 127.0.0.1"},
      {{"subscribe", "sip:bob@" + address, "presence"}, kFailure, "SUBSCRIBE failed: 403"},
      {{"publish", "sip:bob@" + address, "missing.xml"}, kFailure, "cannot read"},
  };
  for (const auto& [arguments, status, complaint] : cases) {
    Process agent = start(arguments);
    EXPECT_EQ(agent.wait(*world), status) << complaint;
    const std::string output = agent.output();
    EXPECT_THAT(output, HasSubstr(complaint));
    // Exactly one newline: a usage text or a second message after the complaint would fail here.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
}

}  // namespace
}  // namespace vesk::test
