// vesk-ua on the virtual clock, where the wake-ups of its loop can be counted.

#include <csignal>

#include "examples/ua/Commands.h"
#include "host/dispatcher/Transport.h"
#include "host/kel/VirtualWorld.h"
#include "tests/support/HostTest.h"
#include "tests/support/Peer.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

std::optional<ua::Settings> settingsOf(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return ua::readSettings(static_cast<int>(arguments.size()), arguments.data());
}

// Runs the answerer until `to` and gives the wake-ups of its loop between `from` and `to`; each alarm wakes it once.
uint64_t wakeUpsOfAnswerer(host::VirtualWorld& world, host::Millis from, host::Millis to) {
  const auto settings = settingsOf({"vesk-ua", "--quiet", "--listen", "127.0.0.1:5060", "answer"});
  if (!settings) ADD_FAILURE() << "the settings do not read";
  uint64_t wakeUpsAtStart = 0;
  uint64_t wakeUpsAtEnd = 0;
  host::Alarm start;
  host::Alarm end;
  start.set(world, from, [&] { wakeUpsAtStart = world.wakeUps(); });
  end.set(world, to, [&] {
    wakeUpsAtEnd = world.wakeUps();
    world.raise(SIGTERM);
  });
  if (settings) ua::run(world, *settings);
  return wakeUpsAtEnd - wakeUpsAtStart;
}

TEST(IdleAnswerer, SleepsUntilASignalWakesIt) {
  const LeakCheck leakCheck;
  host::VirtualWorld world;
  EXPECT_EQ(wakeUpsOfAnswerer(world, 1s, 31s), 1u);
  EXPECT_TRUE(ua::interrupted());
}

TEST(IdleAnswerer, SleepsAgainOnceTheTransactionsOfATrafficHaveEnded) {
  const LeakCheck leakCheck;
  host::VirtualWorld world;
  int answers = 0;
  host::Transport peer(world.wire(), rzKelInetPton("127.0.0.2"),
                       [&](const host::Path&, std::string_view) { ++answers; });
  ASSERT_TRUE(peer.listen(5060));
  host::Alarm asks;
  asks.set(world, 1s, [&] {
    peer.send({host::Protocol::kUdp, host::makeAddress("127.0.0.1", 5060), 5060},
              "OPTIONS sip:ua@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK1\r\n"
              "From: <sip:peer@127.0.0.2>;tag=1\r\nTo: <sip:ua@127.0.0.1>\r\nCall-ID: 1@127.0.0.2\r\n"
              "CSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
  });
  // Once the transactions have ended, only the last alarm wakes the loop.
  EXPECT_EQ(wakeUpsOfAnswerer(world, 2min, 1h), 1u);
  EXPECT_EQ(answers, 1);
}

// The answerer names the call that has ended after closing the handler that brought the news, and a re-INVITE's ACK
// closes its handler before the re-INVITE is forgotten: the Call-ID, read from the handler, outlives the close.
TEST(Answerer, NamesACallThatEndsAfterClosingTheHandlerThatToldOfIt) {
  struct Case {
    const char* ending;
    bool isAcknowledged;
    bool isReInvited;
    bool hangsUp;
  };
  const Case cases[] = {
      {"ended by the caller", true, false, true},
      {"ended by the caller", true, true, true},
      {"failed: no ACK", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ending) + (c.isReInvited ? " after a re-INVITE" : ""));
    const LeakCheck leakCheck;
    host::VirtualWorld world;
    Peer bob(world, host::makeAddress("127.0.0.2", 5060), host::makeAddress("127.0.0.1", 5060));
    const auto settings = settingsOf({"vesk-ua", "--listen", "127.0.0.1:5060", "answer"});
    ASSERT_TRUE(settings);

    // bob acts from the loop that the answerer runs.
    SipText invite;
    SipText accepted;
    host::Alarm calls;
    host::Alarm hangsUp;
    host::Alarm stops;
    calls.set(world, 1s, [&] {
      invite = bob.request("INVITE", {.body = "v=0\r\n"});
      for (const SipText& answer : bob.drain()) {
        if (answer.status() == 200) accepted = answer;
      }
      ASSERT_EQ(accepted.status(), 200);
      if (!c.isAcknowledged) return;
      bob.ack(invite, accepted);
      if (!c.isReInvited) return;
      const SipText reInvite = bob.requestInDialog(invite, accepted, "INVITE", {.body = "v=0\r\n"});
      bob.ack(reInvite, bob.expectAfterTrying(200, 0ms));
    });
    hangsUp.set(world, 2s, [&] {
      if (!c.hangsUp) return;
      bob.requestInDialog(invite, accepted, "BYE");
      bob.expect(200, 0ms);
    });
    stops.set(world, 1min, [&] { world.raise(SIGTERM); });

    testing::internal::CaptureStdout();
    bool hasFailed = false;
    try {
      ua::run(world, *settings);
    } catch (const ua::Failure&) {
      hasFailed = true;
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hasFailed, !c.isAcknowledged);
    EXPECT_THAT(said, testing::HasSubstr("call " + invite.callId() + " " + c.ending));
  }
}

