#pragma once

// Which timers a transaction starts, and with what values.

#include <cstdint>

#include "framework/inc/mirelConfig/MirelTypes.h"
#include "sip/inc/connection/SipTypes.h"

class MirelConfig;
class RzSipTransaction;

namespace vesk {

enum class TimerStart { kNewRequest, kAfterSwitchToUdp };

// How long a client transaction waits for its final response: Timer B for an INVITE, else Timer F (RFC 3261, 17.1).
std::uint32_t answerTimeout(bool isInvite, MirelConfig& config, RZ_SIP_MIREL_ID id);

// The retransmission timer (UDP only) and the timeouts of a client transaction whose request is about to go out.
void startRequestTimers(RzSipTransaction& transaction, MirelConfig& config, TimerStart occasion);

// The timers of a server transaction whose final response is about to go out: G (UDP only) and H for an INVITE, else J.
// Those that run go on.
void startCompletionTimers(RzSipTransaction& transaction, const MirelConfig& config);

// Gives a transaction that only the application or the peer would ever end a timer that ends it. False when the
// platform has none to give.
bool ensureTimeout(RzSipTransaction& transaction, const MirelConfig& config);

}  // namespace vesk
