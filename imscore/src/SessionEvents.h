#pragma once

// Raising session events, and listening to them.

#include <cstddef>
#include <span>

#include "imscore/inc/SipSessionEvent.h"
#include "imscore/sipcore/inc/rzErrorCodes.h"

namespace vesk {

// The event that brings a received request's handler is made in the handler's block when its dialog id is of a usual
// length, which takes no allocation of its own.
inline constexpr std::size_t kDialogIdRoomInHandler = 128;
inline constexpr std::size_t kEventRoomInHandler = sizeof(SipSessionEvent) + kDialogIdRoomInHandler;

struct EventRule {
  rzErrorCodes code;
  RzeSipSessionEventType event;
};

constexpr RzeSipSessionEventType eventFor(std::span<const EventRule> rules, rzErrorCodes code,
                                          RzeSipSessionEventType otherwise = kEventNone) {
  for (const EventRule& rule : rules) {
    if (rule.code == code) return rule.event;
  }
  return otherwise;
}

// An outcome of `subject`, for the listeners of `source`. False when it cannot be raised.
bool raiseOutcome(void* source, CommonComponentsBase& subject, RzeSipSessionEventType type, const char* dialogId,
                  bool needsReceive);

// A received request. Its handler is closed unless a listener hears of it. `sourceService` is the source once more when
// that is a service, else null.
void raiseRequest(void* source, CommonComponentsBase* sourceService, RequestHandler& handler,
                  RzeSipSessionEventType type, const char* dialogId);

// False when the library is not running.
bool addSessionListener(void* source, SipListener& listener);
void removeSessionListener(void* source, SipListener& listener);
void removeSessionListeners(const void* source);

}  // namespace vesk
