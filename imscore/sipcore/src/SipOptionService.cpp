#include "imscore/sipcore/inc/SipOptionService.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::ChallengeVerdict;

namespace {

constexpr vesk::AuthPolicy kAuthPolicy{.service = "SipOptionService"};
constexpr const char* kSender = "SipOptionService::OptionExSend";

void addServiceRoute(SipClientConnection& request) {
  if (request.hasHeader("Route") || !request.config()) return;
  const std::string route(vesk::viewOf(request.config()->GetServiceRoute(request.configId())));
  request.replaceHeader("Route", route);
}

}  // namespace

SipOptionService::SipOptionService(SipRequestProcessor* processor)
    : SipCommonComponentsBase(processor, vesk::kOptionService, kAuthPolicy) {}

int SipOptionService::Open(const char* uri, rzCCConnType type) { return openAfresh(uri, type); }

void SipOptionService::Close() {
  SipCommonComponentsBase::Close();
  m_request.restart();
  m_request.body().clear();
}

// Sending.

int SipOptionService::OptionEx() {
  const vesk::CallScope scope;
  if (!startRequest(CC_GET_STR(CC_METHOD_OPTIONS))) return vesk::kRequestFailed;
  m_request.restart();
  SetLastErrorCode(kErrNone);
  return vesk::kRequestOk;
}

int SipOptionService::OptionExSend() {
  const vesk::CallScope scope;
  SipClientConnection* request = mainConnection();
  if (!request) {
    IMS_TRACE("SipOptionService::OptionExSend | ERROR m_pSipClientConnection is NULL");
    return vesk::kRequestFailed;
  }
  AttachAdditionalHeaders(request);
  if (!takeBody(kSender, *request, m_request.body(), {}) || !addCredentials(kSender, *request, m_request)) {
    return vesk::kRequestFailed;
  }
  addServiceRoute(*request);
  m_callId = request->callId();

  const int result = vesk::resultOfSend(transmit(*request));
  if (result != vesk::kRequestOk) IMS_ERROR("SipOptionService::OptionExSend | m_pSipClientConnection send failed");
  return result;
}

bool SipOptionService::resend() {
  SipClientConnection* request = startRequest(CC_GET_STR(CC_METHOD_OPTIONS));
  if (request && request->replaceTopValue("Call-ID", m_callId) && m_request.body().putOn(*request) &&
      OptionExSend() == vesk::kRequestOk) {
    return true;
  }
  IMS_ERROR("SipOptionService::notifyResponse | OptionExSend() != CC_OK");
  return false;
}

// Responses.

void SipOptionService::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  SetLastErrorCode(kErrNone);
  if (!isAnswerable(response)) return;
  const int status = response->rzSipGetStatusCode();
  SipClientConnection& request = *response->parentConnection();
  if (vesk::isProvisional(status)) return discardResponse(*response);
  if (status == vesk::kStatusCleanUp) return onTransactionEnded(request);

  activateResponse(*response);
  if (!vesk::isChallenge(status)) {
    finish(outcomeOf(request, status));
  } else if (!answerChallenge(*response)) {
    finish(kCcOptionsFailed);
  }
}

// The wait for repeats of the final response is over (RFC 3261, 17.1.2.2). That follows the request's end; on a
// connection whose end is not told, it is that of an earlier transaction, or the request waits for the SIM.
void SipOptionService::onTransactionEnded(SipClientConnection& request) {
  if (!request.isEndReported()) return;
  IMS_TRACE("SipOptionService::notifyResponse | Generic Cleanup");
  activateResponse(request);
  report(CC_GENERIC_CLEANUP);
}

rzErrorCodes SipOptionService::outcomeOf(SipClientConnection& request, int status) {
  switch (status) {
    case vesk::kStatusForbidden:
      IMS_TRACE("SipOptionService::notifyResponse | 403 Forbidden recieved");
      return kCcOptionsFailed;
    case vesk::kStatusNoFinalResponse:
      IMS_TRACE("SipOptionService::notifyResponse | No final response recieved");
      request.rzSipSetStatusCode(vesk::kStatusRequestTimeout);
      return kCcOptionsFailed;
    default:
      CleanAdditionalArray();
      return vesk::isSuccess(status) ? kCcOptionsOk : kCcOptionsFailed;
  }
}

// True when the request has been sent again, or will be once the SIM has answered.
bool SipOptionService::answerChallenge(SipClientConnection& response) {
  if (!mayResend(response)) return false;

  switch (authenticator().accept(response, m_request)) {
    case ChallengeVerdict::kAnswer:
      rzReceiveLastConnection();
      return resend();
    case ChallengeVerdict::kNeedsSim:
      if (!rzImsCalculateAkaResponse(m_request)) break;
      dropResponse();
      return true;
    case ChallengeVerdict::kUnsupported:
      IMS_ERROR("SipOptionService::notifyResponse : received www-Auth/Proxy-Auth with illegal algo");
      return false;
    case ChallengeVerdict::kMissing:
      IMS_ERROR("SipOptionService::notifyResponse | AuthHeader is NULL");
      break;
    case ChallengeVerdict::kTooMany:
      break;
  }
  CleanAdditionalArray();
  return false;
}

void SipOptionService::rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) {
  // The SIM's failure ends the request, but the network still gets one answer, whose outcome is then not told. It goes
  // first, as the listener may start another request or close the service.
  const bool hasFailed = outcome == vesk::SimOutcome::kFailed;
  if (hasFailed) request.allowNoFurtherResend();
  if (!resend()) {
    finish(kCcOptionsFailed);
  } else if (hasFailed && mainConnection()) {
    reportEnd(*mainConnection(), kCcOptionsFailed);
  }
}

void SipOptionService::finish(rzErrorCodes code) {
  m_request.restart();
  if (mainConnection()) reportEnd(*mainConnection(), code);
}
