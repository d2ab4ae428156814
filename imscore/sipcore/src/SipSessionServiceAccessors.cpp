// The getters and setters in which a session differs from the other services.

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace {

constexpr const char* kNoParameter = "Application passing one or more NULL/Empty parameters";
constexpr const char* kRemovalTooEarly = "Application calling a RemoveHeader even before opening SessionService";

// Empty text counts as missing, so SetHeader() with an empty value is refused. A header is taken
// away with RemoveHeader(), not by blanking it.
bool isGiven(const char* text) { return text && *text; }

}  // namespace

// An operation on headers, and what it logs when it is refused.
struct SipSessionService::HeaderOperation {
  // The method name that goes into the refusal log of connectionForHeader(), which the header
  // methods share.
  const char* name;
  const char* noInput;
  const char* tooEarly;
};

// Reading.

const char* SipSessionService::GetReasonPhrase(const char* dialogId, int which) {
  if (SipConnection* connection = selectConnection(dialogId, which)) return connection->getReasonPhrase();
  // Having no connection is not treated as an error here: the code is reset and the null result
  // simply means that there is no phrase.
  SetLastErrorCode(kErrNone);
  return nullptr;
}

const char* SipSessionService::GetHeader(const char* name, int which, const char* dialogId) {
  // Only a null name is stopped in this class. An empty one is passed on to the base class.
  if (name) return DialogService::GetHeader(name, which, dialogId);
  IMS_ERROR("SipSessionService::GetHeader | Application passing one or more NULL parameters");
  // The code goes to the connection the caller asked about, which may be the active response's. If
  // there is none, the main connection takes it.
  SetLastErrorCode(kErrInvalidArgument, selectConnection(dialogId, which));
  return nullptr;
}

char* SipSessionService::GetHeaderValuesAsCommaList(const char* name, const char* dialogId) {
  // There is no choice of message here: the list is read from this side's request, not from a
  // response.
  if (SipConnection* connection = currentRequest(dialogId)) return connection->GetHeaderValuesAsCommaList(name);
  IMS_ERROR("SipSessionService::GetHeaderValuesAsCommaList | Active Connection NULL");
  return nullptr;
}

unsigned int SipSessionService::GetContent(char* buffer, unsigned int size, int which, const char* dialogId) {
  SipConnection* connection = selectConnection(dialogId, which);
  if (!buffer || !connection) {
    IMS_TRACE("SipSessionService::GetContent| pTmpSipClientConnection is NULL or no body");
    SetLastErrorCode(kErrInvalidArgument, connection);
    return 0;
  }
  const std::string_view body = connection->body();
  // The body is copied whole or not at all. With a body of 120 bytes, a buffer of 100 gets nothing
  // and the result is 0 with kErrGeneral, while a buffer of 120 is filled and the result is 120.
  // An empty body also gives 0 with kErrGeneral.
  if (body.empty() || body.size() > size) {
    IMS_TRACE("SipSessionService::GetContent | Content not copied");
    SetLastErrorCode(kErrGeneral, connection);
    return 0;
  }
  IMS_TRACE("SipSessionService::GetContent|ContentLength:%d", body.size());
  // No terminating zero is added, so the caller has to go by the returned length.
  return static_cast<unsigned int>(body.copy(buffer, size));
}

SipMultipartMessageBody** SipSessionService::GetMultiPartContent(const char* dialogId, int which,
                                                                 unsigned char* /*buffer*/, unsigned int /*size*/) {
  // The caller's buffer and size play no part. The parts come back through the returned array
  // alone.
  if (SipConnection* connection = selectConnection(dialogId, which)) return listBodyParts(*connection, nullptr, 0);
  SetLastErrorCode(kErrInvalidArgument);
  return nullptr;
}

const char* SipSessionService::getParameterValue(const char* headerName, const char* headerValue,
                                                 const char* parameterName, const char* dialogId) {
  if (!readFrom(dialogId, vesk::kOwnMessage)) return nullptr;
  return DialogService::getParameterValue(headerName, headerValue, parameterName, dialogId);
}

