#include "framework/maf/RunningTimers.h"

#include <atomic>
#include <utility>

#include "framework/maf/MafTimer.h"

namespace vesk {

RunningTimers::~RunningTimers() {
  std::exchange(m_timers, {}).forEach([](Token, MafTimer* timer) { timer->StopTimer(); });
}

RunningTimers::Token RunningTimers::add(MafTimer& timer) {
  // An expiry can outlive its registry, so the count must not begin again when the library is restarted.
  static std::atomic<Token> lastToken;
  const Token token = lastToken.fetch_add(1, std::memory_order_relaxed) + 1;
  m_timers[token] = &timer;
  return token;
}

void RunningTimers::deliverExpiry(Token token) const {
  if (MafTimer* const* timer = m_timers.find(token)) (*timer)->TimerFired();
}

}  // namespace vesk
