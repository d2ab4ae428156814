/*
 * Publishes and withdraws event state through a wrapped core service. Both operations have a
 * preparing step and a sending step, so that a caller can add headers in between; Publish and
 * UnPublish run the two in one go. Responses come to NotifyResponse, which passes the code on
 * unchanged, provided that Open succeeded and registered this object.
 */
#include "imscore/inc/PublishService.h"

#include "base/Log.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipPublishService.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

PublishService::PublishService(RequestProcessor* processor) : CommonComponentsBase(processor) {
  makeWrapped(m_pSipPublishService, "PublishService::PublishService");
}

PublishService::~PublishService() = default;

int PublishService::Open(const char* uri) {
  if (!isSetupUri(uri, "PublishService::Open")) return kErrInvalidArgument;
  if (!m_pSipPublishService) return kErrGeneral;

  const int result = m_pSipPublishService->Open(uri, kCcClientConnection);
  // Registered after a successful Open, so a failed one leaves the listener as it was.
  if (result == kErrNone) m_pSipPublishService->SetResponseListener(this);
  return result;
}

void PublishService::Close() { closeWrapped(); }

// The complaint fills the gap in "PublishService::%s is NULL", so it must name both the operation
// and the missing member.
bool PublishService::hasCore(const char* complaint) const {
  if (!m_pSipPublishService) IMS_TRACE("PublishService::%s is NULL", complaint);
  return m_pSipPublishService != nullptr;
}

int PublishService::PublishEx() {
  // The short circuit fixes the order: gate, then presence of the core, then the call that needs
  // both.
  if (!passesRegistrationGate("PublishService::PublishEx") || !hasCore("PublishEx | ERROR SipPublishService") ||
      m_pSipPublishService->PublishEx() != kRequestOk) {
    return kRequestFailed;
  }

  // Security agreement is demanded in IMS registration mode; without a processor the mode is
  // unknown and the step is skipped.
  if (sipProcessor() && sipProcessor()->GetRegistrationMode() == RZE_IMS) requireSecAgree();
  SetHeader("Supported", "path");
  SetHeader("Privacy", "none");
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int PublishService::PublishExSend(const char* contentType, const char* body, const char* contentLength) {
  if (!hasCore("PublishExSend | ERROR SipPublishService")) return kRequestFailed;
  return m_pSipPublishService->PublishExSend(contentType, body, contentLength);
}

int PublishService::Publish(const char* contentType, const char* body, const char* contentLength) {
  return PublishEx() == kRequestOk ? PublishExSend(contentType, body, contentLength) : kRequestFailed;
}

int PublishService::UnPublishEx() {
  constexpr const char* kOperation = "PublishService::UnPublishEx";
  if (!hasCommonData(kOperation) || !passesRegistrationGate(kOperation) ||
      !hasCore("UnPublishEx | m_pSipPublishService")) {
    return kRequestFailed;
  }
  // A missing identity does not stop the withdrawal, but the error code that it set stays for the
  // caller to see unless the core changes it.
  if (!SetPPreferredId()) IMS_ERROR("PublishService::UnPublishEx | SetPPreferredId() Failure");
  return m_pSipPublishService->UnPublishEx();
}

int PublishService::UnPublishExSend() {
  return hasCore("UnPublishExSend | m_pSipPublishService") ? m_pSipPublishService->UnPublishExSend() : kRequestFailed;
}

// A failed preparation skips the send, so nothing goes out half built.
int PublishService::UnPublish() { return UnPublishEx() == kRequestOk ? UnPublishExSend() : kRequestFailed; }

void PublishService::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  if (source) passOn(*source, code, "PublishService::NotifyResponse");
}
