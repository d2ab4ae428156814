/*
 * Picks and starts the timers that resend messages and limit how long a transaction waits.
 * Durations come from the configuration or from T1 times a fixed factor, and the transaction holds
 * the running timers. Requests get theirs when sent or after a switch to UDP, server transactions
 * on completion, and ensureTimeout supplies a limit where none is running.
 */
#include "sip/inc/transaction/TransactionTimers.h"

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/transaction/RzSipTransaction.h"

namespace vesk {
namespace {

constexpr std::uint32_t kMode6TimerH = 36000;

std::uint32_t standardTimeout(const RzSipTransaction& transaction, const MirelConfig& config) {
  return kTimeoutFactor * config.GetTimerT1(transaction.configId());
}

// 0 when the operator sets no limit of its own.
std::uint32_t operatorTimeout(const RzSipTransaction& transaction, MirelConfig& config) {
  const bool applies = config.GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_KALON_MODE &&
                       config.GetIsKalonTimerEnabled(transaction.configId());
  return applies ? config.GetTimer_Kalon() : 0;
}

}  // namespace

// A configured timer F of 0 means unset and falls back to the factor times T1. Timer B has no such
// fallback, so its configured value is returned even when it is 0.
std::uint32_t answerTimeout(bool isInvite, MirelConfig& config, RZ_SIP_MIREL_ID id) {
  if (isInvite) return config.GetTimerB(id);
  const std::uint32_t configured = config.GetTimerF(id);
  return configured != 0 ? configured : kTimeoutFactor * config.GetTimerT1(id);
}

void startRequestTimers(RzSipTransaction& transaction, MirelConfig& config, TimerStart occasion) {
  const auto start = [&](RZ_SIP_TIMER_IDS type, const char* name, std::uint32_t ms) {
    if (occasion == TimerStart::kAfterSwitchToUdp) {
      SIP_TRACE("rzSipSwitchTransportToUDP | starting %s on transaction %x", name, &transaction);
    } else if (type == kTimerB) {
      SIP_TRACE("SipConnection::Starting TIMER_B for request: %s", "INVITE");
    } else if (type == kTimerKalon) {
      SIP_TRACE("SipConnection::Starting Timer_Kalon for request: %s", "INVITE");
    }
    transaction.StartTimer(ms, type);
  };

  const std::uint32_t firstInterval = transaction.rzSipCalculateTimerValue();
  const bool retransmits = transaction.transport() == kTransportUdp;
  if (transaction.isInvite()) {
    // Only UDP needs the resend timer, because TCP delivers reliably by itself. The timeout below
    // is started for either transport.
    if (retransmits) start(kTimerA, "timer A", firstInterval);
    start(kTimerB, "timer B", answerTimeout(true, config, transaction.configId()));
    // This limit runs beside timer B and does not replace it. A result of 0 starts no timer,
    // rather than one that fires at once.
    if (const std::uint32_t limit = operatorTimeout(transaction, config)) start(kTimerKalon, "Timer_Kalon", limit);
  } else {
    if (retransmits) start(kTimerE, "timer E", firstInterval);
    start(kTimerF, "timer F", answerTimeout(false, config, transaction.configId()));
  }
}

void startCompletionTimers(RzSipTransaction& transaction, const MirelConfig& config) {
  if (!transaction.isInvite()) {
    // A timer already running is left alone here and below, so a repeated call does not extend the
    // wait.
    if (transaction.hasTimer(kTimerJ)) return;
    const std::uint32_t duration = config.GetTimerJ(transaction.configId());
    SIP_TRACE("rzSipSetServerTransValues | Starting Timer J Duration = %d", duration);
    transaction.StartTimer(duration, kTimerJ);
    return;
  }
  if (transaction.transport() == kTransportUdp && !transaction.hasTimer(kTimerG)) {
    transaction.StartTimer(transaction.rzSipCalculateTimerValue(), kTimerG);
  }
  // An ACK can fail to come over any transport (RFC 3261, 17.2.1).
  if (!transaction.hasTimer(kTimerH)) {
    const bool isMode6 = config.GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_MODE_6;
    transaction.StartTimer(isMode6 ? kMode6TimerH : standardTimeout(transaction, config), kTimerH);
  }
}

bool ensureTimeout(RzSipTransaction& transaction, const MirelConfig& config) {
  // Timers A, E and G are left out because they only resend: a transaction holding just one of
  // them still has nothing to end it.
  if (transaction.hasAnyTimer({kTimerB, kTimerD, kTimerF, kTimerH, kTimerI, kTimerJ, kTimerK})) return true;
  const RZ_SIP_TIMER_IDS clientTimer = transaction.isInvite() ? kTimerB : kTimerF;
  const RZ_SIP_TIMER_IDS serverTimer = transaction.isInvite() ? kTimerH : kTimerJ;
  const RZ_SIP_TIMER_IDS type = transaction.category() == kClientTransaction ? clientTimer : serverTimer;
  // Timer R takes a timeout to give up, and its 504 then needs another.
  const std::uint32_t timeouts = transaction.hasTimer(kTimerR) ? 2 : 1;
  transaction.StartTimer(timeouts * standardTimeout(transaction, config), type);
  // Asks the transaction again instead of assuming success, so the caller learns whether a timeout
  // is really in place.
  return transaction.hasTimer(type);
}

}  // namespace vesk
