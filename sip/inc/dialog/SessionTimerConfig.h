#pragma once

#include <cstdint>

namespace vesk {

// The shortest session interval there is, in seconds (RFC 4028, 4).
inline constexpr std::uint16_t kMinSessionInterval = 90;

}  // namespace vesk

// The RFC 4028 settings that an application gives to a service, and that the service leaves with its dialogs.
// Times are in seconds.
struct rzSessionTimerConfigParams {
  static constexpr std::uint32_t kRefresherUac = 0;
  static constexpr std::uint32_t kRefresherUas = 1;
  static constexpr std::uint32_t kNoRefresher = 0xFFFFFFFF;

  static constexpr std::uint32_t kRefreshByInvite = 0;
  static constexpr std::uint32_t kRefreshByUpdate = 1;

  std::uint16_t m_nSessionExpires = 0;
  std::uint16_t m_nMinSE = 0;
  std::uint32_t m_eRefresher = kRefresherUac;
  std::uint32_t m_eRefreshMethod = kRefreshByInvite;
  std::uint32_t m_bStandAloneTimer = 0;  // 1: keep refreshing when the peer does not support session timers
  std::uint32_t m_bRequireHeader = 0;    // 1: requests also carry "Require: timer"
  std::uint16_t m_nSessionTerminateTimeout = 0;
};
