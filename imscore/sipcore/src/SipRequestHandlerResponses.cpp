// The responses to the requests that a handler has sent.

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::ChallengeVerdict;

namespace {

constexpr int kLowestClientError = 400;
// In place of a status: every 2xx, each of which is its method's success (RFC 3261, 21.2).
constexpr int kAnySuccess = 2;

struct StatusRule {
  int status;
  std::string_view method;
  rzErrorCodes code;
};

constexpr StatusRule kStatusRules[] = {
    {kAnySuccess, "BYE", kCcByeOk},
    {kAnySuccess, "INFO", kCcInfoOk},
    {kAnySuccess, "MESSAGE", kCcMessageOk},
    {kAnySuccess, "REFER", kCcReferAccepted},
    {kAnySuccess, "NOTIFY", kCcNotifyOk},
    {kAnySuccess, "UPDATE", kCcUpdateOk},
    {vesk::kStatusRequestTimeout, "INVITE", kCcInDialogInviteTimedOut},
    {vesk::kStatusRequestTimeout, "BYE", kCcByeOk},
};

rzErrorCodes failureCodeOf(const SipConnection& request) {
  if (request.hasMethod("UPDATE")) return kCcUpdateFailed;
  return request.hasMethod("NOTIFY") ? kCcNotifyFailed : kCcOtherResponse;
}

bool isResentAfterChallenge(const SipConnection& request) {
  return request.hasMethod("BYE") || request.hasMethod("REFER") || request.hasMethod("MESSAGE") ||
         request.hasMethod("INFO");
}

}  // namespace

void SipRequestHandler::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!isAnswerable(response)) return;
  SipClientConnection& request = *response->parentConnection();
  const int status = response->rzSipGetStatusCode();
  // Neither says anything about the outcome.
  if (status == vesk::kStatusCleanUp || (vesk::isProvisional(status) && !request.hasMethod("INVITE"))) {
    discardResponse(*response);
    return;
  }

  activateResponse(*response);
  if (const SipDialog* requestDialog = request.rzSipisDialogPresent()) {
    setSipDialogID(requestDialog->getDialogID());
  } else {
    IMS_TRACE("SipRequestHandler::notifyResponse | Dialog is NULL");
  }

  const bool failsNotify = request.hasMethod("NOTIFY") && status >= vesk::kStatusOk && !vesk::isSuccess(status);
  rzErrorCodes fallback = failsNotify ? kCcNotifyFailed : kCcOtherResponse;
  if (involvesSessionTimer(request)) {
    fallback = applySessionTimer(*response->mainConnection());
    const bool isConsumed = fallback == kCcRefreshConsumed && status != vesk::kStatusSessionIntervalTooSmall;
    if (isConsumed || fallback == SipCoreSessionTimer::kFailure) {
      if (isConsumed) {
        IMS_TRACE("SipRequestHandler::notifyResponse |Not notifying the response to application ");
      } else {
        IMS_ERROR("SipRequestHandler::notifyResponse |ProcessIncomingSessionRefreshResponse returned error");
      }
      rzReceiveLastConnection();
      return;
    }
    if (fallback == kCcRefreshTimedOut || fallback == kCcRefreshFailed) return tell(*response, fallback);
  }
  if (const std::optional<rzErrorCodes> code = outcomeOf(request, status, fallback)) tell(*response, *code);
}

// A provisional response is no end.
void SipRequestHandler::tell(SipClientConnection& response, rzErrorCodes code) {
  SipClientConnection* request = response.mainConnection();
  if (vesk::isProvisional(response.rzSipGetStatusCode()) || !request) return report(code);
  reportEnd(*request, code);
}

bool SipRequestHandler::involvesSessionTimer(SipClientConnection& request) {
  if (rzGetSessionTimerStatus() != vesk::kSessionTimerOn) return false;
  const SipDialog* requestDialog = request.rzSipisDialogPresent();
  return request.hasMethod("INVITE") ||
         (request.hasMethod("UPDATE") && requestDialog && requestDialog->getState() != RZ_SIP_DIALOG_EARLY_STATE);
}

rzErrorCodes SipRequestHandler::applySessionTimer(SipClientConnection& request) {
  const MirelConfig* config = request.config();
  if (config && config->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_MODE_6 && request.rzSipGetReInviteConn()) {
    SIP_ERROR("SipRequestHandler::notifyResponse | Dont reset the session timer & refresher");
    return CC_OK;
  }
  return SipCoreSessionTimer::ProcessIncomingSessionRefreshResponse(this, getSipDialogID());
}

