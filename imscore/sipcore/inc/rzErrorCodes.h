#pragma once

#include <cstdint>

// What a service tells its listeners: the outcome of a request or of a timer (NotifyResponse), or the kind of a
// received request (NotifyRequest). Two names share 40: kCcStatusNotFound, what GetCCErrorCode gives for a 404 (no
// service reports it), and kCcSessionForbidden, a 403 to a request of a session. kCcTimedOut is a 408 to a session's
// INVITE, or the time-out of a request handler's PRACK or UPDATE; kCcTransactionTimedOut adds a session's INVITE that
// got no final response at all, and its PRACK, UPDATE and CANCEL, whether a 408 or the expiry of the transaction ended
// them, and always becomes kEventTimedOut.
enum rzErrorCodes : std::int32_t {
  // Any request.
  CC_OK = 0,                 // a response that passed the session-timer rules and has no code of its own
  kCcAkaFailed = 1,          // the SIM could not compute a response
  kCcTimedOut = 3,           // 408 to a session's INVITE; no answer to a request handler's PRACK or UPDATE
  kCcOtherResponse = 66,     // any other response: read its status
  CC_GENERIC_CLEANUP = 111,  // the transactions are over: the object may be closed
  kCcNotRegistered = 114,    // only ever a result of a send operation
  CC_REG_RESTORATION = 136,  // a 504 asks the device to register again (3GPP TS 24.229, 5.1.2A.1.6)

  // What SipCommonComponentsBase::GetCCErrorCode gives for a status; a listener does not get them.
  kCcBadRequest = 36,        // 400
  kCcPaymentRequired = 38,   // 402
  kCcStatusForbidden = 39,   // 403
  kCcStatusNotFound = 40,    // 404; the value of kCcSessionForbidden too
  kCcMethodNotAllowed = 41,  // 405

  // MESSAGE.
  kCcAkaReady = 6,        // the credentials are ready: send the MESSAGE again
  kCcMessageOk = 27,      // 200 to a MESSAGE
  kCcMessageFailed = 28,  // a final response other than 200, or none
  kCcAkaRefused = 112,    // the SIM wants to resynchronise, or does not trust the network

  // OPTIONS.
  kCcOptionsOk = 80,      // 200
  kCcOptionsFailed = 81,  // another final response, or none

  // SUBSCRIBE.
  kCcSubscribeOk = 12,        // the subscription was accepted
  kCcSubscribeFailed = 13,    // a final response other than 2xx, or none
  kCcUnsubscribeOk = 14,      // the SUBSCRIBE that ends it was accepted
  kCcUnsubscribeFailed = 15,  // the same for the SUBSCRIBE that ends it

  // PUBLISH.
  kCcPublishOk = 16,             // the first PUBLISH was accepted
  kCcPublishFailed = 17,         // a final response other than 2xx, or none
  kCcPublishRefreshOk = 18,      // not reported to the component
  kCcPublishRefreshFailed = 19,  // also with 412
  kCcUnpublishOk = 20,           // the PUBLISH that removes the state was accepted
  kCcUnpublishFailed = 21,       // the same for the PUBLISH that removes the state
  kCcPublishTagUnknown = 117,    // 412 to a PUBLISH other than a refresh

  // An INVITE that this side sent.
  kCcTrying = 142,              // 100
  kCcRinging = 22,              // 180
  kCcForwarded = 23,            // 181
  kCcSessionProgress = 74,      // 183
  kCcOtherProvisional = 24,     // any other provisional response
  kCcInviteOk = 25,             // 200: the session is established
  kCcInviteFailed = 26,         // a final response that has no code of its own
  kCcSessionForbidden = 40,     // 403 to a request of a session. The same value as kCcStatusNotFound
  kCcInviteTerminated = 57,     // 487 without a CANCEL
  kCcInviteCancelled = 73,      // 487 after a CANCEL
  kCcCancelOk = 29,             // a 2xx to the CANCEL
  kCcTransactionTimedOut = 84,  // no final response to the INVITE; 408 or none to a PRACK, UPDATE or CANCEL
  kCcEarlyDialogEnded = 126,    // the wait for the final response of an early dialog is over
  kCcTransportLost = 140,       // also the end of a CANCEL

