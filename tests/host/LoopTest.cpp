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
  EXPECT_FALSE(first);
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

}  // namespace
}  // namespace vesk::host
