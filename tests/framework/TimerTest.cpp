/*
 * Runs timers on a virtual clock and checks when, how often and to whom their expiries go.
 * `MafTimer` reports an expiry in one of three ways: to a port, which the agent records, through a
 * callback function, or through the virtual method that `CountingTimer` overrides. The later tests
 * act in the gap between the posting of an expiry and its arrival, where a timer may be stopped,
 * restarted or deleted.
 */
#include "framework/maf/MafTimer.h"
#include "tests/framework/RecordingAgent.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;

struct CountingTimer final : MafTimer {
  CountingTimer() : MafTimer(0, 0) {}
  void TimerEventCallback() override { ++expiries; }

  int expiries = 0;
};

class Timers : public FrameworkTest {
 protected:
  // Runs `action` after the platform has posted the expiries that are due in `delay`, and before they arrive.
  void justBeforeExpiriesArrive(host::Millis delay, std::function<void()> action) {
    // The alarm fires after this method has returned, so the lambda holds its own copy of
    // `action`.
    m_alarm.set(world, delay, [this, action] { task.post(action); });
  }

 private:
  host::Alarm m_alarm;
};

TEST_F(Timers, ExpiriesReachTheirPortInOrder) {
  MafTimer once(kPort, kProtocol);
  MafTimer repeating(kPort, kProtocol);
  once.SetTimerID(1203);
  repeating.SetTimerID(2);
  EXPECT_EQ(once.StartTimer(500), kMafOk);
  // A running timer refuses a second start and keeps its first delay: 1203 still comes at 500,
  // between the repeating expiries at 400 and 800.
  EXPECT_EQ(once.StartTimer(100), kMafFailed);
  EXPECT_EQ(once.SetMafTimerCallBackData(nullptr, nullptr), 0);
  repeating.StartTimerRepetitive(400);
  world.runFor(1100ms);
  repeating.StopTimer();
  world.runFor(5s);
  EXPECT_THAT(agent.received, ElementsAre("0 7/0 2", "0 7/0 1203", "0 7/0 2"));
}

TEST_F(Timers, ACallbackReplacesTheVirtualCallAndMayDeleteItsTimer) {
  auto timer = make<CountingTimer>();
  timer->SetTimerType(3);
  timer->SetTimerID(4);
  const auto onExpiry = [](int type, unsigned id, void* owner) {
    EXPECT_EQ(std::pair(type, id), std::pair(3, 4u));
    // Destroys the timer from inside its own expiry, so the timer may not touch its members once
    // the callback returns, nor repeat.
    static_cast<std::unique_ptr<CountingTimer>*>(owner)->reset();
  };
  timer->SetMafTimerCallBackData(onExpiry, &timer);
  timer->StartTimerRepetitive(10);
  world.runFor(1s);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(Timers, APostedExpiryCountsOnlyForTheStartThatProducedIt) {
  CountingTimer restarted;
  auto deleted = make<CountingTimer>();
  justBeforeExpiriesArrive(100ms, [&] {
    deleted.reset();
    restarted.StopTimer();
    restarted.StartTimer(1000);
  });
  restarted.StartTimer(100);
  deleted->StartTimer(100);
  // The restart at 100 ms is due at 1100. A count at 1099 could only come from the expiry of the
  // first start.
  world.runFor(1099ms);
  EXPECT_EQ(restarted.expiries, 0);
  world.runFor(5s);
  EXPECT_EQ(restarted.expiries, 1);
}

TEST_F(Timers, NoExpiryOutlivesARestartOfTheLibrary) {
  CountingTimer before;
  CountingTimer after;
  justBeforeExpiriesArrive(100ms, [&] {
    task.deliver(kKelMsgAppQuit);
    EXPECT_EQ(after.StartTimer(1000), kMafFailed);
    task.start();
    // This start is due well after the 500 ms run, so a count in `after` would be an old expiry
    // delivered to the wrong timer.
    after.StartTimer(1000);
  });
  before.StartTimerRepetitive(100);
  world.runFor(500ms);
  EXPECT_FALSE(before.isTimerRunning());
  EXPECT_EQ(before.expiries + after.expiries, 0);
}

TEST_F(Timers, ARefusedStartLeavesTheTimerUsable) {
  CountingTimer timer;
  task.device().timerCapacity = 0;
  // A refused start must not leave the timer marked as running, or the next start would fail too.
  EXPECT_EQ(timer.StartTimer(10), kMafFailed);
  task.device().timerCapacity = 1;
  EXPECT_EQ(timer.StartTimer(10), kMafOk);
  world.runFor(1s);
  EXPECT_EQ(timer.expiries, 1);
}

}  // namespace
}  // namespace vesk::test
