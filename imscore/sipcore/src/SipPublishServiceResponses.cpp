// The responses to a PUBLISH, and the time of its refresh.

#include <algorithm>
#include <limits>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipPublishService.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace {

constexpr std::uint64_t kMillisecondsPerSecond = 1000;
// A grant of one second would otherwise be refreshed as fast as the server answers.
constexpr std::uint64_t kShortestRefreshMs = 500;

// How long to wait before refreshing a publication that lasts `expires`; both in seconds.
std::uint64_t refreshDelay(std::uint64_t expires, int operationMode) {
  constexpr std::uint64_t kLongPublication = 1200;
  constexpr std::uint64_t kMargin = 600;
  constexpr std::uint64_t kKalonMargin = 120;
  const auto percent = [&](std::uint64_t share) { return expires * share / 100; };

  switch (operationMode) {
    case RZ_CONFIG_IMS_OPRT_DOVRA_MODE:
      return percent(85);
    case RZ_CONFIG_IMS_OPRT_SOREL_MODE:
      return percent(80);
    case RZ_CONFIG_IMS_OPRT_KALON_MODE:
      if (expires > kLongPublication) return percent(90);
      // A grant without room for the margin is refreshed at its half, before it runs out.
      return expires > kKalonMargin ? expires - kKalonMargin : expires / 2;
    default:
      return expires < kLongPublication ? expires / 2 : expires - kMargin;
  }
}

std::uint32_t secondsIn(std::string_view value) {
  return vesk::readDecimalSaturating(vesk::leadingDigits(value)).value_or(0);
}

}  // namespace

void SipPublishService::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!isAnswerable(response)) return;
  const int status = response->rzSipGetStatusCode();
  if (vesk::isProvisional(status) || isOvertaken(*response)) return discardResponse(*response);
  if (status == vesk::kStatusCleanUp) return onTransactionEnded(*response->parentConnection());

  activateResponse(*response);
  const bool asksForRetry = vesk::isChallenge(status) || status == vesk::kStatusIntervalTooBrief;
  if (asksForRetry && mayResend(*response) && prepareRetry(*response, status) && resend()) return;

  const rzErrorCodes code = asksForRetry ? failureCode() : outcomeOf(*response, status);
  m_request.restart();
  if (!m_request.body().empty()) IMS_TRACE("SipPublishService::notifyResponse | Cleaning m_pStructCommonMsgBody");
  m_request.body().clear();
  reportEnd(*response->parentConnection(), code);
}

// The wait for repeats of a final response is over (RFC 3261, 17.1.2.2). Only that after a removal that was answered is
// told, as the publication is then over.
void SipPublishService::onTransactionEnded(SipClientConnection& request) {
  if (!m_isUnpublishDone || !request.isEndReported()) return;
  IMS_TRACE("SipPublishService::notifyResponse | Generic Cleanup");
  activateResponse(request);
  report(CC_GENERIC_CLEANUP);
}

// The 2xx to a refresh says nothing about a modification or removal that has been sent since.
bool SipPublishService::isOvertaken(SipClientConnection& response) const {
  const bool hasMovedOn = m_state == kModifyPublication || m_state == kRemovePublication;
  if (!m_isRepublishing || !hasMovedOn || !vesk::isSuccess(response.rzSipGetStatusCode())) return false;
  if (response.cseq().value_or(vesk::CSeq()).number >= m_lastCSeq) return false;
  IMS_ERROR(
      "SipPublishService::notifyResponse| cseq of 2xx doesnt match with Last Publish request Dropping the Response");
  return true;
}

rzErrorCodes SipPublishService::failureCode() const {
  if (m_state == kRefreshPublication) return kCcPublishRefreshFailed;
  return m_state == kRemovePublication ? kCcUnpublishFailed : kCcPublishFailed;
}

rzErrorCodes SipPublishService::outcomeOf(SipClientConnection& response, int status) {
  switch (status) {
    case vesk::kStatusNoFinalResponse:
      response.parentConnection()->rzSipSetStatusCode(vesk::kStatusRequestTimeout);
      [[fallthrough]];
    case vesk::kStatusForbidden:
      IMS_TRACE("SipPublishService::notifyResponse | No final response recieved");
      return failureCode();
    case vesk::kStatusEventRequestUnanswered:
      IMS_TRACE("SipPublishService::notifyResponse | No final response recieved from n/w");
      return failureCode();
    case vesk::kStatusEventRequestNotSent:
      IMS_TRACE("SipPublishService::notifyResponse | request not sent out of UE");
      return failureCode();
    case vesk::kStatusConditionalRequestFailed:
      IMS_TRACE("SipPublishService::notifyResponse| Received 412 Response notifying application");
      StopTimer();
      return std::exchange(m_state, kRemovePublication) == kRefreshPublication ? kCcPublishRefreshFailed
                                                                               : kCcPublishTagUnknown;
    default:
      if (m_state == kRefreshPublication) m_isRepublishing = false;
      if (m_state == kRemovePublication) m_isUnpublishDone = true;
      return vesk::isSuccess(status) ? acceptSuccess(response) : failureCode();
  }
}

