/*
 * Puts registration checks, common headers and listener routing around a SIP-level subscribe
 * service. Sending has two halves: the Ex methods prepare a request, to which the caller may still
 * add headers, and the ExSend methods add the preferred identity and send it; Subscribe and
 * UnSubscribe run both. Open makes this object the SIP service's listener, so responses and
 * requests come back through NotifyResponse and NotifyRequest. From there they go to the listener
 * set on this object or, failing that, to the registration event listeners.
 */
#include "imscore/inc/SubscribeService.h"

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/sipcore/inc/SipSubscribeService.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

SubscribeService::SubscribeService(RequestProcessor* processor, const char* dialogId)
    : CommonComponentsBase(processor) {
  // The wrapped service may be missing afterwards, so the methods below test the pointer before
  // they use it.
  makeWrapped(m_pSipSubscribeService, "SubscribeService::SubscribeService", dialogId);
}

SubscribeService::~SubscribeService() = default;

int SubscribeService::Open(const char* uri) {
  if (!isSetupUri(uri, "SubscribeService::Open")) return kErrInvalidArgument;
  if (!m_pSipSubscribeService) return kErrGeneral;

  const int result = m_pSipSubscribeService->Open(uri, kCcClientConnection);
  if (result == kErrNone) {
    // Listening starts only after a successful open; a failed one leaves the listeners as they
    // were.
    m_pSipSubscribeService->SetResponseListener(this);
    m_pSipSubscribeService->SetRequestListener(this);
  }
  return result;
}

void SubscribeService::Close(int /*unused*/) {
  closeWrapped();
  // With these cleared, a request that arrives later and finds no request listener has its handler
  // closed in NotifyRequest.
  m_pRegEventNotifyListener = nullptr;
  m_pRegEventSubResponseListener = nullptr;
}

void SubscribeService::SetSessionObject(CommonComponentsBase* object) {
  // A null object is passed on as null, not ignored, so it replaces the owner set before.
  if (m_pSipSubscribeService) m_pSipSubscribeService->SetSessionObject(object ? object->asDialogOwner() : nullptr);
}

void SubscribeService::SetSendFinalResponse(int sends) {
  if (m_pSipSubscribeService) return m_pSipSubscribeService->SetSendFinalResponse(sends);
  IMS_ERROR("SubscribeService::SendFinalResponse|m_pSipSubscribeService is NULL");
}

void SubscribeService::StopReSubscribeTimer() {
  if (m_pSipSubscribeService) m_pSipSubscribeService->StopReSubscribeTimer();
}

const char* SubscribeService::GetHeader(const char* name, int which, const char* dialogId) {
  return m_pSipSubscribeService ? m_pSipSubscribeService->GetHeader(name, which, dialogId) : nullptr;
}

// Sending.

int SubscribeService::SubscribeEx(const char* to, const char* event) {
  constexpr const char* kOperation = "SubscribeService::SubscribeEx";
  if (!passesRegistrationGate(kOperation) || !hasCommonData(kOperation)) return kRequestFailed;
  if (!sipProcessor() || !m_pSipSubscribeService) return fail(kErrGeneral);
  if (m_pSipSubscribeService->SubscribeEx(to, event) != kRequestOk) return kRequestFailed;

  // These steps follow the wrapped SubscribeEx because they complete the request that it has
  // prepared.
  requireSecAgreeIfVerified();
  return addContact();
}

