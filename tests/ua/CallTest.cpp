// vesk-ua's calls on the virtual clock, against a callee that does only what the test says.

#include "examples/ua/Commands.h"
#include "host/kel/VirtualWorld.h"
#include "tests/support/HostTest.h"
#include "tests/support/Peer.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// What `vesk-ua --quiet --listen 127.0.0.1:5060 call <bob>` reads from its command line.
std::optional<ua::Settings> callSettings(const Peer& bob) {
  std::vector<std::string> words = {"vesk-ua", "--quiet", "--listen", "127.0.0.1:5060", "call", bob.contact()};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return ua::readSettings(static_cast<int>(arguments.size()), arguments.data());
}

// The callee rings, or only its proxy has said 100, for longer than Timer B, so the library gives the call up with a
// CANCEL. The final response that comes after that is acknowledged, and a 2xx ended, only while vesk-ua still runs
// (RFC 3261, 9.1 and 13.2.2.4).
TEST(UserAgentCall, StaysForTheEndOfAnInviteThatTimerBGaveUp) {
  struct Case {
    int provisional;
    int late;
  };
  for (const Case c : {Case{180, 487}, Case{180, 200}, Case{100, 487}, Case{100, 200}}) {
    SCOPED_TRACE(std::to_string(c.provisional) + " " + std::to_string(c.late));
    const LeakCheck leakCheck;
    host::VirtualWorld world;
    Peer bob(world, host::makeAddress("127.0.0.2", 5060), host::makeAddress("127.0.0.1", 5060));
    const auto settings = callSettings(bob);
    ASSERT_TRUE(settings);

    // bob acts from the loop that vesk-ua runs.
    SipText invite;
    bool isEnded = false;
    host::Alarm rings;
    host::Alarm cancelled;
    host::Alarm answers;
    rings.set(world, 1ms, [&] {
      invite = bob.expect("INVITE", 0ms);
      bob.reply(invite, c.provisional);
    });
    // The CANCEL has been repeated by then.
    cancelled.set(world, 40s, [&] {
      const std::vector<SipText> cancels = bob.drain();
      ASSERT_FALSE(cancels.empty());
      for (const SipText& cancel : cancels) EXPECT_EQ(cancel.method(), "CANCEL");
      bob.reply(cancels.front(), 200);
    });
    answers.set(world, 50s, [&] {
      bob.reply(invite, c.late, {.toTag = "late"});
      EXPECT_EQ(bob.expect("ACK", 0ms).cseq(), invite.cseq());
      if (c.late == 200) bob.reply(bob.expect("BYE", 0ms), 200);
      isEnded = true;
    });

    EXPECT_THROW(ua::run(world, *settings), ua::Failure);
    EXPECT_TRUE(isEnded);
    bob.expectSilence();
  }
}

// A 200 that the library cannot keep (here one on an early dialog that the callee denied to the PRACK) is acknowledged
// and ended by the library, and fails the INVITE with that 200: the call has failed then, not after the ringing limit.
TEST(UserAgentCall, FailsWhenTheLibraryEndsTheAnswer) {
  const LeakCheck leakCheck;
  host::VirtualWorld world;
  Peer bob(world, host::makeAddress("127.0.0.2", 5060), host::makeAddress("127.0.0.1", 5060));
  const auto settings = callSettings(bob);
  ASSERT_TRUE(settings);

  host::Alarm answers;
  answers.set(world, 1ms, [&] {
    const SipText invite = bob.expect("INVITE", 0ms);
    bob.reply(invite, 183, {.headers = {"Require: 100rel", "RSeq: 1"}, .toTag = "denied"});
    bob.reply(bob.expect("PRACK", 0ms), 481);
    bob.reply(invite, 200, {.toTag = "denied"});
    EXPECT_EQ(bob.expect("ACK", 0ms).toTag(), "denied");
    bob.reply(bob.expect("BYE", 0ms), 200);
  });

  try {
    ua::run(world, *settings);
    ADD_FAILURE() << "the call did not fail";
  } catch (const ua::Failure& failure) {
    EXPECT_STREQ(failure.what(), "call failed: 200 OK");
  }
  bob.expectSilence();
}

}  // namespace
}  // namespace vesk::test
