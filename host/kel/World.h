#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "host/kel/Wire.h"

namespace vesk::host {

using Millis = std::chrono::milliseconds;

// The loop, the clock and the wire that the tasks of one thread share. It outlives all that uses it.
class KEL_API World {
 public:
  using Action = std::function<void()>;

  virtual ~World() = default;

  // The time since the epoch. It never steps back.
  virtual Millis now() const = 0;
  virtual Wire& wire() = 0;
  virtual void randomBytes(std::span<uint8_t> bytes) = 0;

  // Runs `action` from the loop, after all that was posted before it.
  void post(Action action) { m_ready.push_back(std::move(action)); }

  // Runs the loop until `done` holds, which it tests whenever nothing is due, or until `limit` has passed. The run
  // functions are called from outside the loop only.
  bool runUntil(const std::function<bool()>& done, Millis limit);
  void runFor(Millis duration);

  // Runs all that is due now.
  void settle() { runFor(Millis(0)); }

 protected:
  // Lets time pass up to `deadline`, or less when the wire has something to report.
  virtual void waitUntil(Millis deadline) = 0;

 private:
  friend class Alarm;

  // The due time, then the order of setting.
  using AlarmKey = std::pair<Millis, uint64_t>;

  void runDue();
  void runPosted();

  std::deque<Action> m_ready;
  std::map<AlarmKey, Action> m_alarms;
  uint64_t m_alarmsSet = 0;
};

// An action that the loop runs after a delay, unless the alarm is cancelled or destroyed first.
class KEL_API Alarm {
 public:
  Alarm() = default;
  ~Alarm() { cancel(); }
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Replaces what was set before. The action may set or destroy its own alarm.
  void set(World& world, Millis delay, World::Action action);
  void cancel();

 private:
  World* m_world = nullptr;
  World::AlarmKey m_key;
};

// The real clock, real sockets and the system's resolver.
KEL_API std::unique_ptr<World> makeRealWorld();

}  // namespace vesk::host