  // An INVITE that this side received.
  kCcIncomingInviteFailed = 82,        // a failure on the connection of a received request
  CC_INVITE_2XX_RETRANS_TIMEOUT = 83,  // no ACK came for the 2xx
  kCcInDialogInviteTimedOut = 86,      // 408 to an INVITE sent in the dialog of a received call

  // A re-INVITE that this side sent.
  CC_REINVITE_OK = 87,        // 200: send the ACK
  kCcReInviteFailed = 88,     // a final response other than 2xx; the session goes on as before
  kCcReInviteProgress = 89,   // 183
  kCcReInviteForwarded = 90,  // 181
  kCcReInviteRinging = 91,    // 180
  kCcReInvitePrackOk = 92,    // a 2xx to the PRACK of a re-INVITE
  kCcReInviteUpdateOk = 93,   // 200 to the UPDATE of a re-INVITE

  // Other requests inside a dialog.
  kCcUpdateOk = 68,         // 200
  kCcUpdateFailed = 69,     // a final response other than 2xx
  kCcPrackOk = 71,          // a 2xx
  kCcPrackFailed = 72,      // a final response other than 2xx
  kCcByeOk = 77,            // a 2xx, and to a handler's BYE a 408, which ends the dialog too (RFC 3261, 15.1.1)
  kCcInfoOk = 78,           // 200
  kCcReferForbidden = 101,  // 403
  kCcReferAccepted = 102,   // a 2xx
  kCcNotifyOk = 104,        // a 2xx
  kCcNotifyFailed = 105,    // a final response other than 2xx to a NOTIFY of this side
  kCcRequestOk = 143,       // 2xx to a request without a code of its own: OPTIONS, or a method of the component's

  // Session timers (RFC 4028).
  kCcRefreshByUpdateDue = 118,  // a refresh is due: send it as UPDATE
  kCcRefreshByInviteDue = 119,  // a refresh is due: send it as re-INVITE
  kCcSessionExpired = 121,      // no refresh came in time
  kCcRefreshTimedOut = 123,     // 408 or 481 to a refresh, or no answer to a re-INVITE
  kCcRefreshFailed = 124,       // any other failure of a refresh, also one that could not be sent
  kCcRefreshConsumed = 125,     // the session timer took the response; never reaches a listener

  // Received requests.
  kCcNotifyReceived = 30,      // a NOTIFY
  kCcInviteReceived = 31,      // an initial INVITE
  kCcAckReceived = 32,         // the ACK of a 2xx
  kCcMessageReceived = 33,     // a MESSAGE
  kCcByeReceived = 34,         // a BYE
  kCcCancelReceived = 35,      // a CANCEL of the initial INVITE
  kCcUpdateReceived = 67,      // an UPDATE
  kCcPrackReceived = 70,       // a PRACK
  kCcInfoReceived = 76,        // an INFO
  kCcOptionsReceived = 79,     // an OPTIONS
  kCcFailureAckReceived = 85,  // the ACK of a 300-699 response
  kCcReferReceived = 100,      // a REFER
  kCcSubscribeReceived = 103,  // a SUBSCRIBE

  // Received requests that belong to a re-INVITE.
  kCcReInviteReceived = 94,            // the re-INVITE itself
  kCcReInvitePrackReceived = 95,       // the PRACK of one of its provisional responses
  kCcReInviteUpdateReceived = 96,      // an UPDATE while it is under way
  kCcReInviteFailureAckReceived = 97,  // the ACK of a 300-699 response
  kCcReInviteAckReceived = 98,         // the ACK of a 2xx
  kCcReInviteCancelReceived = 99,      // its CANCEL
};