// Callers must have checked m_pSipSubscribeService. An empty contact is no failure: the header is
// left out and the result is still kRequestOk.
int SubscribeService::addContact() {
  const std::string contact(vesk::viewOf(m_pSipSubscribeService->GenerateContactHeader()));
  if (!contact.empty()) SetHeader("Contact", contact.c_str());
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int SubscribeService::SubscribeExSend() {
  if (!m_pSipSubscribeService) return kRequestFailed;
  // A missing preferred identity is only logged; the request goes out all the same.
  if (!SetPPreferredId()) IMS_ERROR("SubscribeService::SubscribeExSend | SetPPreferredId() Failure");
  return m_pSipSubscribeService->SubscribeExSend();
}

int SubscribeService::Subscribe(const char* to, const char* event) {
  return SubscribeEx(to, event) == kRequestOk ? SubscribeExSend() : kRequestFailed;
}

int SubscribeService::UnSubscribeEx(const char* to, const char* event) {
  constexpr const char* kOperation = "SubscribeService::UnSubscribeEx";
  if (!hasCommonData(kOperation) || !passesRegistrationGate(kOperation) || !m_pSipSubscribeService) {
    return kRequestFailed;
  }
  return m_pSipSubscribeService->UnSubscribeEx(to, event) == kRequestOk ? addContact() : kRequestFailed;
}

int SubscribeService::UnSubscribeExSend() {
  if (!hasCommonData("SubscribeService::UnSubscribeExSend") || !m_pSipSubscribeService) return kRequestFailed;
  if (!SetPPreferredId()) IMS_ERROR("SubscribeService::UnSubscribeExSend | SetPPreferredId() Failure");
  // Done in the sending half here, whereas SubscribeEx does it while preparing, so Subscribe and
  // UnSubscribe each pass through it once.
  requireSecAgreeIfVerified();
  return m_pSipSubscribeService->UnSubscribeExSend();
}

int SubscribeService::UnSubscribe(const char* to, const char* event) {
  return UnSubscribeEx(to, event) == kRequestOk ? UnSubscribeExSend() : kRequestFailed;
}

// Hands over directly to the wrapped service; unlike the Ex and ExSend pairs, it adds no Contact
// or preferred identity here.
int SubscribeService::ReSubscribe(const char* to) {
  if (!passesRegistrationGate("SubscribeService::ReSubscribe") || !m_pSipSubscribeService) return kRequestFailed;
  return m_pSipSubscribeService->ReSubscribe(to);
}

// Sends nothing: it checks the preconditions and prepares the security agreement. The last error
// is cleared first, so an old one cannot be taken for this call's.
int SubscribeService::ReSubscribeEx() {
  constexpr const char* kOperation = "SubscribeService::ReSubscribeEx";
  SetLastErrorCode(kErrNone);
  if (!hasCommonData(kOperation) || !passesRegistrationGate(kOperation) || !m_pSipSubscribeService) {
    return kRequestFailed;
  }
  requireSecAgreeIfVerified();
  return kRequestOk;
}

// What comes back.

void SubscribeService::NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) {
  if (!source) return IMS_ERROR("SubscribeService::NotifyResponse | Inpurt parameter NULL");
  SetLastErrorCode(kErrNone);
  // The code may be replaced here, and the routing below goes by the new one.
  code = restorationOrFailure(*source, code);

  // The registration event listener gets failures only, and only when no response listener is set;
  // kCcSubscribeOk takes the other branch even then.
  if (!responseListener() && m_pRegEventSubResponseListener && code != kCcSubscribeOk) {
    m_pRegEventSubResponseListener->NotifyResponse(source, code);
  } else {
    passOn(*source, code, "SubscribeService::NotifyResponse");
  }
}

// A handler that is not null must end up with a listener or be closed, so each early return below
// does one or the other.
void SubscribeService::NotifyRequest(SipRequestHandler* handler, rzErrorCodes code) {
  IMS_TRACE("SubscribeService::NotifyRequest|Called with StatusCode:%d", code);
  SetLastErrorCode(kErrNone);
  if (!handler) return;

  if (!requestListener()) {
    if (m_pRegEventNotifyListener) return m_pRegEventNotifyListener->NotifyRequest(handler, code);
    IMS_ERROR("SubscribeService::NotifyRequest|m_pRequestListener NULL");
    return handler->Close();
  }

  // The cast relies on sipProcessor() being a RequestProcessor, the type that the constructor
  // accepts.
  auto wrapper = RequestHandler::makeOn(static_cast<RequestProcessor*>(sipProcessor()), handler);
  if (!wrapper) return handler->Close();
  wrapper->SetRequestReceivedForOutGoingSession();
  // The listener takes over the wrapper with this call and must close it. The outgoing-session
  // mark is set beforehand so that the listener already sees it.
  requestListener()->NotifyRequest(wrapper.release(), code);
}
