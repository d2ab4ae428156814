#pragma once

#include <cstdint>

#include "base/FlatMap.h"

class MafTimer;

namespace vesk {

// The running timers of one task.
//
// The platform still delivers an expiry that it posted before the timer was stopped. So it is not given the timer's
// address but a token that names one start, and an expiry whose token is no longer listed here is dropped.
class RunningTimers {
 public:
  using Token = uintptr_t;

  RunningTimers() = default;
  // Stops the timers that still run.
  ~RunningTimers();
  RunningTimers(const RunningTimers&) = delete;
  RunningTimers& operator=(const RunningTimers&) = delete;

  Token add(MafTimer& timer);
  void remove(Token token) { m_timers.erase(token); }
  void deliverExpiry(Token token) const;

 private:
  FlatMap<Token, MafTimer*> m_timers;
};

}  // namespace vesk
