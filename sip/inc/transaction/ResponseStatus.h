#pragma once

#include <string_view>

namespace vesk {

// The status codes that the stack answers with by itself, or treats specially.
namespace sip_status {
inline constexpr int kTrying = 100;
inline constexpr int kRinging = 180;
inline constexpr int kSessionProgress = 183;
inline constexpr int kOk = 200;
inline constexpr int kBadRequest = 400;
inline constexpr int kUnauthorized = 401;
inline constexpr int kMethodNotAllowed = 405;
inline constexpr int kProxyAuthenticationRequired = 407;
inline constexpr int kRequestTimeout = 408;
inline constexpr int kSessionIntervalTooSmall = 422;
inline constexpr int kIntervalTooBrief = 423;
inline constexpr int kNoSuchTransaction = 481;
inline constexpr int kTooManyHops = 483;
inline constexpr int kRequestTerminated = 487;
inline constexpr int kRequestPending = 491;
inline constexpr int kServerError = 500;
inline constexpr int kNotImplemented = 501;
inline constexpr int kServiceUnavailable = 503;
inline constexpr int kServerTimeOut = 504;
inline constexpr int kHighest = 699;
}  // namespace sip_status

// The reason phrase for a code from 100 to 699: its own, or the name of its class (RFC 3261, 7.2); none for any other.
std::string_view reasonPhraseFor(int statusCode);

}  // namespace vesk
