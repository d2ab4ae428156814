// vesk-ua on the virtual clock, where the wake-ups of its loop can be counted.

#include <csignal>

#include "examples/ua/Commands.h"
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

}  // namespace
}  // namespace vesk::test