// The code to report. Nothing when the response has been dealt with.
std::optional<rzErrorCodes> SipRequestHandler::outcomeOf(SipClientConnection& request, int status,
                                                         rzErrorCodes fallback) {
  for (const StatusRule& rule : kStatusRules) {
    const bool fitsStatus = rule.status == status || (rule.status == kAnySuccess && vesk::isSuccess(status));
    if (fitsStatus && request.hasMethod(rule.method)) return rule.code;
  }
  // The session timer has its say on a refresh; any other request without a code of its own has succeeded.
  if (vesk::isSuccess(status)) return request.hasMethod("INVITE") ? fallback : kCcRequestOk;
  switch (status) {
    case vesk::kStatusRequestTimeout:
      return fallback;
    case vesk::kStatusUnauthorized:
    case vesk::kStatusProxyAuthenticationRequired:
      return answerChallenge(request);
    case vesk::kStatusSessionIntervalTooSmall:
      return request.hasMethod("INVITE") || request.hasMethod("UPDATE") ? raiseInterval(request) : fallback;
    case vesk::kStatusServerTimeout:
      return codeForServerTimeout(failureCodeOf(request));
    case vesk::kStatusTransactionTimeout:
      return outcomeOfTimeout(request);
    default:
      recordFailure(request, status);
      const bool failsUpdate = request.hasMethod("UPDATE") && status >= kLowestClientError && vesk::isFailure(status);
      return failsUpdate ? kCcUpdateFailed : fallback;
  }
}

std::optional<rzErrorCodes> SipRequestHandler::outcomeOfTimeout(SipClientConnection& request) {
  if (!request.hasMethod("PRACK") && !request.hasMethod("UPDATE")) {
    dropResponse();
    return std::nullopt;
  }
  request.rzSipSetStatusCode(vesk::kStatusRequestTimeout);
  recordFailure(request, vesk::kStatusTransactionTimeout);
  return request.isSessionRefreshRequest() ? kCcRefreshTimedOut : kCcTimedOut;
}

// Sending again.

std::optional<rzErrorCodes> SipRequestHandler::answerChallenge(SipClientConnection& connection) {
  const rzErrorCodes failure = failureCodeOf(connection);
  vesk::InDialogRequest* request = findInDialogRequest(&connection);
  if (!request || !mayResend(connection)) return failure;

  // The challenge is stored in any case, for the requests that follow.
  const ChallengeVerdict verdict = authenticator().accept(*activeResponse(), *request);
  if (verdict == ChallengeVerdict::kMissing) {
    IMS_SERIOUS("SipRequestHandler::notifyResponse| AuthHeader is NULL");
    IMS_TRACE("SipRequestHandler::notifyResponse| AuthHeader NULL for method:%s", connection.method());
  } else if (verdict == ChallengeVerdict::kUnsupported) {
    IMS_ERROR("SipRequestHandler::notifyResponse : received www-Auth/Proxy-Auth with illegal algo");
  }
  if (!isResentAfterChallenge(connection)) return failure;

  if (verdict == ChallengeVerdict::kAnswer && resendInDialog(*request)) return std::nullopt;
  if (verdict != ChallengeVerdict::kNeedsSim) return failure;
  if (!rzImsCalculateAkaResponse(*request)) {
    CleanAdditionalArray();
    return kCcAkaFailed;
  }
  dropResponse();
  return std::nullopt;
}

void SipRequestHandler::rzSipHandleAKAAuth(vesk::KeptRequest& challenged, vesk::SimOutcome outcome) {
  // Every request of a handler is one inside its dialog.
  auto& request = static_cast<vesk::InDialogRequest&>(challenged);
  const vesk::Weak<SipClientConnection> connection(request.connection());
  if (!connection) return;
  const rzErrorCodes failure = failureCodeOf(*connection);

  const bool hasFailed = outcome == vesk::SimOutcome::kFailed;
  if (hasFailed) request.allowNoFurtherResend();
  // The re-send comes first, as the listener may end the request.
  const bool isResent = resendInDialog(request);
  if (hasFailed) report(kCcAkaFailed);
  if (!isResent && connection) reportEnd(*connection, failure);
}

std::optional<rzErrorCodes> SipRequestHandler::raiseInterval(SipClientConnection& connection) {
  vesk::InDialogRequest* request = findInDialogRequest(&connection);
  const rzErrorCodes failure = failureCodeOf(connection);
  if (request && request->countResend() && resendInDialog(*request, Resend::kMinimumInterval)) return std::nullopt;
  return failure;
}
