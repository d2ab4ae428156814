#pragma once

#include <cstdint>

// What a service tells its listeners: the outcome of a request or of a timer (NotifyResponse), or the kind of a
// received request (NotifyRequest).
enum rzErrorCodes : std::int32_t {
  // Any request.
  CC_OK = 0,         // a response that passed the session-timer rules and has no code of its own
  kCcAkaFailed = 1,  // the SIM could not compute a response
  kCcTimedOut = 3,   // 408 to an INVITE; no answer to a request handler's PRACK or UPDATE
  kCcOtherResponse = 66,
  CC_GENERIC_CLEANUP = 111,  // the transactions are over: the object may be closed
  kCcNotRegistered = 114,    // only ever a result of a send operation
  CC_REG_RESTORATION = 136,  // a 504 asks the device to register again (3GPP TS 24.229, 5.1.2A.1.6)

  // Named after a status.
  kCcBadRequest = 36,
  kCcPaymentRequired = 38,
  kCcStatusForbidden = 39,
  kCcStatusNotFound = 40,
  kCcMethodNotAllowed = 41,

  // MESSAGE.
  kCcAkaReady = 6,  // the credentials are ready: send the MESSAGE again
  kCcMessageOk = 27,
  kCcMessageFailed = 28,
  kCcAkaRefused = 112,  // the SIM wants to resynchronise, or does not trust the network

  // OPTIONS.
  kCcOptionsOk = 80,
  kCcOptionsFailed = 81,

  // SUBSCRIBE.
  kCcSubscribeOk = 12,
  kCcSubscribeFailed = 13,
  kCcUnsubscribeOk = 14,
  kCcUnsubscribeFailed = 15,

  // PUBLISH.
  kCcPublishOk = 16,
  kCcPublishFailed = 17,
  kCcPublishRefreshOk = 18,
  kCcPublishRefreshFailed = 19,
  kCcUnpublishOk = 20,
  kCcUnpublishFailed = 21,
  kCcPublishTagUnknown = 117,  // 412 to a PUBLISH other than a refresh

  // An INVITE that this side sent.
  kCcTrying = 142,
  kCcRinging = 22,
  kCcForwarded = 23,
  kCcSessionProgress = 74,
  kCcOtherProvisional = 24,
  kCcInviteOk = 25,
  kCcInviteFailed = 26,
  kCcSessionForbidden = 40,  // 403 to a request of a session
  kCcInviteTerminated = 57,  // 487 without a CANCEL
  kCcInviteCancelled = 73,   // 487 after a CANCEL
  kCcCancelOk = 29,
  kCcTransactionTimedOut = 84,
  kCcEarlyDialogEnded = 126,
  kCcTransportLost = 140,  // also the end of a CANCEL

  // An INVITE that this side received.
  kCcIncomingInviteFailed = 82,
  CC_INVITE_2XX_RETRANS_TIMEOUT = 83,  // no ACK came for the 2xx
  kCcInDialogInviteTimedOut = 86,

  // A re-INVITE that this side sent.
  CC_REINVITE_OK = 87,
  kCcReInviteFailed = 88,
  kCcReInviteProgress = 89,
  kCcReInviteForwarded = 90,
  kCcReInviteRinging = 91,
  kCcReInvitePrackOk = 92,
  kCcReInviteUpdateOk = 93,

  // Other requests inside a dialog.
  kCcUpdateOk = 68,
  kCcUpdateFailed = 69,
  kCcPrackOk = 71,
  kCcPrackFailed = 72,
  kCcByeOk = 77,
  kCcInfoOk = 78,
  kCcReferForbidden = 101,
  kCcReferAccepted = 102,
  kCcNotifyOk = 104,
  kCcNotifyFailed = 105,

  // Session timers (RFC 4028).
  kCcRefreshByUpdateDue = 118,
  kCcRefreshByInviteDue = 119,
  kCcSessionExpired = 121,
  kCcRefreshTimedOut = 123,  // 408 or 481 to a refresh, or no answer to a re-INVITE
  kCcRefreshFailed = 124,
  kCcRefreshConsumed = 125,  // the session timer took the response; never reaches a listener

  // Received requests.
  kCcNotifyReceived = 30,
  kCcInviteReceived = 31,
  kCcAckReceived = 32,
  kCcMessageReceived = 33,
  kCcByeReceived = 34,
  kCcCancelReceived = 35,
  kCcUpdateReceived = 67,
  kCcPrackReceived = 70,
  kCcInfoReceived = 76,
  kCcOptionsReceived = 79,
  kCcFailureAckReceived = 85,  // the ACK of a 300-699 response
  kCcReferReceived = 100,
  kCcSubscribeReceived = 103,

  // Received requests that belong to a re-INVITE.
  kCcReInviteReceived = 94,
  kCcReInvitePrackReceived = 95,
  kCcReInviteUpdateReceived = 96,
  kCcReInviteFailureAckReceived = 97,
  kCcReInviteAckReceived = 98,
  kCcReInviteCancelReceived = 99,
};
