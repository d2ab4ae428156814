#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "host/kel/Action.h"
#include "host/kel/Wire.h"

namespace vesk::host {

using Millis = std::chrono::milliseconds;

class Alarm;

// A catch of signals. Once it has gone, they have their default effect again.
class KEL_API SignalCatch {
 public:
  virtual ~SignalCatch() = default;
};

// The loop, the clock and the wire that the tasks of one thread share. It outlives all that uses it.
class KEL_API World {
 public:
  using Action = vesk::host::Action;

  virtual ~World() = default;

  // The time since the epoch. It never steps back.
  virtual Millis now() const = 0;
  virtual Wire& wire() = 0;
  virtual void randomBytes(std::span<uint8_t> bytes) = 0;

  // Runs `action` from the loop, after all that was posted before it.
  void post(Action action) { m_ready.push(std::move(action)); }

  // Runs the loop until `done` holds, which it tests whenever nothing is due, or until `limit` has passed. The run
  // functions are called from outside the loop only.
  bool runUntil(const std::function<bool()>& done, Millis limit);
  void runFor(Millis duration);

  // Runs all that is due now.
  void settle() { runFor(Millis(0)); }

  // Calls `heard` from the loop when the process first gets one of `numbers`, which wakes the loop. From then on they
  // have their default effect again.
  virtual std::unique_ptr<SignalCatch> catchSignals(std::vector<int> numbers, std::function<void(int)> heard) = 0;

  // How often the loop has woken up after it waited: for an alarm, for the wire, for a signal or at the end of a run.
  // An idle phone should not add to it.
  uint64_t wakeUps() const { return m_wakeUps; }

  // The alarms that are set: each one is a wake-up to come.
  size_t alarmsSet() const;

 protected:
  // Lets time pass up to `deadline`, or less when the wire has something to report.
  virtual void waitUntil(Millis deadline) = 0;

  // How late an alarm set for this span may fire, so that one wake-up serves several.
  virtual Millis slackFor(Millis /*span*/) const { return Millis(0); }

 private:
  friend class Alarm;

  // Alarms of one delay and span come due in the order in which they were set, so a plain queue keeps them sorted.
  // There are few delays however many alarms there are. No queue is empty. The queues lie in one array in order of
  // delay and span, which keeps its capacity, so that setting an alarm does not allocate.
  struct AlarmQueue {
    Millis delay;
    Millis span;   // what the slack of its alarms is reckoned from
    Millis slack;  // the world's slack for that span, reckoned once
    Alarm* first = nullptr;
    Alarm* last = nullptr;
  };
  using AlarmQueues = std::vector<AlarmQueue>;

  // Where the queue of that delay and span is or would go.
  AlarmQueues::iterator queueOf(Millis delay, Millis span);

  // Of those due at the same time, the one that was set first. Null when none is set.
  Alarm* nextAlarm() const;
  Millis nextWakeUp(Millis deadline) const;
  void runDue();
  void runPosted();

  Fifo<Action> m_ready;
  AlarmQueues m_alarms;
  uint64_t m_alarmsSet = 0;
  uint64_t m_wakeUps = 0;
};

// An action that the loop runs after a delay, unless the alarm is cancelled or destroyed first.
class KEL_API Alarm {
 public:
  Alarm() = default;
  ~Alarm() { cancel(); }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Replaces what was set before. The action may set or destroy its own alarm.
  void set(World& world, Millis delay, World::Action action) { setEndOf(world, delay, delay, std::move(action)); }

  // The same for the end of a span of which `left` is left: the alarm may be as late as one set for the whole span.
  void setEndOf(World& world, Millis span, Millis left, World::Action action);

  void cancel();

 private:
  friend class World;

  World* m_world = nullptr;  // null unless it is set
  Millis m_delay{};
  Millis m_span{};
  Alarm* m_previous = nullptr;
  Alarm* m_next = nullptr;
  Millis m_due{};
  uint64_t m_serial = 0;
  World::Action m_action;
};

// The real clock, real sockets and the system's resolver.
KEL_API std::unique_ptr<World> makeRealWorld();

}  // namespace vesk::host
