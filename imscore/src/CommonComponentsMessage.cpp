// Reading and building the current message, all by way of the wrapped service.

#include "base/Log.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

using vesk::kOwnMessage;

// Maps the name of an accessor to the level and text to log when there is no wrapped service. An
// accessor without an entry, such as GetStatusCode or GetHeader, then fails without a log line.
// The table is static, so the span stays valid after the return.
std::span<const CommonComponentsBase::AbsenceLog> CommonComponentsBase::absenceLogs() const {
  static constexpr AbsenceLog kLogs[] = {
      {"Receive", AbsenceLog::kError, "CommonComponentsBase::Receive | m_pSipCommonComponent is Null "},
      {"GetReasonPhrase", AbsenceLog::kTrace,
       "CommonComponentsBase::getResasonPhrase | m_pSipClientConnection is NULL"},
      {"GetResponseStartLine", AbsenceLog::kTrace,
       "CommonComponentsBase::getReasonLine | m_pSipClientConnection is NULL"},
      {"GetHeaders", AbsenceLog::kError, "CommonComponentsBase::GetHeaders | m_pSipCommonComponent is NULL"},
      {"GetRemoteContactValue", AbsenceLog::kTrace,
       "CommonComponentsBase::getRemoteContactValue | m_pSipCommonComponent is NULL"},
      {"GetNumBodyParts", AbsenceLog::kError, "CommonComponentsBase::GetNumBodyParts | m_pSipCommonComponent is null"},
      {"ReleaseMultipart", AbsenceLog::kError,
       "CommonComponentsBase::ReleaseMultipart | m_pSipCommonComponent is null"},
  };
  return kLogs;
}

// Common entry for most accessors: gives the wrapped service, or logs the accessor's entry and
// gives null, which the caller turns into 0, null or no action. The name must match the table
// exactly; a misspelt one loses its log line and nothing else.
SipCommonComponentsBase* CommonComponentsBase::serviceFor(std::string_view accessor) const {
  if (wrapped()) return wrapped();
  for (const AbsenceLog& log : absenceLogs()) {
    // The search does not stop at a match, so two entries for one accessor would both be logged.
    if (log.accessor != accessor) continue;
    if (log.level == AbsenceLog::kError) {
      // The text goes through "%s" so that a percent sign in it is not taken as a format.
      IMS_ERROR("%s", log.text);
    } else {
      IMS_TRACE("%s", log.text);
    }
  }
  return nullptr;
}

// Taking a response.

int CommonComponentsBase::Receive() {
  SipCommonComponentsBase* service = serviceFor("Receive");
  return service ? service->Receive() : 0;
}

int CommonComponentsBase::rzReceiveLastConnection() {
  // Logs by itself instead of through absenceLogs, so an entry in the table would have no effect
  // here.
  if (wrapped()) return wrapped()->rzReceiveLastConnection();
  IMS_ERROR("CommonComponentsBase::rzReceiveLastConnection | m_pSipCommonComponent is Null ");
  return 0;
}

const char* CommonComponentsBase::GetHdrFrmResponse(const char* name) {
  // Reads from the active response, unlike GetHeader, which reads from kOwnMessage. No dialog is
  // named, and a missing service gives null without a log line.
  return wrapped() ? wrapped()->GetHeader(name, vesk::kActiveResponse, nullptr) : nullptr;
}

// Reading.

int CommonComponentsBase::GetStatusCode(const char* dialogId) {
  // The dialog id goes through forwardedDialogId before it reaches the service, as in the other
  // accessors that take one. Watch the argument order: the status, reason, method and start line
  // calls take the id before the message selector, while the header and content calls take it
  // after.
  SipCommonComponentsBase* service = serviceFor("GetStatusCode");
  return service ? service->GetStatusCode(forwardedDialogId(dialogId), kOwnMessage) : 0;
}

const char* CommonComponentsBase::GetReasonPhrase(const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetReasonPhrase");
  return service ? service->GetReasonPhrase(forwardedDialogId(dialogId), kOwnMessage) : nullptr;
}

