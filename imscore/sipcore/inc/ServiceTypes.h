#pragma once

// Results and small enumerations that the SIP core services share.

#include <cstdint>
#include <string>
#include <string_view>

#include "imscore/sipcore/inc/rzErrorCodes.h"
#include "sip/inc/connection/SipTypes.h"

// Whether Open makes a client connection. Every value but the first opens a service without one.
enum rzCCConnType : std::int32_t { kCcClientConnection = 0, kCcNoConnection = 1 };

// What GetSipRegistrationStatus answers.
inline constexpr int RZE_REGISTERED = 0;
inline constexpr int kUeNotRegistered = 1;
inline constexpr int kRegistrationUnknown = -1;

namespace vesk {

// What GetObjectType answers.
enum ServiceType : std::int32_t {
  kNoService = -1,
  kSessionService = 0,
  kRequestHandlerService = 1,
  kPublishService = 2,
  kOptionService = 4,
  kInstantMessageService = 5,
  kSubscribeService = 6,
};

// Results of the Ex and ExSend operations.
inline constexpr int kRequestOk = 0;  // also a send that waits for DNS
inline constexpr int kRequestFailed = 1;
inline constexpr int kRequestInProgress = 2;
inline constexpr int kRequestNotRegistered = kCcNotRegistered;

// The result of an ExSend operation for a result of SipConnection::send.
constexpr int resultOfSend(int sendResult) {
  if (sendResult == kSent || sendResult == kSendWaitsForDns) return kRequestOk;
  return sendResult == kSendNotRegistered ? kRequestNotRegistered : kRequestFailed;
}

// The `which` argument of the getters.
inline constexpr int kOwnMessage = 0;      // the request, or the response that Receive took last
inline constexpr int kActiveResponse = 1;  // the response that is being reported

// The statuses that the services treat in a way of their own.
inline constexpr int kStatusRinging = 180;
inline constexpr int kStatusOk = 200;
inline constexpr int kStatusAccepted = 202;
inline constexpr int kStatusUnauthorized = 401;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusProxyAuthenticationRequired = 407;
inline constexpr int kStatusRequestTimeout = 408;
inline constexpr int kStatusConditionalRequestFailed = 412;
inline constexpr int kStatusSessionIntervalTooSmall = 422;
inline constexpr int kStatusIntervalTooBrief = 423;
inline constexpr int kStatusNoSuchTransaction = 481;
inline constexpr int kStatusServerTimeout = 504;

constexpr bool isChallenge(int status) {
  return status == kStatusUnauthorized || status == kStatusProxyAuthenticationRequired;
}

// A body that a caller gives as pointer and length; empty when either is missing.
constexpr std::string_view contentOf(const char* content, unsigned int length) {
  return content ? std::string_view(content, length) : std::string_view();
}

// The milestones of a session in the platform's event log.
enum class SessionMilestone : int { kStart = 5, kRinging = 6, kEstablished = 7, kTerminated = 8, kFailure = 10 };

// Records one with its Call-ID. False, and nothing is recorded, when that is null.
bool recordMilestone(SessionMilestone milestone, const char* callId);

}  // namespace vesk
