// A service's getters.

#include <algorithm>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "sip/inc/transaction/SipClientConnection.h"

SipConnection* SipCommonComponentsBase::selectConnection(const char* /*dialogId*/, int which) {
  return which == vesk::kOwnMessage ? mainConnection() : activeResponse();
}

SipConnection* SipCommonComponentsBase::readFrom(const char* dialogId, int which) {
  SetLastErrorCode(kErrNone);
  SipConnection* connection = selectConnection(dialogId, which);
  if (!connection) noteMissingConnection();
  return connection;
}

// The start line and the headers.

int SipCommonComponentsBase::GetStatusCode(const char* dialogId, int which) {
  SipConnection* connection = readFrom(dialogId, which);
  return connection ? connection->getStatusCode() : 0;
}

const char* SipCommonComponentsBase::GetMethod(const char* dialogId, int which) {
  SipConnection* connection = readFrom(dialogId, which);
  return connection ? connection->getMethod() : nullptr;
}

const char* SipCommonComponentsBase::GetResponseStartLine(const char* dialogId, int which) {
  if (const SipConnection* connection = readFrom(dialogId, which)) return connection->responseLine();
  IMS_TRACE("SipCommonComponentsBase::GetResponseStartLine | pTmpClientConnection is NULL");
  return nullptr;
}

const char* SipCommonComponentsBase::GetReasonPhrase(const char* dialogId, int which) {
  if (SipConnection* connection = readFrom(dialogId, which)) return connection->getReasonPhrase();
  IMS_ERROR("SipCommonComponentsBase::GetReasonPhrase | pTmpClientConnection is NULL");
  return nullptr;
}

const char* SipCommonComponentsBase::GetHeader(const char* name, int which, const char* dialogId) {
  if (SipConnection* connection = readFrom(dialogId, which)) return connection->getHeader(name);
  IMS_ERROR("SipCommonComponentsBase::GetHeader | pHeaderName/m_pSipClientConnection is NULL");
  return nullptr;
}

