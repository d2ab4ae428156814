#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Text.h"

namespace vesk {

// The seconds that an Expires value or an expires parameter begins with; nothing when it begins with no number.
inline std::optional<std::uint32_t> readExpires(std::string_view text) {
  return readDecimalSaturating<std::uint32_t>(leadingDigits(trim(text)));
}

// When a subscription that lasts `seconds` is due for its refresh, in milliseconds (3GPP TS 24.229, 5.1.1.3).
constexpr std::uint32_t refreshDueMs(std::uint32_t seconds) {
  constexpr std::uint32_t kLongSubscription = 1200;
  constexpr std::uint32_t kMargin = 600;
  constexpr std::uint64_t kMsPerSecond = 1000;
  const std::uint32_t due = seconds < kLongSubscription ? seconds / 2 : seconds - kMargin;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(due * kMsPerSecond, UINT32_MAX));
}

}  // namespace vesk
