#pragma once

// The answers that the SIP core gives by itself to a request of a call: for a method that a call does not take, for a
// request that the component keeps too long, and for one that it has let go without a final response. Both sides of a
// call use them.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "sip/inc/connection/SipTypes.h"

class SipServerConnection;

namespace vesk {

// The methods that a call takes, in the order of the Allow header of a 405.
inline constexpr std::string_view kCallMethods[] = {"INVITE", "ACK",     "BYE",    "CANCEL", "UPDATE",  "PRACK",
                                                    "INFO",   "MESSAGE", "NOTIFY", "REFER",  "OPTIONS", "SUBSCRIBE"};

bool isCallMethod(const SipServerConnection& request);

// Whether a table of what each method of a call does has one row for each of them, and none for another method.
template <typename Row, std::size_t kRows>
constexpr bool coversCallMethods(const Row (&rows)[kRows]) {
  return kRows == std::size(kCallMethods) &&
         std::all_of(std::begin(kCallMethods), std::end(kCallMethods), [&](std::string_view method) {
           return std::any_of(std::begin(rows), std::end(rows), [&](const Row& row) { return row.method == method; });
         });
}

// Answers 405 with Allow and lets the request go (RFC 3261, 8.2.1).
void refuseMethod(SipServerConnection& request);

// Lets the request go, with the final response that it still lacks: 487 when its dialog has ended meanwhile
// (RFC 3261, 15.1.2), else 500. An ACK, and a request that has had its final response, just go.
void releaseAnswered(SipServerConnection& request);

// The peer of a request other than INVITE gives up at 64 x T1 from its first send (Timer F, RFC 3261, 17.1.2.2), and
// RFC 5057 lets it take that as the end of the call. A request kept that long by the component is answered by the
// stack at 56 x T1 (28 s with the default T1): the margin leaves time for the way back and for a first copy that came
// late, so that the final response arrives before Timer F fires (RFC 4320, 4.1).
inline constexpr std::uint32_t kHeldAnswerMarginT1 = 8;
inline constexpr std::uint32_t kHeldAnswerDeadlineT1 = kTimeoutFactor - kHeldAnswerMarginT1;
// When the peer may ask again (RFC 3261, 21.5.1).
inline constexpr unsigned kHeldAnswerRetryAfterSeconds = 10;

// Whether the stack answers the request itself once the component has kept it past the deadline: every request but
// an INVITE, whose 100 keeps the peer waiting for the user, and an ACK, which takes no answer.
bool isAnsweredInTime(const SipServerConnection& request);

// For a request that isAnsweredInTime: answers 500 with Retry-After when it still lacks its final response, and keeps
// it: an answer that the component gives later finds it answered, and sends nothing. True when the 500 went.
bool answerHeld(SipServerConnection& request);

}  // namespace vesk