const char* const* SipCommonComponentsBase::GetHeaders(const char* name, int which, const char* dialogId) {
  if (!name) {
    IMS_ERROR("SipCommonComponentsBase::GetHeaders | input Parameter is NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  SipConnection* connection = headersFrom(dialogId, which);
  return connection ? connection->getHeaders(name) : nullptr;
}

bool SipCommonComponentsBase::listsHeaderValue(const vesk::HeaderKey& name, std::string_view value, int which) {
  SipConnection* connection = headersFrom(nullptr, which);
  if (!connection) return false;
  const vesk::HeaderStore::Values values = connection->readHeaders(name);
  return std::any_of(values.begin(), values.end(),
                     [&](std::string_view listed) { return vesk::equalsIgnoreCase(listed, value); });
}

SipConnection* SipCommonComponentsBase::headersFrom(const char* dialogId, int which) {
  if (SipConnection* connection = selectConnection(dialogId, which)) return connection;
  IMS_ERROR("SipCommonComponentsBase::GetHeaders | pTmpClientConnection is NULL");
  noteMissingConnection();
  return nullptr;
}

char* SipCommonComponentsBase::GetHeaderValuesAsCommaList(const char* name, int which) {
  if (SipConnection* connection = selectConnection(nullptr, which)) return connection->GetHeaderValuesAsCommaList(name);
  IMS_ERROR("SipCommonComponentsBase::GetHeaderValuesAsCommaList | pTmpClientConnection is NULL");
  return nullptr;
}

const char* SipCommonComponentsBase::getRemoteContactValue() {
  SetLastErrorCode(kErrNone);
  if (mainConnection()) return mainConnection()->keptContact();
  IMS_TRACE("SipCommonComponentsBase::getRemoteContactValue | m_pSipClientConnection is NULL");
  return nullptr;
}

// The body.

unsigned int SipCommonComponentsBase::GetContentLen(int which, const char* dialogId) {
  const SipConnection* connection = readFrom(dialogId, which);
  if (!connection) {
    IMS_TRACE("SipCommonComponentsBase::GetContentLen| pTmpClientConnection is NULL or no body");
    return 0;
  }
  IMS_TRACE("SipCommonComponentsBase::GetContentLen|ContentLength:%d", connection->body().size());
  return static_cast<unsigned int>(connection->body().size());
}

unsigned int SipCommonComponentsBase::GetContent(char* buffer, unsigned int size, int which, const char* dialogId) {
  if (!buffer) {
    IMS_TRACE("SipCommonComponentsBase::GetContent| m_pSipClientConnection is NULL or no body");
    SetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  const SipConnection* connection = readFrom(dialogId, which);
  const std::string_view body = connection ? connection->body() : std::string_view();
  if (body.empty()) {
    IMS_TRACE("SipCommonComponentsBase::GetContent | Content not copied");
    return 0;
  }
  if (!vesk::boundedCopy(buffer, size, body.data(), body.size())) return 0;
  IMS_TRACE("SipCommonComponentsBase::GetContent|ContentLength:%d", body.size());
  return static_cast<unsigned int>(body.size());
}

SipMultipartMessageBody** SipCommonComponentsBase::GetMultiPartContent(const char* /*dialogId*/, int /*which*/,
                                                                       unsigned char* /*buffer*/,
                                                                       unsigned int /*size*/) {
  if (mainConnection()) return listBodyParts(*mainConnection(), nullptr, 0);
  IMS_ERROR("SipCommonComponentsBase::GetMultiPartContent| m_pSipClientConnection is NULL or no body");
  return nullptr;
}

SipMultipartMessageBody** SipCommonComponentsBase::listBodyParts(SipConnection& connection, unsigned char* buffer,
                                                                 unsigned int size) {
  m_bodyParts.clear();
  SipMultipartMessageBody* part = connection.rzSipGetMultiPartMessageBody(buffer, size);
  if (!part) {
    IMS_TRACE("SipCommonComponentsBase::GetMultiPartContent | message body is not present");
    return nullptr;
  }
  for (; part; part = part->next()) m_bodyParts.push_back(part);
  m_bodyParts.push_back(nullptr);
  SetLastErrorCode(kErrNone, &connection);
  return m_bodyParts.data();
}

int SipCommonComponentsBase::GetNumBodyParts(const char* dialogId) {
  SipConnection* connection = buildOn("GetNumBodyParts", true, dialogId);
  return connection ? connection->GetNumMultipartHeaders() : 0;
}

int SipCommonComponentsBase::ReleaseMultipart(const char* dialogId) {
  m_bodyParts.clear();
  SipConnection* connection = buildOn("ReleaseMultipart", true, dialogId);
  if (connection) connection->ReleaseMultipart();
  return connection ? 1 : 0;
}

// Reading texts that the caller gives.

const char* SipCommonComponentsBase::getParameterValue(const char* headerName, const char* headerValue,
                                                       const char* parameterName, const char* /*dialogId*/) {
  if (!headerName || !headerValue || !parameterName) {
    IMS_ERROR("SipCommonComponentsBase::getParameter | Illegal Parameters passed");
    SetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  SetLastErrorCode(kErrNone);
  const SipHeader header(headerName, headerValue);
  const SipString* value = header.getParameter(parameterName);
  if (!value) return nullptr;
  m_parameterValue = vesk::unquote(value->view());
  return m_parameterValue.c_str();
}

int SipCommonComponentsBase::getMinExpiresInContact(const char* contact) {
  if (vesk::viewOf(contact).empty()) {
    IMS_ERROR("SipCommonComponentsBase::getMinExpiresInContact | NULL/Empty parameter passed");
    SetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  SetLastErrorCode(kErrNone);
  const std::string_view behind = vesk::trimLeft(vesk::splitOnce(contact, "expires=").after);
  return vesk::readDecimalSaturating<int>(vesk::leadingDigits(behind)).value_or(0);
}

rzErrorCodes SipCommonComponentsBase::GetCCErrorCode(short status) {
  constexpr std::pair<short, rzErrorCodes> kCodes[] = {
      {200, CC_OK},
      {400, kCcBadRequest},
      {402, kCcPaymentRequired},
      {403, kCcStatusForbidden},
      {404, kCcStatusNotFound},
      {405, kCcMethodNotAllowed},
  };
  for (const auto& [known, code] : kCodes) {
    if (known == status) return code;
  }
  return kCcOtherResponse;
}
