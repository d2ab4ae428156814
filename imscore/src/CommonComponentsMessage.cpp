// Reading and building the current message, all by way of the wrapped service.

#include "base/Log.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

using vesk::kOwnMessage;

// Taking a response.

int CommonComponentsBase::Receive() {
  if (wrapped()) return wrapped()->Receive();
  IMS_ERROR("CommonComponentsBase::Receive | m_pSipCommonComponent is Null ");
  return 0;
}

int CommonComponentsBase::rzReceiveLastConnection() {
  if (wrapped()) return wrapped()->rzReceiveLastConnection();
  IMS_ERROR("CommonComponentsBase::rzReceiveLastConnection | m_pSipCommonComponent is Null ");
  return 0;
}

const char* CommonComponentsBase::GetHdrFrmResponse(const char* name) {
  return wrapped() ? wrapped()->GetHeader(name, vesk::kActiveResponse, nullptr) : nullptr;
}

// Reading.

int CommonComponentsBase::GetStatusCode(const char* dialogId) {
  return wrapped() ? wrapped()->GetStatusCode(forwardedDialogId(dialogId), kOwnMessage) : 0;
}

const char* CommonComponentsBase::GetReasonPhrase(const char* dialogId) {
  if (wrapped()) return wrapped()->GetReasonPhrase(forwardedDialogId(dialogId), kOwnMessage);
  IMS_TRACE("CommonComponentsBase::getResasonPhrase | m_pSipClientConnection is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetMethod(const char* dialogId) {
  return wrapped() ? wrapped()->GetMethod(forwardedDialogId(dialogId), kOwnMessage) : nullptr;
}

const char* CommonComponentsBase::GetResponseStartLine(const char* dialogId) {
  if (wrapped()) return wrapped()->GetResponseStartLine(forwardedDialogId(dialogId), kOwnMessage);
  IMS_TRACE("CommonComponentsBase::getReasonLine | m_pSipClientConnection is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetHeader(const char* name, int /*which*/, const char* dialogId) {
  return wrapped() ? wrapped()->GetHeader(name, kOwnMessage, forwardedDialogId(dialogId)) : nullptr;
}

const char* const* CommonComponentsBase::GetHeaders(const char* name, const char* dialogId) {
  if (wrapped()) return wrapped()->GetHeaders(name, kOwnMessage, forwardedDialogId(dialogId));
  IMS_ERROR("CommonComponentsBase::GetHeaders | m_pSipCommonComponent is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetParameterValue(const char* headerName, const char* headerValue,
                                                    const char* parameterName) {
  if (wrapped()) return wrapped()->getParameterValue(headerName, headerValue, parameterName, nullptr);
  IMS_TRACE("CommonComponentsBase::GetParameterValue | m_pSipCommonComponent is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetRemoteContactValue() {
  if (wrapped()) return wrapped()->getRemoteContactValue();
  IMS_TRACE("CommonComponentsBase::getRemoteContactValue | m_pSipCommonComponent is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetDialogID() { return wrapped() ? wrapped()->GetDialogID() : nullptr; }

const char* CommonComponentsBase::GetReferredDialogID() {
  return wrapped() ? wrapped()->GetReferredDialogID() : nullptr;
}

unsigned int CommonComponentsBase::GetContentLen(const char* dialogId) {
  return wrapped() ? wrapped()->GetContentLen(kOwnMessage, forwardedDialogId(dialogId)) : 0;
}

unsigned int CommonComponentsBase::GetContent(char* buffer, unsigned int size, const char* dialogId) {
  return wrapped() ? wrapped()->GetContent(buffer, size, kOwnMessage, forwardedDialogId(dialogId)) : 0;
}

SipMultipartMessageBody** CommonComponentsBase::GetMultiPartContent(const char* dialogId, unsigned char* /*buffer*/,
                                                                    unsigned int /*size*/) {
  return wrapped() ? wrapped()->GetMultiPartContent(forwardedDialogId(dialogId), kOwnMessage, nullptr, 0) : nullptr;
}

int CommonComponentsBase::GetNumBodyParts() {
  if (wrapped()) return wrapped()->GetNumBodyParts(nullptr);
  IMS_ERROR("CommonComponentsBase::GetNumBodyParts | m_pSipCommonComponent is null");
  return 0;
}

int CommonComponentsBase::ReleaseMultipart() {
  if (wrapped()) return wrapped()->ReleaseMultipart(nullptr);
  IMS_ERROR("CommonComponentsBase::ReleaseMultipart | m_pSipCommonComponent is null");
  return 0;
}

// Building: headers.

void CommonComponentsBase::SetHeader(const char* name, const char* value, const char* dialogId) {
  if (wrapped()) wrapped()->SetHeader(name, value, forwardedDialogId(dialogId));
}

void CommonComponentsBase::AddHeader(const char* name, const char* value, const char* dialogId) {
  if (wrapped()) wrapped()->AddHeader(name, value, forwardedDialogId(dialogId));
}

void CommonComponentsBase::RemoveHeader(const char* name, const char* dialogId) {
  if (wrapped()) wrapped()->RemoveHeader(name, forwardedDialogId(dialogId));
}

void CommonComponentsBase::RemoveHeaderAllValues(const char* name, const char* dialogId) {
  if (wrapped()) wrapped()->RemoveHeaderAllValues(name, forwardedDialogId(dialogId));
}

void CommonComponentsBase::CleanAdditionalArray() {
  if (wrapped()) wrapped()->CleanAdditionalArray();
}

int CommonComponentsBase::SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                                       const char* dialogId) {
  if (!header || !name || !value) {
    IMS_ERROR("CommonComponentsBase::SetParameter | input parameters NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  return wrapped() ? wrapped()->SetParameter(header, headerValue, name, value, forwardedDialogId(dialogId)) : 0;
}

void CommonComponentsBase::SetDisplayName(const char* name) {
  if (wrapped()) wrapped()->SetDisplayName(name);
}

const char* CommonComponentsBase::rzIMSGeneratePAccessNetworkInfo() {
  const char* value = wrapped() ? wrapped()->rzIMSGeneratePAccessNetworkInfo() : nullptr;
  m_pPANI = value ? value : "";
  return value ? m_pPANI.c_str() : nullptr;
}

void CommonComponentsBase::SetLocalPort(unsigned short /*port*/) {
  IMS_TRACE("CommonComponentsBase::SetLocalPort | SetLocalPort disabled");
}

// Building: the body.

void CommonComponentsBase::SetMessageBody(const char* body) {
  if (wrapped()) wrapped()->setMessageBody(body);
}

void CommonComponentsBase::SetMessageBody(const char* body, unsigned int length) {
  if (wrapped()) wrapped()->setMessageBody(body, length);
}

int CommonComponentsBase::SetPreamble(const char* text) {
  return wrapped() ? wrapped()->SetPreamble(text, nullptr) : 0;
}

int CommonComponentsBase::Openboundary(const char* boundary) {
  return wrapped() ? wrapped()->Openboundary(boundary, nullptr) : 0;
}

int CommonComponentsBase::SetMultipartMsgBodyHeaders(SipHeader** headers) {
  return wrapped() ? wrapped()->SetMultipartMsgBodyHeaders(headers, nullptr) : 0;
}

int CommonComponentsBase::SetMultipartMsgbody(const unsigned char* data, unsigned int length) {
  return wrapped() ? wrapped()->SetMultipartMsgbody(data, length, nullptr) : 0;
}

int CommonComponentsBase::Closeboundary(const char* boundary) {
  return wrapped() ? wrapped()->Closeboundary(boundary, nullptr) : 0;
}

int CommonComponentsBase::SetEpilogue(const char* text) {
  return wrapped() ? wrapped()->SetEpilogue(text, nullptr) : 0;
}
