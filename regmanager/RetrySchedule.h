#pragma once

#include <algorithm>
#include <cstdint>

namespace vesk {

// When a subscription that the manager has not answered is sent again: quickly while it may be starting up, then
// slowly.
class RetrySchedule {
 public:
  // A limit of 0 means none.
  explicit RetrySchedule(uint32_t limitMs = 0) : m_limit(limitMs) {}

  bool isExhausted() const { return m_limit != 0 && m_elapsed >= m_limit; }

  // Counts one more sending and gives the delay that follows it.
  uint32_t nextDelay() {
    uint64_t delay = ++m_tries <= kQuickTries ? kQuickDelayMs : kSlowDelayMs;
    if (m_limit != 0) delay = std::min(delay, m_limit - m_elapsed);
    m_elapsed += delay;
    return static_cast<uint32_t>(delay);
  }

  static constexpr uint32_t kSlowDelayMs = 15000;

 private:
  static constexpr uint32_t kQuickTries = 30;
  static constexpr uint32_t kQuickDelayMs = 500;

  uint64_t m_tries = 0;
  uint64_t m_elapsed = 0;
  uint64_t m_limit;
};

}  // namespace vesk
