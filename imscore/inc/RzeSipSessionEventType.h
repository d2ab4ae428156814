#pragma once

#include <cstdint>

// What a session event reports. Some have one number for the callee and another for the caller:
//   "callee": it comes from the RequestProcessor, about a call that this side received;
//   "caller": it comes from the SessionService of a call that this side placed.
// Whatever belongs to a received re-INVITE comes from the RequestProcessor on both sides.
enum RzeSipSessionEventType : std::int32_t {
  kEventNone = -2,  // from the event maps; never raised
  kEventNotSet = -1,

  // --- Responses to an INVITE of this side ---
  kEventTrying = 66,
  kEventRinging = 1,    // also for a re-INVITE
  kEventForwarded = 2,  // 181, also for a re-INVITE
  kEventProgress = 30,  // 183
  kEventOtherProvisional = 3,
  kEventEstablished = 4,        // 200: send the ACK
  kEventFailed = 0,             // also any outcome that has no event of its own
  kEventReInviteAccepted = 41,  // 200: send the ACK
  kEventReInviteFailed = 42,
  kEventTimedOut = 25,                 // of a session's INVITE, PRACK, UPDATE or CANCEL
  kEventTransportLost = 65,            // also the end of a CANCEL
  kEventRegistrationRestoration = 64,  // the request has failed, and the device has to register again

  // --- Responses to other requests of this side ---
  kEventPrackAccepted = 43,
  kEventPrackFailed = 32,
  kEventUpdateAccepted = 33,
  kEventUpdateFailed = 35,
  kEventNotifyAccepted = 55,
  kEventRequestFailed = 15,    // any other response, and the time-out of a handler's request
  kEventRequestAccepted = 69,  // a 2xx to OPTIONS, or to a method of the component's
  kEventCallerEnded = 22,      // a 2xx to BYE, or 487 after CANCEL
  kEventCalleeByeAccepted = 21,
  kEventCallerInfoAccepted = 14,
  kEventCalleeInfoAccepted = 12,
  kEventCallerMessageAccepted = 17,
  kEventCalleeMessageAccepted = 19,
  kEventCallerReferAccepted = 48,
  kEventCalleeReferAccepted = 50,
  kEventCalleeInviteTimedOut = 54,
  kEventReserved = 67,  // for an outcome that no service reports

  // --- Received requests. Each comes with its own RequestHandler, which the listener has to close ---
  kEventInvite = 7,
  kEventAck = 20,
  kEventPrack = 29,
  kEventCalleeTerminated = 5,  // BYE, CANCEL (both answered already), or the ACK of a refusal
  kEventCallerTerminated = 6,  // BYE, answered already
  kEventCalleeUpdate = 8,
  kEventCallerUpdate = 9,
  kEventCalleeInfo = 11,
  kEventCallerInfo = 13,
  kEventCalleeMessage = 18,
  kEventCallerMessage = 16,
  kEventCalleeRefer = 49,
  kEventCallerRefer = 47,
  kEventCallerOptions = 68,
  kEventNotify = 53,
  kEventSubscribe = 56,  // answered already
  kEventReInvite = 38,
  kEventReInviteAck = 39,
  kEventReInviteRefusalAck = 40,
  kEventReInvitePrack = 44,
  kEventReInviteCancel = 60,  // answered already

  // --- About a received INVITE or re-INVITE ---
  kEventAnswerFailed = 23,  // a refusal or a reliable provisional response was never acknowledged
  kEventAckTimedOut = 24,   // no ACK came for the 2xx: the library has sent BYE

  // --- Progress of a call that follows a REFER: see SessionService::SetReferParentObject ---
  // They come from that call's SessionService, and name the dialog of the REFER.
  kEventReferProvisional = 51,
  kEventReferFinal = 52,

  // --- Session timers (RFC 4028). After the first two, hang up ---
  kEventSessionExpired = 62,
  kEventRefreshTimedOut = 61,  // also a re-INVITE that got no response
  kEventRefreshFailed = 63,

  // --- A transaction has run out, or the wait for copies of a 200 to a re-INVITE ---
  // The first also comes for a BYE without a response, and when a REFER's subscription runs out in a call that is up.
  kEventCallerCleanUp = 57,
  kEventCalleeCleanUp = 58,
};
