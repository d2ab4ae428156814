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
  SipClientConnection& request = *response->parentConnection();
  if (vesk::isProvisional(status)) return discardResponse(*response);
  if (status == vesk::kStatusCleanUp) return onTransactionEnded(request);

  activateResponse(*response);
  m_requestInProgress = CC_METHOD_NONE;
  request.rzSipSetStatusCode(static_cast<short>(status));

  const rzErrorCodes code = vesk::isChallenge(status) ? takeChallenge(*response) : outcomeOf(request, status);
  if (code != kCcOtherResponse) m_request.restart();
  // The SIM's answer ends a MESSAGE whose challenge it works on.
  if (m_request.waitsForSim()) return report(code);
  reportEnd(request, code);
}

// The wait for repeats of the final response is over (RFC 3261, 17.1.2.2). That follows the request's end; on a
// connection whose end is not told, it is that of an earlier transaction, or the request waits for the SIM.
void SipInstantMessageService::onTransactionEnded(SipClientConnection& request) {
  if (!request.isEndReported()) return;
  activateResponse(request);
  // The challenge outlives its transaction: its answer needs the body, the challenges and the count of re-sends, and
  // the connection goes on showing the challenge.
  if (m_request.isChallenged()) request.rzSipSetStatusCode(static_cast<short>(m_request.challenges().back().status));
  IMS_TRACE("SSipInstantMessageService::notifyResponse | Generic Cleanup");
  report(CC_GENERIC_CLEANUP);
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

// The layer above sends the MESSAGE again, as a new request, when the SIM has given a password or a resynchronisation.
void SipInstantMessageService::rzSipHandleAKAAuth(vesk::KeptRequest& request, SimOutcome outcome) {
  SipClientConnection* challenged = mainConnection();
  if (!challenged) return;
  if (outcome == SimOutcome::kFailed || outcome == SimOutcome::kUnusable) {
    request.restart();
    reportEnd(*challenged, kCcMessageFailed);
  } else {
    reportEnd(*challenged, outcome == SimOutcome::kPassword ? kCcAkaReady : kCcAkaRefused);
  }
}
