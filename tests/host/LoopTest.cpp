// The loop's own parts: actions, their queue and alarms on the virtual clock.

#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/kel/VirtualWorld.h"

namespace vesk::host {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::Pair;

// A capture that counts its live copies, so that a lost or doubled one shows. The padding decides where it is held.
template <size_t Padding>
struct Counted {
  std::shared_ptr<int> runs = std::make_shared<int>(0);
  std::array<char, Padding> padding{};
  void operator()() const { ++*runs; }
};

template <typename Capture>
void checkOwnership() {
  const Capture capture;
  Action first = capture;
  EXPECT_EQ(capture.runs.use_count(), 2);
  Action second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from action is empty
  second();
  Action third;
  third = std::move(second);
  third();
  EXPECT_EQ(*capture.runs, 2);
  EXPECT_EQ(capture.runs.use_count(), 2);
  third = nullptr;
  EXPECT_EQ(capture.runs.use_count(), 1);
}

TEST(Loop, AnActionOwnsItsCaptureInPlaceOrOnTheHeap) {
  checkOwnership<Counted<1>>();
  checkOwnership<Counted<64>>();
}

TEST(Loop, TheQueueKeepsItsOrderWhileItIsAddedToAndTakenFrom) {
  Fifo<std::string> queue;
  std::vector<std::string> taken;
  int added = 0;
  for (; added < 100; ++added) queue.push(std::to_string(added));
  // Never dry, so that it gives back the room of what it has taken.
  for (; added < 1000; ++added) {
    taken.push_back(queue.pop());
    queue.push(std::to_string(added));
  }
  while (!queue.empty()) taken.push_back(queue.pop());
  ASSERT_EQ(taken.size(), 1000U);
  for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], std::to_string(i));
}

TEST(Loop, AlarmsFireByDueTimeThenInTheOrderSet) {
  VirtualWorld world;
  std::vector<std::string> fired;
  std::array<Alarm, 6> alarms;
  const auto set = [&](Alarm& alarm, Millis delay, std::string name) {
    alarm.set(world, delay, [&fired, name = std::move(name)] { fired.push_back(name); });
  };
  set(alarms[0], 30ms, "30a");
  set(alarms[1], 10ms, "10a");
  set(alarms[2], 20ms, "20");
  set(alarms[3], 30ms, "30b");
  set(alarms[4], 10ms, "10b");
  set(alarms[5], 5ms, "5");
  alarms[2].cancel();  // the only one of its delay
  world.runFor(15ms);
  set(alarms[1], 20ms, "35");  // reset after it fired: due after both of 30
  set(alarms[5], 15ms, "30c");
  alarms[4].cancel();  // after it fired: nothing to do
  world.runFor(1s);
  EXPECT_THAT(fired, ElementsAre("5", "10a", "10b", "30a", "30b", "30c", "35"));
  EXPECT_EQ(world.alarmsSet(), 0U);
}

// The virtual clock with the slack of a real one: an alarm may be late by a tenth of its span.
class SlackWorld final : public World {
 public:
  Millis now() const override { return m_now; }
  Wire& wire() override { return m_wire; }
  void randomBytes(std::span<uint8_t> /*bytes*/) override {}
  std::unique_ptr<SignalCatch> catchSignals(std::vector<int> /*numbers*/, std::function<void(int)> /*heard*/) override {
    return nullptr;
  }

 private:
  void waitUntil(Millis deadline) override { m_now = deadline; }
  Millis slackFor(Millis span) const override { return span / 10; }

  Millis m_now{0};
  MemoryWire m_wire{*this};
};

TEST(Loop, OneWakeUpServesTheAlarmsThatMayWaitForItAndNoneFiresEarly) {
  SlackWorld world;
  std::vector<std::pair<std::string, Millis>> fired;
  const auto note = [&](std::string name) {
    return [&fired, &world, name = std::move(name)] { fired.emplace_back(name, world.now()); };
  };
  Alarm endOfSpan;
  Alarm plain;
  Alarm later;
  endOfSpan.setEndOf(world, 100ms, 5ms, note("end of span"));  // may wait until 15 ms
  plain.set(world, 12ms, note("plain"));                       // until 13 ms
  later.set(world, 40ms, note("later"));                       // until 44 ms
  world.runFor(1s);
  EXPECT_THAT(fired, ElementsAre(Pair("end of span", 13ms), Pair("plain", 13ms), Pair("later", 44ms)));
  // The last one is the end of the run.
  EXPECT_EQ(world.wakeUps(), 3u);
}

}  // namespace
}  // namespace vesk::host
