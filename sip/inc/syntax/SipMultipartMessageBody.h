#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"

class SipHeader;

// One part of a multipart body (RFC 2046): a plain container that parses nothing. It owns its bytes, texts and
// headers. The parts to which it links belong to whoever built the tree. Operations answer 1 for success, else 0.
class VESK_API SipMultipartMessageBody {
 public:
  VESK_TRACKED(kSip);

  SipMultipartMessageBody();
  SipMultipartMessageBody(const SipMultipartMessageBody&) = delete;
  SipMultipartMessageBody& operator=(const SipMultipartMessageBody&) = delete;
  virtual ~SipMultipartMessageBody();

  // Copies the bytes; an empty body is refused.
  unsigned int SetMessageBody(const unsigned char* body, unsigned int length);
  void SetPreamble(const char* text);
  void SetEpilogue(const char* text);
  // Makes room for `count` headers, in place of any that the part holds.
  unsigned int AllocSipHeaders(unsigned char count);
  // Takes the header over on success; fails when no room is left.
  unsigned int AddSipHeaders(SipHeader* header);
  // The nested parts in a null-terminated array that belongs to this part; null when there are none.
  SipMultipartMessageBody** GetNestedMessagebodyList();

  // Not NUL-terminated; null when not set.
  const unsigned char* body() const { return m_body.empty() ? nullptr : m_body.data(); }
  unsigned int bodyLength() const { return static_cast<unsigned int>(m_body.size()); }
  // Null when not set.
  const char* preamble() const { return m_preamble ? m_preamble->c_str() : nullptr; }
  const char* epilogue() const { return m_epilogue ? m_epilogue->c_str() : nullptr; }
  // A null-terminated array in the order of adding; null before AllocSipHeaders.
  SipHeader* const* headers() const { return m_headers.empty() ? nullptr : m_headers.data(); }

  // The enclosing part, the following part of the same level, and the first part inside this one.
  SipMultipartMessageBody* up() const { return m_up; }
  SipMultipartMessageBody* next() const { return m_next; }
  SipMultipartMessageBody* nested() const { return m_nested; }
  void setUp(SipMultipartMessageBody* part) { m_up = part; }
  void setNext(SipMultipartMessageBody* part) { m_next = part; }
  void setNested(SipMultipartMessageBody* part) { m_nested = part; }

 private:
  void deleteHeaders();

  SipMultipartMessageBody* m_up = nullptr;
  SipMultipartMessageBody* m_next = nullptr;
  SipMultipartMessageBody* m_nested = nullptr;
  std::optional<std::string> m_preamble;
  std::optional<std::string> m_epilogue;
  std::vector<unsigned char> m_body;
  std::vector<SipHeader*> m_headers;  // owned; raw because callers read it as a null-terminated array
  std::size_t m_headerCount = 0;
  std::vector<SipMultipartMessageBody*> m_nestedList;
};
