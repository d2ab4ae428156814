/*
 * Sends an OPTIONS request through a wrapped core service and passes responses to the listener.
 * Open registers this object for responses, OptionEx prepares the request and adds its headers,
 * and OptionExSend sends it. NotifyResponse hands the code on unchanged.
 */
#include "imscore/inc/OptionService.h"

#include "base/Log.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipOptionService.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

OptionService::OptionService(RequestProcessor* processor) : CommonComponentsBase(processor) {
  makeWrapped(m_pSipOptionService, "OptionService::OptionService");
}

OptionService::~OptionService() = default;

int OptionService::Open(const char* uri) {
  // This stops only when both are missing. A missing core alone is made again below, after the URI
  // has been checked.
  if (!m_pSipOptionService && !sipProcessor()) {
    IMS_SERIOUS("OptionService::Open | Critical members NULL");
    return kErrGeneral;
  }
  if (!isSetupUri(uri, "OptionService::Open")) return kErrInvalidArgument;
  if (!m_pSipOptionService && !makeWrapped(m_pSipOptionService, "OptionService::Open")) return kErrNoMemory;

  m_pSipOptionService->SetResponseListener(this);
  return m_pSipOptionService->Open(uri, kCcClientConnection);
}

void OptionService::Close() { closeWrapped(); }

int OptionService::OptionEx() {
  constexpr const char* kOperation = "OptionService::OptionEx";
  if (!m_pSipOptionService) {
    IMS_TRACE("OptionService::OptionEx | m_pSipOptionService is NULL");
    return kRequestFailed;
  }
  if (!hasCommonData(kOperation)) return kRequestFailed;
  if (!sipProcessor()) {
    IMS_SERIOUS("OptionService::OptionEx | m_pSipRequestProcessor is  NULL");
    return fail(kErrGeneral);
  }
  // The gate is asked first, so a blocked registration never reaches the core. The headers below
  // are added once the core has accepted the request.
  if (!passesRegistrationGate(kOperation) || m_pSipOptionService->OptionEx() != kRequestOk) return kRequestFailed;

  // The identity header is optional: its failure is logged and the request goes on.
  if (!SetPPreferredId()) IMS_ERROR("OptionService::OptionEx| SetPPreferredId() Failure");
  requireSecAgreeIfVerified();
  // Also wipes the code that a failed SetPPreferredId left behind, since the request itself
  // succeeded.
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int OptionService::OptionExSend() {
  if (m_pSipOptionService) return m_pSipOptionService->OptionExSend();
  IMS_TRACE("OptionService::OptionExSend | m_pSipOptionService is NULL");
  return kRequestFailed;
}

void OptionService::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  if (source) passOn(*source, code, "OptionService::NotifyResponse");
}
