// vesk-ua on the virtual clock, where the wake-ups of its loop can be counted.

#include <csignal>

#include "examples/ua/Commands.h"
#include "host/dispatcher/Transport.h"
#include "host/kel/VirtualWorld.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

std::optional<ua::Settings> settingsOf(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  return ua::readSettings(static_cast<int>(arguments.size()), arguments.data());
}

TEST(IdleAnswerer, SleepsUntilASignalWakesIt) {
  const LeakCheck leakCheck;
  host::VirtualWorld world;
  const auto settings = settingsOf({"vesk-ua", "--quiet", "--listen", "127.0.0.1:5060", "answer"});
  ASSERT_TRUE(settings);

  // Each alarm wakes the loop once.
  uint64_t wakeUpsWhenSettled = 0;
  uint64_t wakeUpsWhenIdle = 0;
  host::Alarm settled;
  host::Alarm idle;
  settled.set(world, 1s, [&] { wakeUpsWhenSettled = world.wakeUps(); });
  idle.set(world, 31s, [&] {
    wakeUpsWhenIdle = world.wakeUps();
    world.raise(SIGTERM);
  });
  ua::run(world, *settings);

  EXPECT_EQ(wakeUpsWhenIdle - wakeUpsWhenSettled, 1u);
  EXPECT_TRUE(ua::interrupted());
}

TEST(IdleAnswerer, SleepsAgainOnceTheTransactionsOfATrafficHaveEnded) {
  const LeakCheck leakCheck;
  host::VirtualWorld world;
  const auto settings = settingsOf({"vesk-ua", "--quiet", "--listen", "127.0.0.1:5060", "answer"});
  ASSERT_TRUE(settings);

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
  uint64_t wakeUpsWhenQuiet = 0;
  uint64_t wakeUpsLater = 0;
  host::Alarm quiet;
  host::Alarm later;
  quiet.set(world, 2min, [&] { wakeUpsWhenQuiet = world.wakeUps(); });
  later.set(world, 1h, [&] {
    wakeUpsLater = world.wakeUps();
    world.raise(SIGTERM);
  });
  ua::run(world, *settings);

  EXPECT_EQ(answers, 1);
  EXPECT_EQ(wakeUpsLater - wakeUpsWhenQuiet, 1u);
}

}  // namespace
}  // namespace vesk::test
