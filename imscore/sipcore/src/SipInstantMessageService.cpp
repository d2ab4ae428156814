#include "imscore/sipcore/inc/SipInstantMessageService.h"

#include "base/Log.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::ChallengeVerdict;
using vesk::SimOutcome;

namespace {

constexpr vesk::AuthPolicy kAuthPolicy{.service = "SipInstantMessageService",
                                       .scheme = vesk::AuthPolicy::Scheme::kShared};
constexpr const char* kSender = "SipInstantMessageService::InstantMessageExSend";

}  // namespace

SipInstantMessageService::SipInstantMessageService(SipRequestProcessor* processor)
    : SipCommonComponentsBase(processor, vesk::kInstantMessageService, kAuthPolicy) {
  IMS_TRACE("SipInstantMessageService::SipInstantMessageService | this: %x", this);
}

int SipInstantMessageService::Open(const char* uri, rzCCConnType type) {
  const int result = openAfresh(uri, type);
  if (result == kErrNone) m_requestInProgress = CC_METHOD_NONE;
  return result;
}

void SipInstantMessageService::Close() {
  SipCommonComponentsBase::Close();
  m_requestInProgress = CC_METHOD_NONE;
  m_request.restart();
  m_request.body().clear();
}

const char* SipInstantMessageService::GetMessageBodyContentType(const rzMessageBodyInfo* record) {
  return record ? record->contentType() : nullptr;
}

const char* SipInstantMessageService::GetMessageBodyContent(const rzMessageBodyInfo* record) {
  return record ? record->content() : nullptr;
}

unsigned int SipInstantMessageService::GetMessageBodyContentLength(const rzMessageBodyInfo* record) {
  return record ? record->length() : 0;
}

// Sending.

int SipInstantMessageService::InstantMessageEx() {
  const vesk::CallScope scope;
  if (m_requestInProgress != CC_METHOD_NONE) return vesk::kRequestInProgress;
  if (!startRequest(CC_GET_STR(CC_METHOD_MESSAGE))) {
    IMS_ERROR("SipInstantMessageService::InstantMessageEx | ERROR m_pSipClientConnection is NULL");
    return vesk::kRequestFailed;
  }
  SetLastErrorCode(kErrNone);
  return vesk::kRequestOk;
}

int SipInstantMessageService::InstantMessageExSend(const char* content, unsigned int length) {
  const vesk::CallScope scope;
  IMS_TRACE("ENTER SipInstantMessageService::InstantMessageExSend | n_pContent = %x   ContentLength = %d",
            static_cast<const void*>(content), length);
  SipClientConnection* request = mainConnection();
  if (!request) {
    IMS_TRACE("SipInstantMessageService::InstantMessageExSend | ERROR m_pSipClientConnection is NULL");
    return vesk::kRequestFailed;
  }
  if (!completeMessage(*request, vesk::contentOf(content, length))) return vesk::kRequestFailed;

  const int result = vesk::resultOfSend(transmit(*request));
  if (result == vesk::kRequestOk) {
    m_requestInProgress = CC_METHOD_MESSAGE;
  } else {
    IMS_ERROR("SipInstantMessageService::InstantMessageExSend | send failed");
  }
  return result;
}

bool SipInstantMessageService::completeMessage(SipClientConnection& request, std::string_view content) {
  if (!takeBody(kSender, request, m_request.body(), content)) return false;

  if (m_callId.empty()) {
    m_callId = request.callId();
  } else {
    IMS_TRACE("SipInstantMessageService::InstantMessageExSend | Using the Previous Call-ID");
    request.replaceTopValue("Call-ID", m_callId);
  }
  if (m_callId.empty()) {
    IMS_ERROR("SipInstantMessageService::InstantMessageExSend | No Call-ID");
    return false;
  }

  request.removeHeader("Contact");
  if (!addCredentials(kSender, request, m_request)) return false;
  AttachAdditionalHeaders(&request);
  return m_request.body().describeOn(request);
}

// Responses.

void SipInstantMessageService::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!isAnswerable(response)) return;
  const int status = response->rzSipGetStatusCode();
  // While a MESSAGE is under way, a clean-up can only be that of an earlier transaction.
  const bool isUnderWay = m_requestInProgress != CC_METHOD_NONE || m_request.waitsForSim();
  if (vesk::isProvisional(status) || (status == vesk::kStatusCleanUp && isUnderWay)) return discardResponse(*response);

  activateResponse(*response);
  SipClientConnection& request = *response->parentConnection();
  m_requestInProgress = CC_METHOD_NONE;
  if (status == vesk::kStatusCleanUp && m_request.isChallenged()) {
    // The challenge outlives its transaction: its answer needs the body, the challenges and the count of re-sends, and
    // the connection goes on showing the challenge.
    request.rzSipSetStatusCode(static_cast<short>(m_request.challenges().back().status));
    IMS_TRACE("SSipInstantMessageService::notifyResponse | Generic Cleanup");
    return report(CC_GENERIC_CLEANUP);
  }
  request.rzSipSetStatusCode(static_cast<short>(status));

  const rzErrorCodes code = vesk::isChallenge(status) ? takeChallenge(*response) : outcomeOf(request, status);
  if (code != kCcOtherResponse) m_request.restart();
  report(code);
}

rzErrorCodes SipInstantMessageService::outcomeOf(SipClientConnection& request, int status) {
  if (status != vesk::kStatusIntervalTooBrief && !m_request.body().empty()) {
    IMS_TRACE("SipInstantMessageService::notifyResponse | Cleaning m_pStructCommonMsgBody");
    m_request.body().clear();
  }
  switch (status) {
    case vesk::kStatusForbidden:
      IMS_TRACE("SipInstantMessageService::notifyResponse | 403 Forbidden recieved");
      return kCcMessageFailed;
    case vesk::kStatusServerTimeout:
      return codeForServerTimeout(kCcMessageFailed);
    case vesk::kStatusNoFinalResponse:
      IMS_TRACE("SipInstantMessageService::notifyResponse | No final response recieved");
      request.rzSipSetStatusCode(vesk::kStatusRequestTimeout);
      return kCcMessageFailed;
    case vesk::kStatusCleanUp:
      IMS_TRACE("SSipInstantMessageService::notifyResponse | Generic Cleanup");
      return CC_GENERIC_CLEANUP;
    default:
      CleanAdditionalArray();
      return vesk::isSuccess(status) ? kCcMessageOk : kCcMessageFailed;
  }
}

rzErrorCodes SipInstantMessageService::takeChallenge(SipClientConnection& response) {
  if (!mayResend(response)) return kCcMessageFailed;

  const ChallengeVerdict verdict = authenticator().accept(response, m_request);
  if (verdict == ChallengeVerdict::kAnswer) return kCcOtherResponse;
  if (verdict == ChallengeVerdict::kNeedsSim && rzImsCalculateAkaResponse(m_request)) return kCcOtherResponse;

  if (verdict == ChallengeVerdict::kUnsupported) {
    IMS_ERROR("SipMessageService::notifyResponse : received www-Auth/Proxy-Auth with illegal algo");
  } else {
    CleanAdditionalArray();
    m_request.body().clear();
  }
  return kCcMessageFailed;
}

void SipInstantMessageService::rzSipHandleAKAAuth(vesk::KeptRequest& request, SimOutcome outcome) {
  if (outcome == SimOutcome::kFailed || outcome == SimOutcome::kUnusable) {
    request.restart();
    report(kCcMessageFailed);
  } else {
    report(outcome == SimOutcome::kPassword ? kCcAkaReady : kCcAkaRefused);
  }
}
