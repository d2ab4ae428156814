// What the network sends a subscription: the responses to its SUBSCRIBE requests, and NOTIFY.

#include <algorithm>

#include "base/Log.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipSubscribeService.h"
#include "imscore/sipcore/inc/SubscriptionDelay.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::ChallengeVerdict;

namespace {

constexpr int kStatusBadEvent = 489;
constexpr int kStatusServiceUnavailable = 503;
constexpr std::uint32_t kAssumedExpires = 600000;
// The floor for the refresh timer, so that a tiny grant does not cause a rapid run of requests.
constexpr std::uint32_t kShortestRefreshMs = 1000;

std::uint32_t grantedSeconds(const SipClientConnection& response) {
  // The Expires header goes first, then the "expires" parameter of Contact, then the assumed
  // value. Without the header, "<sip:a@b>;expires=3600" gives 3600. A header of 0 is a value like
  // others and is returned, which scheduleRefresh relies on.
  if (const auto seconds = vesk::readExpires(response.headerValue("Expires"))) return *seconds;
  return vesk::readExpires(vesk::parameterValue(response.headerValue("Contact"), "expires")).value_or(kAssumedExpires);
}

}  // namespace

void SipSubscribeService::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!isAnswerable(response)) return;
  const int status = response->rzSipGetStatusCode();
  // Provisional responses and the clean-up status leave before activateResponse, so neither
  // becomes the active response on this path.
  if (vesk::isProvisional(status)) return discardResponse(*response);
  if (status == vesk::kStatusCleanUp) return onTransactionEnded(*response);

  activateResponse(*response);
  response->parentConnection()->rzSipSetStatusCode(static_cast<short>(status));
  // An empty outcome means that the request is on its way again or waits for the SIM, so the
  // listener hears nothing yet.
  if (const auto code = outcomeOf(*response, status)) finish(*code);
}

// Nothing when the response has been dealt with.
std::optional<rzErrorCodes> SipSubscribeService::outcomeOf(SipClientConnection& response, int status) {
  // Taken before m_isUnsubscribing is cleared at the end, so that the code still fits the request
  // that failed.
  rzErrorCodes failure = failureCode();
  // RFC 3261, 21.2.
  if (vesk::isSuccess(status)) return acceptSuccess(response);
  switch (status) {
    case vesk::kStatusUnauthorized:
    case vesk::kStatusProxyAuthenticationRequired:
      return answerChallenge(response);
    case vesk::kStatusIntervalTooBrief:
      return raiseExpires(response);
    case vesk::kStatusForbidden:
    case kStatusBadEvent:
      return failure;
    case vesk::kStatusNoSuchTransaction:
      // The server no longer knows the dialog. The next SubscribeEx therefore begins with
      // forgetDialog, and so with a new Call-ID and no tags.
      m_takesFreshCallId = true;
      return failure;
    case vesk::kStatusServerTimeout:
      failure = codeForServerTimeout(failure);
      break;
    case vesk::kStatusNoFinalResponse:
      // The listener then reads an ordinary request timeout instead of the stack's internal
      // status.
      response.rzSipSetStatusCode(vesk::kStatusRequestTimeout);
      break;
    case vesk::kStatusEventRequestUnanswered:
    case vesk::kStatusEventRequestNotSent:
      break;
    default:
      IMS_TRACE("SipSubscribeService::notifyResponse | Default");
      if (status == kStatusServiceUnavailable) m_takesFreshCallId = true;
      CleanAdditionalArray();
  }
  m_isUnsubscribing = false;
  return failure;
}

void SipSubscribeService::finish(rzErrorCodes code) {
  // Precedes the report, because a listener may subscribe again from within its callback, and a
  // later restart would wipe out the request that it had just kept.
  m_request.restart();
  if (mainConnection()) reportEnd(*mainConnection(), code);
}

// Timer K: the wait for repeats of the final response is over. That follows the request's end; on a connection whose
// end is not told, it is that of an earlier transaction, or the request waits for the SIM.
void SipSubscribeService::onTransactionEnded(SipClientConnection& request) {
  const short earlier = request.lastStatusCode();
  IMS_TRACE("SipSubscribeService::notifyResponse | Subscribe: Timer K fired for response: %d", earlier);
  if (!request.isEndReported()) {
    // The clean-up says nothing of the request under way, which keeps its status.
    request.rzSipSetStatusCode(earlier);
    return;
  }
  // The end of a transaction that succeeded passes in silence; only an earlier failure is followed
  // by the generic clean-up code.
  if (!vesk::isFailure(earlier)) return;

  IMS_TRACE("SipSubscribeService::notifyResponse | Generic Cleanup");
  activateResponse(request);
  report(CC_GENERIC_CLEANUP);
}

// Success.

rzErrorCodes SipSubscribeService::acceptSuccess(SipClientConnection& response) {
  m_takesFreshCallId = false;
  // Only the first success supplies the tags. Those taken from a session's dialog, or from an
  // earlier success, are not overwritten by the response to a refresh.
  if (m_toTag.empty()) {
    m_fromTag = response.fromTag();
    m_toTag = response.toTag();
    if (m_toTag.empty()) IMS_ERROR("SipSubscribeService::notifyResponse | No To Tag in Final response");
  }
  // Returns ahead of scheduleRefresh, so that an accepted un-subscribe starts no timer.
  if (m_isUnsubscribing) return kCcUnsubscribeOk;
  scheduleRefresh(response);
  return kCcSubscribeOk;
}

