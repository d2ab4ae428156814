// The platform's timers of a task, on the virtual clock.

#include <gtest/gtest.h>

#include <vector>

#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"

namespace vesk::host {
namespace {

using namespace std::chrono_literals;

// Stopped timers are kept for the next ones: a kept one holds no alarm, and one that is started again runs with its
// new period only. The library is not started, so an expiry would reach nobody; the alarms show what would fire.
TEST(PlatformTimers, AStoppedTimerKeepsNoAlarmAndARestartedOneHasItsNewPeriod) {
  VirtualWorld world;
  Task task(world, Device{.timerCapacity = 3});
  const Task::Scope scope(task);

  std::vector<KelTimer*> timers;
  for (const uint32_t ms : {100U, 200U, 300U}) timers.push_back(rzKelTimerStart(ms, nullptr));
  EXPECT_EQ(rzKelTimerStart(100, nullptr), nullptr);
  EXPECT_EQ(world.alarmsSet(), 3U);
  for (KelTimer* timer : timers) rzKelTimerStop(timer);
  EXPECT_EQ(world.alarmsSet(), 0U);
  EXPECT_EQ(task.runningTimers(), 0U);
  EXPECT_EQ(rzKelGetFreeTimerCount(), 3);

  // Started again, the kept ones serve each start once, and the capacity still holds.
  KelTimer* const again = rzKelTimerStart(60'000, nullptr);
  KelTimer* const other = rzKelTimerStart(60'000, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, other);
  EXPECT_EQ(world.alarmsSet(), 2U);
  EXPECT_EQ(task.runningTimers(), 2U);
  EXPECT_EQ(rzKelGetFreeTimerCount(), 1);
  world.runFor(1s);
  EXPECT_EQ(world.alarmsSet(), 2U);
  rzKelTimerStop(again);
  rzKelTimerStop(other);
  EXPECT_EQ(world.alarmsSet(), 0U);
}

}  // namespace
}  // namespace vesk::host