// The 200 carries the phone's SDP as it stands: at once after a 180, or after the PRACK of a 180 that went reliably
// (RFC 3262, 3). A second INVITE of a call that is up is a loop (RFC 3261, 8.2.2.2).
TEST(Answerer, AnswersWithItsSdpOnceTheRingingHasArrived) {
  constexpr int kLoopDetected = 482;
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    bool isReliable;
  };
  const Case cases[] = {
      {"180 sent once", {}, false},
      {"180 sent reliably", {"Require: 100rel"}, true},
  };
  const std::string sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 9 RTP/AVP 0\r\n"
      "a=inactive\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeakCheck leakCheck;
    host::VirtualWorld world;
    Peer bob(world, host::makeAddress("127.0.0.2", 5060), host::makeAddress("127.0.0.1", 5060));
    const auto settings = settingsOf({"vesk-ua", "--quiet", "--listen", "127.0.0.1:5060", "answer"});
    ASSERT_TRUE(settings);

    SipText ringing;
    SipText accepted;
    SipText acceptedBeforePrack;
    SipText loop;
    host::Alarm calls;
    host::Alarm stops;
    const auto keepAnswers = [&] {
      for (const SipText& answer : bob.drain()) {
        if (answer.status() == vesk::kStatusRinging) ringing = answer;
        if (answer.status() == vesk::kStatusOk && answer.cseqMethod() == "INVITE") accepted = answer;
      }
    };
    calls.set(world, 1s, [&] {
      const SipText invite = bob.request("INVITE", {.headers = c.headers, .body = "v=0\r\n"});
      keepAnswers();
      acceptedBeforePrack = accepted;
      if (c.isReliable) {
        bob.requestInDialog(
            invite, ringing, "PRACK",
            {.headers = {"RAck: " + ringing.header("RSeq") + " " + std::to_string(invite.cseq()) + " INVITE"}});
        keepAnswers();
      }
      bob.ack(invite, accepted);
      bob.request("INVITE", {.headers = {"Call-ID: " + invite.callId()}, .body = "v=0\r\n"});
      loop = bob.expectAfterTrying(kLoopDetected, 0ms);
      bob.requestInDialog(invite, accepted, "BYE");
      bob.expect(vesk::kStatusOk, 0ms);
    });
    stops.set(world, 1min, [&] { world.raise(SIGTERM); });
    ua::run(world, *settings);

    EXPECT_EQ(!ringing.header("RSeq").empty(), c.isReliable);
    EXPECT_EQ(!acceptedBeforePrack, c.isReliable);
    EXPECT_EQ(accepted.header("Content-Type"), "application/sdp");
    EXPECT_EQ(accepted.body(), sdp);
    EXPECT_TRUE(loop);
  }
}

}  // namespace
}  // namespace vesk::test
