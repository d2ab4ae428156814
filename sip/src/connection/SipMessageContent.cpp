/*
 * Keeps the body of a SIP message and handles multipart bodies in two separate directions. For
 * reading, the stored body is decoded into m_parts on the first request, guided by the
 * Content-Type header, and handed out from there until the parts are released. For writing, the
 * multipart operations append text to m_multipartBody piece by piece, and all but the preamble and
 * the opening boundary refuse to run while it is empty. The body lies either in m_bodyRoom or in
 * m_pMsgBodyContent, and setting it discards the input stream made from the previous one.
 */
#include "sip/inc/connection/SipMessageContent.h"

#include <cstring>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/Inputstream.h"
#include "sip/inc/connection/MultipartReader.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr unsigned int kMaxPartLength = 65533;

bool checkInput(const char* operation, bool hasInput) {
  // Only logs and hands the flag back, so that callers can test and report in one expression.
  if (!hasInput) SIP_ERROR("SipConnection::%s | input parameter is null", operation);
  return hasInput;
}

}  // namespace

SipMessageContent::SipMessageContent() = default;
SipMessageContent::~SipMessageContent() = default;

void SipMessageContent::clearContent() {
  // The traces come before the drops because they test the very members that are about to be
  // emptied.
  if (m_pOutputStream) SIP_TRACE("SipConnection::CleanUpConnection() | Deleting m_pOutputStream");
  if (m_pInputStream) SIP_TRACE("SipConnection::CleanUpConnection() | Deleted m_pInputStream");
  if (hasBody()) SIP_TRACE("SipConnection::CleanUpConnection() | Deleting m_pMsgBodyContent");
  dropOutputStream();
  ReleaseMultipart();
  rzSipSetMessageBody(nullptr, 0);
  // Swapping with a temporary gives up the storage too. With the text empty, the multipart
  // operations that continue a message refuse until a new one is started.
  std::string().swap(m_multipartBody);
}

// Null means no body, while a non-null pointer with length 0 sets an empty body that still counts
// as one. Parts decoded earlier stay in m_parts, and the callers here release them themselves.
void SipMessageContent::rzSipSetMessageBody(const char* body, unsigned int length) {
  // The copy comes first: the bytes may be those of the present body or stream.
  if (body && !m_isBodyInRoom && m_bodyRoom && length < m_bodyRoomBytes) {
    // The test is strictly less because the NUL needs a byte: a room of 100 bytes takes a body of
    // up to 99, and one of 100 goes into the string.
    std::memmove(m_bodyRoom, body, length);
    m_bodyRoom[length] = '\0';
    // From here on this is the length of the body and no longer the size of the room, which is why
    // a room already in use is never filled a second time.
    m_bodyRoomBytes = length;
    m_isBodyInRoom = true;
    std::string().swap(m_pMsgBodyContent);
  } else {
    if (body) {
      m_pMsgBodyContent = std::string(body, length);
    } else {
      std::string().swap(m_pMsgBodyContent);
    }
    // A body that leaves the room does not come back to it.
    if (std::exchange(m_isBodyInRoom, false)) m_bodyRoom = nullptr;
  }
  m_hasBody = body != nullptr;
  // The stream goes only after the copy, since the bytes may have come from it. Clearing the mark
  // lets GetInputStream make a stream for the new body.
  m_pInputStream.reset();
  m_inputStreamDropped = false;
}