int SipSessionService::Receive() {
  // The base class is entered only when a response is waiting. Both this case and a failed receive
  // return 0, and the log tells which it was.
  if (!hasWaitingResponse()) {
    IMS_ERROR("SipSessionService::Receive | No Response received");
    return 0;
  }
  const int result = DialogService::Receive();
  if (!result) IMS_ERROR("SipSessionService::Receive | Receive Failed");
  return result;
}

// Writing.

SipClientConnection* SipSessionService::connectionForHeader(const HeaderOperation& operation, bool hasInput,
                                                            const char* dialogId) {
  SipClientConnection* connection = currentRequest(dialogId);
  // A connection alone is not enough. Open() may have created one already, but headers are
  // accepted only once m_eSessionRequest names a request.
  if (hasInput && connection && m_eSessionRequest != CC_METHOD_NONE) return connection;

  // One reason is logged, in a fixed order: missing input first, then a call that comes too early,
  // then a missing connection. A null name passed before any request is thus reported as missing
  // input.
  const char* complaint = !hasInput                             ? operation.noInput
                          : m_eSessionRequest == CC_METHOD_NONE ? operation.tooEarly
                                                                : "Active Connection NULL";
  IMS_ERROR("SipSessionService::%s | %s", operation.name, complaint);
  // Bad input gives kErrInvalidArgument, and both other refusals give kErrGeneral. If no
  // connection was found, the code goes to the main one.
  SetLastErrorCode(hasInput ? kErrGeneral : kErrInvalidArgument, connection);
  return nullptr;
}

void SipSessionService::SetHeader(const char* name, const char* value, const char* dialogId) {
  constexpr HeaderOperation kSet{"SetHeader", "NULL/Empty header name or NULL value",
                                 "SetHeader before opening SessionService"};
  SipConnection* connection = connectionForHeader(kSet, isGiven(name) && isGiven(value), dialogId);
  if (!connection) return;
  // Requests in a dialog follow its route set (RFC 3261, 12.2.1.1), so a Route is the current request's alone.
  if (!vesk::equalsIgnoreCase(name, "Route")) SetHeaderInAddArray(name, value);
  if (connection->setHeader(name, value) != 0) IMS_ERROR("SipSessionService::SetHeader | setHeader on %s Failed", name);
}

void SipSessionService::AddHeader(const char* name, const char* value, const char* dialogId) {
  constexpr HeaderOperation kAdd{"AddHeader", kNoParameter, "AddHeader before opening SessionService"};
  SipConnection* connection = connectionForHeader(kAdd, isGiven(name) && isGiven(value), dialogId);
  if (!connection) return;
  AddHeaderInAddArray(name, value);
  const bool replaces = vesk::equalsIgnoreCase(name, "Route");
  // A second Route takes the place of the first one on the request, where other headers gain one
  // more value.
  if ((replaces ? connection->setHeader(name, value) : connection->addHeader(name, value)) != 0) {
    IMS_ERROR("SipSessionService::AddHeader | %s on %s Failed", replaces ? "setHeader" : "addHeader", name);
  }
}

void SipSessionService::RemoveHeader(const char* name, const char* dialogId) {
  constexpr HeaderOperation kRemove{"RemoveHeader", kNoParameter, kRemovalTooEarly};
  SipConnection* connection = connectionForHeader(kRemove, isGiven(name), dialogId);
  if (!connection) return;
  // The header has to leave both places. If it stayed in the list, AttachAdditionalHeaders() could
  // put it back on the request when that is sent.
  RemoveHeaderInAddArray(name);
  connection->removeHeader(name);
}

void SipSessionService::RemoveHeaderAllValues(const char* name, const char* dialogId) {
  constexpr HeaderOperation kRemove{"RemoveHeaderAllValues", kNoParameter, kRemovalTooEarly};
  SipConnection* connection = connectionForHeader(kRemove, isGiven(name), dialogId);
  if (!connection) return;
  // As in RemoveHeader(), list and connection are changed together, but here with the calls that
  // drop every value of the name.
  RemoveMultipleHeaderInAddArray(name);
  connection->removeHeaderAllValues(name);
}

void SipSessionService::SetHeaderAfterRetry(const char* name, const char* value, const char* dialogId) {
  // Calling the base class directly passes by this class's SetHeader(), so neither its check for a
  // started request nor its note in the list of additional headers applies.
  DialogService::SetHeader(name, value, dialogId);
}