const char* CommonComponentsBase::GetMethod(const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetMethod");
  return service ? service->GetMethod(forwardedDialogId(dialogId), kOwnMessage) : nullptr;
}

const char* CommonComponentsBase::GetResponseStartLine(const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetResponseStartLine");
  return service ? service->GetResponseStartLine(forwardedDialogId(dialogId), kOwnMessage) : nullptr;
}

// The selector from the caller is ignored: whatever it says, the header is read from kOwnMessage.
// GetHdrFrmResponse is the way to the active response.
const char* CommonComponentsBase::GetHeader(const char* name, int /*which*/, const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetHeader");
  return service ? service->GetHeader(name, kOwnMessage, forwardedDialogId(dialogId)) : nullptr;
}

const char* const* CommonComponentsBase::GetHeaders(const char* name, const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetHeaders");
  return service ? service->GetHeaders(name, kOwnMessage, forwardedDialogId(dialogId)) : nullptr;
}

const char* CommonComponentsBase::GetParameterValue(const char* headerName, const char* headerValue,
                                                    const char* parameterName) {
  // Works on the header value that the caller supplies and passes null as the last argument, so no
  // dialog id is involved.
  if (wrapped()) return wrapped()->getParameterValue(headerName, headerValue, parameterName, nullptr);
  IMS_TRACE("CommonComponentsBase::GetParameterValue | m_pSipCommonComponent is NULL");
  return nullptr;
}

const char* CommonComponentsBase::GetRemoteContactValue() {
  SipCommonComponentsBase* service = serviceFor("GetRemoteContactValue");
  return service ? service->getRemoteContactValue() : nullptr;
}

const char* CommonComponentsBase::GetDialogID() {
  SipCommonComponentsBase* service = serviceFor("GetDialogID");
  return service ? service->GetDialogID() : nullptr;
}

const char* CommonComponentsBase::GetReferredDialogID() {
  return wrapped() ? wrapped()->GetReferredDialogID() : nullptr;
}

unsigned int CommonComponentsBase::GetContentLen(const char* dialogId) {
  // A missing service also reads as length 0, so a zero here does not prove that a message with an
  // empty body exists.
  SipCommonComponentsBase* service = serviceFor("GetContentLen");
  return service ? service->GetContentLen(kOwnMessage, forwardedDialogId(dialogId)) : 0;
}

unsigned int CommonComponentsBase::GetContent(char* buffer, unsigned int size, const char* dialogId) {
  SipCommonComponentsBase* service = serviceFor("GetContent");
  return service ? service->GetContent(buffer, size, kOwnMessage, forwardedDialogId(dialogId)) : 0;
}

// The buffer and size are ignored, and the service is given null and 0 in their place. Callers
// must use the returned array and not expect their buffer to be filled.
SipMultipartMessageBody** CommonComponentsBase::GetMultiPartContent(const char* dialogId, unsigned char* /*buffer*/,
                                                                    unsigned int /*size*/) {
  SipCommonComponentsBase* service = serviceFor("GetMultiPartContent");
  return service ? service->GetMultiPartContent(forwardedDialogId(dialogId), kOwnMessage, nullptr, 0) : nullptr;
}

int CommonComponentsBase::GetNumBodyParts() {
  SipCommonComponentsBase* service = serviceFor("GetNumBodyParts");
  return service ? service->GetNumBodyParts(nullptr) : 0;
}

int CommonComponentsBase::ReleaseMultipart() {
  SipCommonComponentsBase* service = serviceFor("ReleaseMultipart");
  return service ? service->ReleaseMultipart(nullptr) : 0;
}

// Building: headers.

void CommonComponentsBase::SetHeader(const char* name, const char* value, const char* dialogId) {
  // Without a service the header is dropped and the caller is not told, as this returns nothing.
  // The same holds for the other header setters and removers below.
  if (auto* service = serviceFor("SetHeader")) service->SetHeader(name, value, forwardedDialogId(dialogId));
}

