#pragma once

// The answers that the SIP core gives by itself to a request of a call: for a method that a call does not take, and
// for a request that the component has let go without a final response. Both sides of a call use them.

#include <algorithm>
#include <iterator>
#include <string_view>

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

}  // namespace vesk