Inputstream* SipMessageContent::GetInputStream() {
  // A stream that was dropped is not made again for the same body: null is returned until another
  // body is set.
  if (m_pInputStream || m_inputStreamDropped || !hasBody()) return m_pInputStream.get();

  m_pInputStream = vesk::make<Inputstream>(body().data(), static_cast<unsigned int>(body().size()));
  if (!m_pInputStream) {
    SIP_SERIOUS("SipConnection::rzSipSetMessageBody : could not create new inputstream. new failed");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  return m_pInputStream.get();
}

void SipMessageContent::dropInputStream() {
  m_pInputStream.reset();
  m_inputStreamDropped = true;
}

std::string_view SipMessageContent::outgoingBody() const { return m_pOutputStream ? m_pOutputStream->content() : ""; }

void SipMessageContent::dropOutputStream() { m_pOutputStream.reset(); }

// With bytes, replaces the body and decodes it; with null or length 0, decodes the body already
// held. The result is the first part, still owned by m_parts and valid until ReleaseMultipart.
SipMultipartMessageBody* SipMessageContent::rzSipGetMultiPartMessageBody(const unsigned char* body,
                                                                         unsigned int length) {
  if (body && length != 0) {
    SIP_TRACE("SipConnection::rzSipGetMultiPartMessageBody | Decode App MsgBody");
    if (!m_parts.empty()) SIP_TRACE("SipConnection::rzSipGetMultiPartMessageBody | Freeing Older Multipart Msg Body");
    rzSipSetMessageBody(reinterpret_cast<const char*>(body), length);  // first: the bytes may be those of a part
    ReleaseMultipart();
  }
  if (!hasBody()) {
    SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | message content is null");
    return nullptr;
  }
  // Parts decoded once are reused. A failed parse leaves the list empty, so the next call tries
  // again.
  if (m_parts.empty()) parseParts();
  return m_parts.empty() ? nullptr : m_parts.front().get();
}

void SipMessageContent::parseParts() {
  if (!hasHeader("Content-Type")) SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | no Content-Type");
  const SipHeader contentType("Content-Type", headerValue("Content-Type"));
  if (contentType.lastError() != kErrNone) {
    SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | Content-Type parsing error");
    return;
  }

  // A body of another type becomes a single part holding all of it, so callers handle both kinds
  // alike and GetNumMultipartHeaders gives 1.
  if (!vesk::contains(contentType.getValue().view(), "multipart")) {
    auto whole = vesk::make<SipMultipartMessageBody>();
    if (!whole) {
      SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | new failed");
      return;
    }
    whole->SetMessageBody(reinterpret_cast<const unsigned char*>(body().data()),
                          static_cast<unsigned int>(body().size()));
    m_parts.push_back(std::move(whole));
    return;
  }

  const SipString* boundary = contentType.getParameter("boundary");
  // The quotes are taken off only for this test, so boundary="" is refused as well as a missing
  // one; the reader gets the parameter as it was written.
  if (!boundary || vesk::unquote(boundary->view()).empty()) {
    SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | no boundary parameter");
    return;
  }
  m_parts = vesk::MultipartReader(body(), boundary->view()).rzSipProcessMultipartMsgBody();
  if (m_parts.empty()) SIP_ERROR("SipConnection::rzSipGetMultiPartMessageBody | failure in parsing Sip message");
}

int SipMessageContent::GetNumMultipartHeaders() {
  // Decodes the body first if that has not been done, so the count does not depend on an earlier
  // call. No body or a failed parse counts as 0.
  return rzSipGetMultiPartMessageBody(nullptr, 0) ? static_cast<int>(m_parts.size()) : 0;
}

void SipMessageContent::ReleaseMultipart() { m_parts.clear(); }

bool SipMessageContent::mayContinueMultipart(const char* operation, bool hasInput) const {
  if (!checkInput(operation, hasInput)) return false;
  if (m_multipartBody.empty()) SIP_ERROR("SipConnection::%s | m_pCurrentMultipartMessageBodyHead is null", operation);
  return !m_multipartBody.empty();
}

int SipMessageContent::SetPreamble(const char* text) {
  if (!checkInput("SetPreamble", text)) return 0;
  m_multipartBody.append(text).append(kLineEnd);
  return 1;
}

int SipMessageContent::Openboundary(const char* text) {
  // Only the pointer is checked, since this may be the first piece of the message. The text is
  // written as given, so the caller supplies the leading dashes.
  if (!checkInput("Openboundary", text)) return 0;
  m_multipartBody.append(text).append(kLineEnd);
  return 1;
}

int SipMessageContent::SetMultipartMsgBodyHeaders(SipHeader** headers) {
  // The array ends with a null pointer and must hold at least one header.
  if (!mayContinueMultipart("SetMultipartMsgBodyHeaders", headers && *headers)) return 0;

  // The lines are gathered apart, so that a bad value in a later header leaves m_multipartBody
  // unchanged.
  std::string lines;
  for (; *headers; ++headers) {
    const std::string_view name = (*headers)->getName().view();
    const auto value = vesk::unfold((*headers)->getHeaderValue().view());
    if (!value) {
      SIP_ERROR("SipConnection::SetMultipartMsgBodyHeaders | line break in %s", name);
      return 0;
    }
    // A header without a name or value is left out without failing the call.
    if (!name.empty() && !value->empty()) lines.append(name).append(": ").append(*value).append(kLineEnd);
  }
  m_multipartBody += lines;
  return 1;
}

int SipMessageContent::SetMultipartMsgbody(const unsigned char* bytes, unsigned int length) {
  if (!mayContinueMultipart("SetMultipartMsgbody", bytes && length != 0)) return 0;
  if (length > kMaxPartLength) {
    SIP_ERROR("SipConnection::SetMultipartMsgbody | part of %u bytes is too long", length);
    return 0;
  }
  // This line end makes the blank line between headers and content. Openboundary "--b", a header A
  // with value 1, the bytes "hi" and Closeboundary "--b--" give "--b\r\nA: 1\r\n\r\nhi\r\n--b--".
  m_multipartBody.append(kLineEnd).append(reinterpret_cast<const char*>(bytes), length);
  return 1;
}

int SipMessageContent::Closeboundary(const char* text) {
  if (!mayContinueMultipart("Closeboundary", text)) return 0;
  m_multipartBody.append(kLineEnd).append(text);
  return 1;
}

int SipMessageContent::SetEpilogue(const char* text) {
  if (!mayContinueMultipart("SetEpilogue", text)) return 0;
  m_multipartBody.append(text).append(kLineEnd);
  return 1;
}
