// A service's setters, the headers that it keeps for later requests, and the steps that all requests share.

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/TelAddress.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::HeaderPairs;
using vesk::viewOf;

namespace {

// Both methods that append compare the size with this limit for equality, which is enough because
// each call adds one entry at most.
constexpr std::size_t kMaxAdditionalHeaders = 25;

bool isGiven(const char* text) { return text && *text; }

// The search runs from the end, so among several headers of one name the one added last is found.
// Setting and single removal both act on that one.
auto findNewest(const HeaderPairs& headers, std::string_view name) {
  return headers.findLast([&](const HeaderPairs::Pair& header) { return header.name == name; });
}

template <typename Address>
std::string withDisplayName(const char* from, const char* name) {
  Address address(from);
  address.setDisplayName(name);
  // The text is copied into the returned string before the address, a local object, goes away.
  return address.toString().c_str();
}

}  // namespace

// Headers.

void SipCommonComponentsBase::SetHeader(const char* name, const char* value, const char* /*dialogId*/) {
  if (!mainConnection()) {
    IMS_TRACE("SipCommonComponentsBase::SetHeader | ERROR ClientConnection is NULL");
  } else if (!isGiven(name) || !isGiven(value)) {
    IMS_ERROR("SipCommonComponentsBase::SetHeader | Sent a NULL/EMPTY Header name or value");
    SetLastErrorCode(kErrInvalidArgument);
  } else {
    // Kept before the connection is tried, so later requests carry the header even if this
    // connection refuses it.
    SetHeaderInAddArray(name, value);
    if (mainConnection()->setHeader(name, value) != 0) {
      IMS_ERROR("SipCommonComponentsBase::SetHeader | setHeader Failed");
    } else {
      // Only success resets the error code; after a failure the code already on the connection
      // stays readable.
      SetLastErrorCode(kErrNone);
    }
  }
}

void SipCommonComponentsBase::AddHeader(const char* name, const char* value, const char* /*dialogId*/) {
  if (!mainConnection()) {
    IMS_TRACE("SipCommonComponentsBase::AddHeader | ERROR ClientConnection is NULL");
  } else if (!isGiven(name) || !isGiven(value)) {
    IMS_TRACE("SipCommonComponentsBase::AddHeader | Sent a NULL/EMPTY Header name or value");
    SetLastErrorCode(kErrInvalidArgument);
  } else {
    // In contrast to SetHeader, this lets one name stand in the kept list several times with
    // different values.
    AddHeaderInAddArray(name, value);
    if (mainConnection()->addHeader(name, value) != 0) {
      IMS_ERROR("SipCommonComponentsBase::AddHeader | addHeader Failed");
    } else {
      SetLastErrorCode(kErrNone);
    }
  }
}

void SipCommonComponentsBase::RemoveHeader(const char* name, const char* /*dialogId*/) {
  if (!mainConnection()) {
    IMS_TRACE("SipCommonComponentsBase::RemoveHeader | ERROR ClientConnection/HeaderName is NULL");
  } else if (!name) {
    SetLastErrorCode(kErrInvalidArgument);
  } else {
    // Takes one entry out of the kept list, the newest of that name, and older ones will still go
    // out with later requests. RemoveHeaderAllValues clears them all.
    RemoveHeaderInAddArray(name);
    mainConnection()->removeHeader(name);
  }
}

void SipCommonComponentsBase::RemoveHeaderAllValues(const char* name, const char* /*dialogId*/) {
  if (!mainConnection()) {
    IMS_TRACE("SipCommonComponentsBase::RemoveHeaderAllValues | ERROR ClientConnection/HeaderName is NULL");
  } else if (!name) {
    SetLastErrorCode(kErrInvalidArgument);
  } else {
    RemoveMultipleHeaderInAddArray(name);
    mainConnection()->removeHeaderAllValues(name);
  }
}

