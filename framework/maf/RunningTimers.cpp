#include "framework/maf/RunningTimers.h"

#include <atomic>

#include "framework/maf/MafTimer.h"

namespace vesk {

RunningTimers::~RunningTimers() {
  while (!m_timers.empty()) m_timers.begin()->second->StopTimer();
}

RunningTimers::Token RunningTimers::add(MafTimer& timer) {
  // An expiry can outlive its registry, so the count must not begin again when the library is restarted.
  static std::atomic<Token> lastToken;
  const Token token = lastToken.fetch_add(1, std::memory_order_relaxed) + 1;
  m_timers.emplace(token, &timer);
  return token;
}

void RunningTimers::deliverExpiry(Token token) const {
  if (const auto found = m_timers.find(token); found != m_timers.end()) found->second->TimerFired();
}

}  // namespace vesk
