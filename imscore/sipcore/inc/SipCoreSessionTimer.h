#pragma once

#include "base/Export.h"
#include "imscore/sipcore/inc/rzErrorCodes.h"
#include "sip/inc/dialog/SessionTimerConfig.h"

class SipCommonComponentsBase;
class SipRequestHandler;

// The rules of RFC 4028 at the level of services: which headers a request or a 2xx gets, when a 422 goes out, and what
// a response to a refresh means. The timer itself runs in the dialog.
//
// `service` is a session or a request handler; any other is refused. Operations that give an int give 1 for done and 0
// for failure, which includes a service without settings in force.
class VESK_API SipCoreSessionTimer {
 public:
  // What the operations on responses give for failure.
  static constexpr rzErrorCodes kFailure{1};

  SipCoreSessionTimer() = delete;

  static rzSessionTimerConfigParams* GetSessionTimerConfigParams(SipCommonComponentsBase* service);

  // Requests that this side sends.
  static int ProcessOutgoingSessionRefreshRequest(SipCommonComponentsBase* service, const char* dialogId);
  static int SipSetSessionExpiresHeader(SipCommonComponentsBase* service, const char* dialogId);
  // Asks the response listener to send the refresh that is due.
  static int SendSessionRefreshRequest(SipCommonComponentsBase* service);
  // 1 when the request went out again with the interval that the 422 asked for, 0 when nothing was sent.
  static int Process422Response(SipCommonComponentsBase* service);

  // The active response: CC_OK to handle it as usual, kCcRefreshConsumed not to report it, kCcRefreshTimedOut or
  // kCcRefreshFailed to report that code, or kFailure.
  static rzErrorCodes ProcessIncomingSessionRefreshResponse(SipCommonComponentsBase* service, const char* dialogId);
  static rzErrorCodes ProcessInComingSessionRefresh2xxResponse(SipCommonComponentsBase* service, int isRefresh,
                                                               const char* dialogId);
  static rzErrorCodes ProcessInComingSessionRefreshNon2xxResponse(SipCommonComponentsBase* service, int isRefresh,
                                                                  const char* dialogId);

  // Requests that this side receives. The first also gives 0 when it has answered 422; the second checks no minimum.
  static int ProcessIncomingSessionRefreshRequest(SipRequestHandler* handler);
  static int ProcessIncomingInviteSessionRefreshRequest(SipRequestHandler* handler);
  static int ProcessOutgoingSessionRefresh2xxResponse(SipRequestHandler* handler);
};