// Expires 0 ends the subscription (RFC 6665, 4.1.2.3), and leaves nothing to refresh.
void SipSubscribeService::scheduleRefresh(const SipClientConnection& response) {
  const std::uint32_t seconds = grantedSeconds(response);
  if (seconds == 0) return StopReSubscribeTimer();
  // A timer that already runs keeps its due time. A due time of 400 ms would be raised to 1000. If
  // the timer cannot start, that is only logged, and the subscription is still reported as
  // accepted.
  if (!isTimerRunning() && StartTimer(std::max(vesk::refreshDueMs(seconds), kShortestRefreshMs)) != 0) {
    IMS_ERROR("SipSubscribeService::notifyResponse | StartTimer returned error");
  }
}

// Sending the request again.

std::optional<rzErrorCodes> SipSubscribeService::answerChallenge(SipClientConnection& response) {
  m_takesFreshCallId = false;
  switch (authenticator().accept(response, m_request)) {
    case ChallengeVerdict::kAnswer:
      // The response is dropped only after the answer has left. When sending fails it stays, and
      // the failure code goes to the listener with it.
      if (!SendSubscribeWithAuth()) return failureCode();
      dropResponse();
      return std::nullopt;
    case ChallengeVerdict::kNeedsSim:
      // When the calculation starts, the outcome arrives later through rzSipHandleAKAAuth. When it
      // does not, the challenge ends like an unsupported one, with the additional headers cleaned.
      if (!rzImsCalculateAkaResponse(m_request)) break;
      rzReceiveLastConnection();
      return std::nullopt;
    case ChallengeVerdict::kUnsupported:
      IMS_ERROR("SipSubscribeService::notifyResponse : received www-Auth/Proxy-Auth with illegal algo");
      break;
    case ChallengeVerdict::kMissing:
      IMS_SERIOUS("SipSubscribeService::notifyResponse | pAuthHeader is NULL");
      break;
    case ChallengeVerdict::kTooMany:
      return failureCode();
  }
  CleanAdditionalArray();
  return failureCode();
}

void SipSubscribeService::rzSipHandleAKAAuth(vesk::KeptRequest& /*request*/, vesk::SimOutcome outcome) {
  // notifyResponse returned without an outcome when the SIM was asked, so a failure has to be
  // reported from here. Any outcome but a password ends the request.
  if (outcome != vesk::SimOutcome::kPassword || !SendSubscribeWithAuth()) finish(failureCode());
}

// With a longer Expires, an un-subscribe would be a refresh.
std::optional<rzErrorCodes> SipSubscribeService::raiseExpires(const SipClientConnection& response) {
  m_takesFreshCallId = false;
  // The resend is counted only for a subscribe, since the un-subscribe returns first. Once the
  // count is used up, the refusal is final.
  if (m_isUnsubscribing || !m_request.countResend()) return failureCode();

  // The minimum is written twice: to the additional headers for later refreshes, and to the kept
  // request for this resend. If 600 is refused with a Min-Expires of 3600, both carry "3600".
  // Without a readable Min-Expires the request is repeated with its old value.
  if (const auto minimum = vesk::readExpires(response.headerValue("Min-Expires"))) {
    const std::string expires = std::to_string(*minimum);
    SetHeaderInAddArray("Expires", expires.c_str());
    m_request.replaceHeader("Expires", expires);
  }
  if (!SendSubscribeWithAuth()) return failureCode();
  dropResponse();
  return std::nullopt;
}

// NOTIFY.

void SipSubscribeService::notifyRequest(SipConnectionNotifier* notifier) {
  const vesk::CallScope scope;
  if (!notifier) return SetLastErrorCode(kErrInvalidArgument);
  SipServerConnection* request = notifier->acceptAndOpen();
  if (!request) {
    IMS_TRACE("SipSubscribeService::notifyRequest|Server Connection NULL returning");
    return SetLastErrorCode(notifier->rzSipGetLastErrorCode());
  }

  // Another method, or a NOTIFY that no listener waits for, has its connection closed without a
  // response from here.
  const bool isWanted = request->hasMethod("NOTIFY") && requestListener();
  // release() gives up the smart pointer's ownership: from here on the handler is a raw pointer,
  // which goes to the listener below.
  SipRequestHandler* handler = isWanted ? vesk::make<SipRequestHandler>(nullptr, request).release() : nullptr;
  if (!handler) return request->closeAndRelease();

  // The 200 goes out before the listener is told. If it cannot be sent, that is logged, and the
  // listener still gets the NOTIFY.
  if (m_answersNotify) {
    IMS_TRACE("SipSubscribeService::notifyRequest | sending 2xx for NOTIFY from Stack");
    handler->initResponse(vesk::kStatusOk);
    if (handler->RzSendMessage() != 1) IMS_ERROR("SipSubscribeService::notifyRequest | RzSendMessage() returned error");
  }
  SetLastErrorCode(kErrNone);
  requestListener()->NotifyRequest(handler, kCcNotifyReceived);
}