// Success.

rzErrorCodes SipPublishService::acceptSuccess(SipClientConnection& response) {
  if (m_state == kRemovePublication) return kCcUnpublishOk;
  if (!rzValidateAndStoreSipIfMatchHeader(&response)) {
    IMS_ERROR("SipPublishService::notifyResponse| rzValidateAndStoreSipIfMatchHeader Api returns Error");
    return failureCode();
  }
  if (!rzValidateExpiresAndStartTimer(&response)) {
    IMS_ERROR("SipPublishService::notifyResponse| ValidateExpiresAndStartTimer Failed");
    return failureCode();
  }
  return m_state == kRefreshPublication ? kCcPublishRefreshOk : kCcPublishOk;
}

int SipPublishService::rzValidateAndStoreSipIfMatchHeader(SipClientConnection* response) {
  if (!response) {
    IMS_ERROR("SipPublishService::rzValidateAndStoreSipIfMatchHeader | Input parameter is null");
    return 0;
  }
  const auto tags = response->headerValues(CC_GET_STR(CC_HDR_SIP_ETAG));
  if (tags.size() != 1 || tags.front().empty()) {
    IMS_ERROR("SipPublishService::rzValidateAndStoreSipIfMatchHeader | SIP-Etag Header Is not Valid One in 2xx resp");
    return 0;
  }
  m_entityTag = tags.front();
  return 1;
}

int SipPublishService::rzValidateExpiresAndStartTimer(SipClientConnection* response) {
  const MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("SipPublishService::rzValidateExpiresAndStartTimer | Critical member NULL");
    SetLastErrorCode(kErrNoMemory);
    return 0;
  }
  if (!response || !response->hasHeader("Expires")) {
    IMS_ERROR("SipPublishService::rzValidateExpiresAndStartTimer | Expires header is not received in 2xx response");
    return 0;
  }
  if (m_state == kRemovePublication) {
    IMS_TRACE("SipPublishService::rzValidateExpiresAndStartTimer | not starting timer for Un publish");
    return 1;
  }

  StopTimer();
  const std::uint32_t expires = secondsIn(response->headerValue("Expires"));
  if (expires == 0) {
    IMS_TRACE("SipPublishService::rzValidateExpiresAndStartTimer | Zero Expires. No new timer");
    return 0;
  }
  const std::uint64_t delay =
      std::max(refreshDelay(expires, config->GetIMSOperationMode()) * kMillisecondsPerSecond, kShortestRefreshMs);
  const bool fits = delay <= std::numeric_limits<std::uint32_t>::max();
  if (fits && StartTimer(static_cast<std::uint32_t>(delay)) == 0) return 1;
  IMS_ERROR("SipPublishService::rzValidateExpiresAndStartTimer | SartTimer Failed");
  return 0;
}

// Retries.

// Takes from a 401, 407 or 423 what the next attempt needs. False when there is to be none.
bool SipPublishService::prepareRetry(SipClientConnection& response, int status) {
  if (vesk::isChallenge(status)) {
    const vesk::ChallengeVerdict verdict = authenticator().accept(response, m_request);
    if (verdict == vesk::ChallengeVerdict::kMissing) {
      IMS_TRACE("SipPublishService::notifyResponse| AuthHeader NULL");
      CleanAdditionalArray();
    }
    return verdict == vesk::ChallengeVerdict::kAnswer;
  }

  const std::uint32_t minimum = secondsIn(response.headerValue("Min-Expires"));
  if (minimum == 0) IMS_ERROR("SipPublishService::notifyResponse | No min expires header");
  // With any other interval a removal would no longer be one.
  if (minimum == 0 || m_state == kRemovePublication || !m_request.countResend()) return false;
  keepExpires(std::to_string(minimum).c_str());
  return true;
}

bool SipPublishService::resend() {
  rzReceiveLastConnection();
  SipClientConnection* request = startRequest(CC_GET_STR(CC_METHOD_PUBLISH));
  if (!request) return false;
  AttachAdditionalHeaders(request);
  if (!m_request.body().putOn(*request) || !addCredentials("SipPublishService::notifyResponse", *request, m_request)) {
    return false;
  }

  const int result = sendAs(m_state, *request);
  if (result == vesk::kRequestNotRegistered) {
    IMS_ERROR("SipPublishService::notifyResponse| UE not registered");
  } else if (result != vesk::kRequestOk) {
    IMS_ERROR("SipPublishService::notifyResponse| Send after 401 failed");
  }
  return result == vesk::kRequestOk;
}