int SipCommonComponentsBase::SetParameter(const char* header, const char* value, const char* name,
                                          const char* parameterValue, const char* dialogId) {
  // The header's own value is not checked and goes to the connection as it is, even when null.
  if (!header || !name || !parameterValue) {
    IMS_ERROR("SipCommonComponentsBase::SetParameter | input parameters NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  if (SipConnection* connection = readFrom(dialogId, vesk::kOwnMessage)) {
    return connection->SetParameter(header, value, name, parameterValue);
  }
  IMS_ERROR("SipCommonComponentsBase::SetParameter | m_pSipClientConnection is NULL");
  return 0;
}

void SipCommonComponentsBase::SetDisplayName(const char* name) {
  if (!name) {
    SIP_ERROR("SipConnection::SetDisplayName | n_AppDisplayName NULL");
    return;
  }
  const char* from = GetHeader("From", vesk::kOwnMessage, nullptr);
  if (!from) {
    SIP_ERROR("SipConnection::SetDisplayName | FROM empty");
  } else if (vesk::contains(from, "sip:")) {
    // Going through SetHeader also puts the new From into the kept list, so later requests show
    // the same display name. An address with both schemes in its text is treated as a SIP one,
    // since that test comes first.
    SetHeader("From", withDisplayName<SipAddress>(from, name).c_str(), nullptr);
  } else if (vesk::contains(from, "tel:")) {
    SetHeader("From", withDisplayName<TelAddress>(from, name).c_str(), nullptr);
  } else {
    SIP_ERROR("SipConnection::SetDisplayName | Invalid Scheme");
  }
}

const char* SipCommonComponentsBase::GenerateContactHeader() {
  if (!mainConnection()) {
    IMS_TRACE("SipSubscribeService::GenerateContactHeader | m_pSipClientConnection is NULL");
    return nullptr;
  }
  // The connection builds the header itself, and the text is then read back from there, so it
  // belongs to the connection and not to the caller.
  mainConnection()->rzSipInitContactHeader();
  return mainConnection()->getHeader("Contact");
}

const char* SipCommonComponentsBase::rzIMSGeneratePAccessNetworkInfo() {
  SipConnection* connection = getConnection();
  return connection ? connection->rzSipIMSGeneratePAccessNetworkInfo() : nullptr;
}

void SipCommonComponentsBase::setLocalPort(unsigned short port) {
  if (mainConnection()) {
    mainConnection()->setSipLocalPort(port);
  } else {
    storeLocalPort(port);
  }
}

// The additional headers.

void SipCommonComponentsBase::AddHeaderInAddArray(const char* name, const char* value) {
  if (!isGiven(name) || !isGiven(value)) {
    IMS_ERROR("SipCommonComponentsBase::AddHeaderInAddArray | Sent a NULL/EMPTY Header name or value");
    return;
  }
  // A kept Route would be added to each request that AttachAdditionalHeaders fills, next to the
  // route which that request already has.
  if (vesk::equalsIgnoreCase(name, "Route")) {
    IMS_TRACE("SipCommonComponentsBase::AddHeaderInAddArray | Route header from service route");
    return;
  }
  const auto isSame = [&](const HeaderPairs::Pair& header) { return header.name == name && header.value == value; };
  // The same name and value are kept once: adding "Accept: a" twice leaves one entry, and "Accept:
  // b" then makes a second. The test comes before the size check, so a repeated header raises no
  // message on a full list.
  if (std::any_of(m_additionalHeaders.begin(), m_additionalHeaders.end(), isSame)) return;

  if (m_additionalHeaders.size() == kMaxAdditionalHeaders) {
    IMS_TRACE("SipCommonComponentsBase::AddHeader | ERROR Additional Header Array FULL");
    return;
  }
  m_additionalHeaders.append(name, value);
}

void SipCommonComponentsBase::SetHeaderInAddArray(const char* name, const char* value) {
  if (!isGiven(name) || !isGiven(value)) {
    IMS_ERROR("SipCommonComponentsBase::SetHeader | Sent a NULL/EMPTY Header name or value");
  } else if (const auto stored = findNewest(m_additionalHeaders, name); stored != m_additionalHeaders.end()) {
    // Replacing needs no free place, so it works on a full list too; the limit matters only for a
    // name that is not there yet.
    m_additionalHeaders.replaceValue(stored, value);
  } else if (m_additionalHeaders.size() == kMaxAdditionalHeaders) {
    IMS_TRACE("SipCommonComponentsBase::SetHeader | ERROR Additional Header Array FULL");
  } else {
    m_additionalHeaders.append(name, value);
  }
}

void SipCommonComponentsBase::RemoveHeaderInAddArray(const char* name) {
  if (!name) {
    IMS_TRACE("SipCommonComponentsBase::RemoveHeader | ERROR");
  } else if (const auto stored = findNewest(m_additionalHeaders, name); stored != m_additionalHeaders.end()) {
    // With "a" and then "b" kept under one name, "b" goes and "a" stays.
    m_additionalHeaders.erase(stored);
  } else {
    IMS_TRACE("SipCommonComponentsBase::RemoveHeader | Header to be Removed NOT Found");
  }
}

// Finding nothing to erase is not an error for the caller; it is just traced.
void SipCommonComponentsBase::RemoveMultipleHeaderInAddArray(const char* name) {
  if (!name) {
    IMS_TRACE("SipCommonComponentsBase::RemoveMultipleHeaderInAddArray | Input parameter NULL");
  } else if (m_additionalHeaders.eraseIf([&](const HeaderPairs::Pair& header) { return header.name == name; }) == 0) {
    IMS_TRACE("SipCommonComponentsBase::RemoveMultipleHeaderInAddArray | Header to be Removed NOT Found");
  }
}

// Brings the kept headers onto a new request in the order in which they were kept. A header that
// the connection refuses is logged, and the rest still follow.
void SipCommonComponentsBase::AttachAdditionalHeaders(SipConnection* connection) {
  if (!connection) return;
  for (const auto& [name, value] : m_additionalHeaders) {
    // An UPDATE starts out with the Session-Expires of the dialog's latest message.
    const bool replaces = name == "From" || name == "To" || name == "Contact" || name == "Session-Expires";
    // These four names are set rather than added, so that the request does not carry them twice;
    // if one is kept with several values, the last wins. The texts are passed on as C strings, so
    // HeaderPairs has to keep them null-terminated.
    const int result =
        replaces ? connection->setHeader(name.data(), value.data()) : connection->addHeader(name.data(), value.data());
    if (result != 0) IMS_ERROR("SipCommonComponentsBase::AttachAdditionalHeaders | setHeader Failed");
  }
}

// Bodies.

void SipCommonComponentsBase::setMessageBody(const char* body) {
  // An empty text takes away a body set earlier and reports kErrGeneral. A null pointer goes on to
  // the other overload, which leaves the earlier body alone and reports kErrInvalidArgument.
  if (mainConnection() && body && !*body) {
    IMS_ERROR("SipCommonComponentsBase::setMessageBody | Outputstream is null");
    mainConnection()->dropBodyToSend();
    SetLastErrorCode(kErrGeneral);
    return;
  }
  setMessageBody(body, static_cast<unsigned int>(viewOf(body).size()));
}

// The length counts, not a terminating zero, so binary content can be sent this way.
void SipCommonComponentsBase::setMessageBody(const char* body, unsigned int length) {
  if (!mainConnection()) {
    IMS_ERROR("SipCommonComponentsBase::setMessageBody | m_pSipClientConnection is NULL");
    return;
  }
  if (!body || length == 0) {
    IMS_ERROR("SipCommonComponentsBase::setMessageBody | m_pSipClientConnection/Body NULL or empty");
    SetLastErrorCode(kErrInvalidArgument);
    return;
  }
  Outputstream* stream = mainConnection()->openContentOutputStream();
  if (!stream) {
    IMS_ERROR("SipCommonComponentsBase::setMessageBody |  pOutputStream is NULL");
    SetLastErrorCode(kErrGeneral);
    return;
  }
  stream->write(body, length);
  // The outcome of the write is known to the stream alone, so its code is carried over to the
  // service, success included.
  SetLastErrorCode(stream->rzSipGetLastErrorCode());
}

// Common start of the multipart setters: it checks their input, picks the connection for the
// dialog and logs under the operation's name. They turn a null result into 0, so SetPreamble with
// a null text returns 0 without touching a connection.
SipConnection* SipCommonComponentsBase::buildOn(const char* operation, bool hasInput, const char* dialogId) {
  if (!hasInput) {
    IMS_ERROR("SipCommonComponentsBase::%s | input parameter is null", operation);
    return nullptr;
  }
  SipConnection* connection = selectConnection(dialogId, vesk::kOwnMessage);
  if (!connection) IMS_ERROR("SipCommonComponentsBase::%s | m_pSipClientConnection is null", operation);
  return connection;
}

int SipCommonComponentsBase::SetPreamble(const char* text, const char* dialogId) {
  SipConnection* connection = buildOn("SetPreamble", text != nullptr, dialogId);
  return connection ? connection->SetPreamble(text) : 0;
}

int SipCommonComponentsBase::Openboundary(const char* boundary, const char* dialogId) {
  SipConnection* connection = buildOn("Openboundary", isGiven(boundary), dialogId);
  return connection ? connection->Openboundary(boundary) : 0;
}

int SipCommonComponentsBase::SetMultipartMsgBodyHeaders(SipHeader** headers, const char* dialogId) {
  // The array must exist before its first entry is read, and a null first entry counts as no
  // headers at all.
  SipConnection* connection = buildOn("SetMultipartMsgBodyHeaders", headers && *headers, dialogId);
  return connection ? connection->SetMultipartMsgBodyHeaders(headers) : 0;
}

int SipCommonComponentsBase::SetMultipartMsgbody(const unsigned char* data, unsigned int length, const char* dialogId) {
  // Checked apart from buildOn, so that a zero length gets its own message and is refused before a
  // connection is looked for.
  if (length == 0) {
    IMS_ERROR("SipCommonComponentsBase::SetMultipartMsgbody | Contentlength is zero");
    return 0;
  }
  SipConnection* connection = buildOn("SetMultipartMsgbody", data != nullptr, dialogId);
  return connection ? connection->SetMultipartMsgbody(data, length) : 0;
}

int SipCommonComponentsBase::Closeboundary(const char* boundary, const char* dialogId) {
  SipConnection* connection = buildOn("Closeboundary", boundary != nullptr, dialogId);
  return connection ? connection->Closeboundary(boundary) : 0;
}

int SipCommonComponentsBase::SetEpilogue(const char* text, const char* dialogId) {
  SipConnection* connection = buildOn("SetEpilogue", text != nullptr, dialogId);
  return connection ? connection->SetEpilogue(text) : 0;
}

// Returns 0 on success and 1 on failure, the reverse of the multipart setters above, so the result
// must not be tested as a truth value.
int SipCommonComponentsBase::FillUseMsgBodyStructure(SipConnection* connection, rzMessageBodyInfo* record,
                                                     unsigned int length, const char* contentType, const char* body) {
  if (!connection || !record || length == 0 || !isGiven(contentType) || !body) {
    IMS_ERROR("SipCommonComponentsBase::FillUseMsgBodyStructure | NULL/Empty members passes");
    return 1;
  }
  // The record is filled first, because putOn writes what the record holds; the same record can
  // then serve a later resend.
  record->keep(contentType, {body, length});
  if (record->putOn(*connection)) return 0;

  IMS_SERIOUS("SipCommonComponentsBase::FillUseMsgBodyStructure | OutputStream is Null");
  // A body that did not reach the request is not kept either, so a resend cannot bring out content
  // that the first attempt lacked.
  record->clear();
  return 1;
}

void SipCommonComponentsBase::CleanMsgBodyStructure(rzMessageBodyInfo* record) {
  if (record) record->clear();
}

// The steps of a request.

SipClientConnection* SipCommonComponentsBase::startRequest(const char* method) {
  SipClientConnection* request = mainConnection();
  if (!request || !notifier()) return nullptr;
  // The main connection is used for one request after another, so a body left from the last one
  // has to go before the new request is set up.
  request->dropBodyToSend();
  request->initRequest(method, notifier());
  return request;
}

bool SipCommonComponentsBase::takeBody(const char* sender, SipConnection& request, rzMessageBodyInfo& kept,
                                       std::string_view content) {
  // Content given by the caller takes precedence over what was written to the request's stream;
  // the stream is the fallback.
  if (content.empty()) content = request.bodyToSend();
  if (content.empty()) {
    // With no body at all, the record is emptied so that a resend does not carry an earlier
    // request's body. The empty record is still put on the request, and that decides the result;
    // no Content-Type is needed.
    CleanMsgBodyStructure(&kept);
    return kept.putOn(request);
  }

  // The type must be on the request before this step, since it is kept together with the bytes.
  const char* contentType = request.getHeader(vesk::HeaderKey("Content-Type"));
  if (!isGiven(contentType)) {
    IMS_ERROR("%s | Content-Type NOT set", sender);
    return false;
  }
  // The bytes of the request's own stream are kept from there, without a copy.
  const Outputstream* stream = request.GetOutputStream();
  // Equal address and equal size show that the content is the stream's whole body. A part of it,
  // or the same text held elsewhere, fails the test and is not shared.
  if (stream && stream->content().data() == content.data() && stream->content().size() == content.size()) {
    kept.share(stream->body());
  }
  const auto length = static_cast<unsigned int>(content.size());
  if (FillUseMsgBodyStructure(&request, &kept, length, contentType, content.data()) == 0) return true;
  IMS_ERROR("%s | Failure in populating Body structure", sender);
  SetLastErrorCode(kErrGeneral, &request);
  return false;
}

bool SipCommonComponentsBase::addCredentials(const char* sender, SipClientConnection& request,
                                             vesk::KeptRequest& kept) {
  // Authorizing works on both objects: the request about to go out and the kept one, which holds
  // the challenges and the count of resends. Its failure is reported as a missing request URI.
  if (m_authenticator.authorize(request, kept)) return true;
  IMS_ERROR("%s | No Req Uri", sender);
  return false;
}

int SipCommonComponentsBase::transmit(SipClientConnection& request) {
  // The connector has closed the connection if the endpoint is gone.
  if (request.isCloseDeferred()) return vesk::kSendFailed;
  // Set before the send, so that a response finds the service listening however soon it arrives.
  request.setListener(this);
  const int result = request.send();
  // Only an accepted send clears the error code; after a failed one the code on the connection
  // still tells why. The caller gets the raw result and has to run it through resultOfSend itself.
  if (vesk::resultOfSend(result) == vesk::kRequestOk) request.VeskSetLastErrorCode(kErrNone);
  return result;
}
