/*
 * Holds a multipart message body: its bytes, the texts before and after them, its headers and a
 * chain of nested bodies. AllocSipHeaders() has to run before AddSipHeaders(), which only fills
 * the slots made there. The object deletes the headers it was given.
 */
#include "sip/inc/syntax/SipMultipartMessageBody.h"

#include "base/Log.h"
#include "sip/inc/syntax/SipHeader.h"

SipMultipartMessageBody::SipMultipartMessageBody() {
  SIP_TRACE("SipMultipartMessageBody::SipMultipartMessageBody | %x", this);
}

SipMultipartMessageBody::~SipMultipartMessageBody() {
  SIP_TRACE("SipMultipartMessageBody::~SipMultipartMessageBody | %x", this);
  deleteHeaders();
}

unsigned int SipMultipartMessageBody::SetMessageBody(const unsigned char* body, unsigned int length) {
  SIP_TRACE("SipMultipartMessageBody::SetMessageBody | Enter");
  if (!body) {
    SIP_ERROR("SipMultipartMessageBody::SetMessageBody | input parameter is null");
    return 0;
  }
  if (length == 0) {
    SIP_ERROR("SipMultipartMessageBody::SetMessageBody | no content length");
    return 0;
  }
  // The bytes are copied, so the caller keeps its buffer. The failures above leave an earlier body
  // unchanged.
  m_body = std::vector<unsigned char>(body, body + length);
  SIP_TRACE("SipMultipartMessageBody::SetMessageBody | Exit");
  return 1;
}

void SipMultipartMessageBody::SetPreamble(const char* text) {
  if (!text) {
    SIP_ERROR("SipMultipartMessageBody::SetPreamble | input parameter is null");
    return;
  }
  m_preamble = text;
}

void SipMultipartMessageBody::SetEpilogue(const char* text) {
  if (!text) {
    SIP_ERROR("SipMultipartMessageBody::SetEpilogue | input parameter is null");
    return;
  }
  m_epilogue = text;
}

unsigned int SipMultipartMessageBody::AllocSipHeaders(unsigned char count) {
  deleteHeaders();
  // One slot more than asked for, as the end mark: a count of 3 gives 4 slots, of which 3 take
  // headers. Headers from an earlier call are already deleted here.
  m_headers.assign(count + 1, nullptr);
  m_headerCount = 0;
  return 1;
}

// On success the header belongs to this object; when 0 is returned it is still the caller's to
// delete.
unsigned int SipMultipartMessageBody::AddSipHeaders(SipHeader* header) {
  SIP_TRACE("SipMultipartMessageBody::AddSipHeaders | Enter");
  if (!header) {
    SIP_ERROR("SipMultipartMessageBody::AddSipHeaders | input parameter is Null");
    return 0;
  }
  // The last slot stays null.
  if (m_headerCount + 1 >= m_headers.size()) {
    SIP_ERROR("SipMultipartMessageBody::AddSipHeaders | array is full");
    return 0;
  }
  m_headers[m_headerCount++] = header;
  SIP_TRACE("SipMultipartMessageBody::AddSipHeaders | Exit");
  return 1;
}

SipMultipartMessageBody** SipMultipartMessageBody::GetNestedMessagebodyList() {
  SIP_TRACE("SipMultipartMessageBody::GetNestedMessagebodyList | Enter");
  if (!m_nested) {
    SIP_ERROR("SipMultipartMessageBody::GetNestedMessagebodys | no nested messages");
    return nullptr;
  }
  // The array is built anew on each call and ends with a null pointer. It belongs to this object,
  // so a later call can make an earlier result invalid.
  m_nestedList.clear();
  for (SipMultipartMessageBody* part = m_nested; part; part = part->next()) m_nestedList.push_back(part);
  m_nestedList.push_back(nullptr);
  return m_nestedList.data();
}

void SipMultipartMessageBody::deleteHeaders() {
  // Unused slots are null, for which delete does nothing. The deleted pointers stay in the vector,
  // so the caller must refill it or be the destructor.
  for (const SipHeader* header : m_headers) delete header;
}
