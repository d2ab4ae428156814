/*
 * Sends instant messages through a wrapped core service and reports the outcome to the listener.
 * Open must come first, as it registers this object for responses; InstantMessageEx then prepares
 * a request and InstantMessageExSend sends it with its body. Responses arrive in NotifyResponse,
 * which either repeats the request with the body kept by the core or passes a result on.
 */
#include "imscore/inc/InstantMessageService.h"

#include "base/Log.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipInstantMessageService.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

InstantMessageService::InstantMessageService(RequestProcessor* processor) : CommonComponentsBase(processor) {
  IMS_TRACE("InstantMessageService::InstantMessageService | this: %x", this);
  // The result is not checked here, so the member may stay null; Open and the two request methods
  // test it before use.
  makeWrapped(m_pSipInstantMessageService, "InstantMessageService::InstantMessageService");
}

InstantMessageService::~InstantMessageService() {
  IMS_TRACE("InstantMessageService::~InstantMessageService | this: %x", this);
}

int InstantMessageService::Open(const char* uri) {
  if (!isSetupUri(uri, "InstantMessageService::Open")) return kErrInvalidArgument;
  if (!m_pSipInstantMessageService || !sipProcessor()) {
    IMS_SERIOUS("InstantMessageService::Open | Critical members NULL");
    return kErrGeneral;
  }
  m_pSipInstantMessageService->SetResponseListener(this);
  return m_pSipInstantMessageService->Open(uri, kCcClientConnection);
}

void InstantMessageService::Close() { closeWrapped(); }

int InstantMessageService::InstantMessageEx() {
  constexpr const char* kOperation = "InstantMessageService::InstantMessageEx";
  // Cleared before the checks so that an error code found afterwards belongs to this attempt.
  SetLastErrorCode(kErrNone);
  if (!passesRegistrationGate(kOperation) || !hasCommonData(kOperation)) return kRequestFailed;
  if (!sipProcessor() || !m_pSipInstantMessageService) return fail(kErrGeneral);
  return m_pSipInstantMessageService->InstantMessageEx() == kRequestOk ? kRequestOk : kRequestFailed;
}

int InstantMessageService::InstantMessageExSend(const char* body, unsigned int length) {
  if (!m_pSipInstantMessageService || !hasCommonData("InstantMessageService::InstantMessageExSend")) {
    return kRequestFailed;
  }
  return m_pSipInstantMessageService->InstantMessageExSend(body, length);
}

void InstantMessageService::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  if (!source) return IMS_ERROR("InstantMessageService::NotifyResponse | Input parameter NULL");
  // After a successful resend the listener hears nothing of this response; the response to the
  // repeated request decides.
  if (wantsResend(code) && resend()) return;

  // An AKA code that gets this far could not be answered by a resend, so it is reported as a
  // failed message. Other codes go through restorationOrFailure.
  const bool hasFailed = code == kCcAkaReady || code == kCcAkaRefused;
  passOn(*source, hasFailed ? kCcMessageFailed : restorationOrFailure(*source, code),
         "InstantMessageService::NotifyResponse");
}

// A refusal is worth repeating when the core asks to resynchronise; another refusal is final.
bool InstantMessageService::wantsResend(rzErrorCodes code) const {
  return code == kCcAkaReady ||
         (code == kCcAkaRefused && m_pSipInstantMessageService->akaState() == vesk::AkaState::kResynchronise);
}

bool InstantMessageService::resend() {
  SipInstantMessageService& core = *m_pSipInstantMessageService;
  // The last connection is received before a new request is prepared; its result does not affect
  // the resend.
  core.rzReceiveLastConnection();
  if (InstantMessageEx() != kRequestOk) return false;

  const rzMessageBodyInfo& kept = *core.keptBody();
  core.ReuseMessageContent();
  // An empty body is still sent, but without a Content-Type.
  if (!kept.empty()) SetHeader("Content-Type", kept.contentType());
  if (InstantMessageExSend(kept.content(), kept.length()) == kRequestOk) return true;
  IMS_ERROR("InstantMessageService::NotifyResponse | InstantMessageExSend failed");
  return false;
}