void CommonComponentsBase::AddHeader(const char* name, const char* value, const char* dialogId) {
  if (auto* service = serviceFor("AddHeader")) service->AddHeader(name, value, forwardedDialogId(dialogId));
}

void CommonComponentsBase::RemoveHeader(const char* name, const char* dialogId) {
  if (auto* service = serviceFor("RemoveHeader")) service->RemoveHeader(name, forwardedDialogId(dialogId));
}

void CommonComponentsBase::RemoveHeaderAllValues(const char* name, const char* dialogId) {
  if (auto* service = serviceFor("RemoveHeaderAllValues")) {
    service->RemoveHeaderAllValues(name, forwardedDialogId(dialogId));
  }
}

void CommonComponentsBase::CleanAdditionalArray() {
  if (wrapped()) wrapped()->CleanAdditionalArray();
}

// The header, the parameter name and its value are required; headerValue may be null and is passed
// on as it is. Null input sets kErrInvalidArgument, whereas a missing service returns 0 and leaves
// the last error code unchanged.
int CommonComponentsBase::SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                                       const char* dialogId) {
  if (!header || !name || !value) {
    IMS_ERROR("CommonComponentsBase::SetParameter | input parameters NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  SipCommonComponentsBase* service = serviceFor("SetParameter");
  return service ? service->SetParameter(header, headerValue, name, value, forwardedDialogId(dialogId)) : 0;
}

void CommonComponentsBase::SetDisplayName(const char* name) {
  if (wrapped()) wrapped()->SetDisplayName(name);
}

// Keeps a copy in m_pPANI so that the returned pointer does not depend on the service's buffer.
// The next call overwrites that copy, so a caller who needs the value longer must copy it. Null
// from the service clears the copy and is returned as null, while an empty string comes back as an
// empty string.
const char* CommonComponentsBase::rzIMSGeneratePAccessNetworkInfo() {
  const char* value = wrapped() ? wrapped()->rzIMSGeneratePAccessNetworkInfo() : nullptr;
  m_pPANI = value ? value : "";
  return value ? m_pPANI.c_str() : nullptr;
}

// The port is discarded; calling this changes nothing but the trace.
void CommonComponentsBase::SetLocalPort(unsigned short /*port*/) {
  IMS_TRACE("CommonComponentsBase::SetLocalPort | SetLocalPort disabled");
}

// Building: the body.

void CommonComponentsBase::SetMessageBody(const char* body) {
  // Both overloads do nothing without a service and report nothing, so a caller cannot tell from
  // them that the body was not set.
  if (wrapped()) wrapped()->setMessageBody(body);
}

void CommonComponentsBase::SetMessageBody(const char* body, unsigned int length) {
  if (wrapped()) wrapped()->setMessageBody(body, length);
}

// First of the six calls for a multipart body. MIME order is preamble, opening boundary, headers
// and body of the part, closing boundary, epilogue. These methods forward one step each and do not
// check the order, so it is up to the caller. All six return 0 without a service.
int CommonComponentsBase::SetPreamble(const char* text) {
  return wrapped() ? wrapped()->SetPreamble(text, nullptr) : 0;
}

int CommonComponentsBase::Openboundary(const char* boundary) {
  return wrapped() ? wrapped()->Openboundary(boundary, nullptr) : 0;
}

int CommonComponentsBase::SetMultipartMsgBodyHeaders(SipHeader** headers) {
  return wrapped() ? wrapped()->SetMultipartMsgBodyHeaders(headers, nullptr) : 0;
}

// The length is explicit, so the data need not be text and may contain zero bytes as far as this
// layer is concerned.
int CommonComponentsBase::SetMultipartMsgbody(const unsigned char* data, unsigned int length) {
  return wrapped() ? wrapped()->SetMultipartMsgbody(data, length, nullptr) : 0;
}

int CommonComponentsBase::Closeboundary(const char* boundary) {
  return wrapped() ? wrapped()->Closeboundary(boundary, nullptr) : 0;
}

int CommonComponentsBase::SetEpilogue(const char* text) {
  return wrapped() ? wrapped()->SetEpilogue(text, nullptr) : 0;
}
