#pragma once

#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

// The owned, growable text of the SIP objects. It holds raw bytes, a NUL among them included, and is always
// NUL-terminated.
class VESK_API SipString {
 public:
  VESK_TRACKED(kSip);

  SipString() = default;
  // A null pointer gives the empty string.
  SipString(const char* text) { append(text); }
  SipString(const char* text, unsigned int count) { append(text, count); }
  SipString(std::string_view text) : m_text(text), m_valid(!text.empty()) {}
  SipString(std::string text) : m_text(std::move(text)), m_valid(!m_text.empty()) {}
  SipString(const SipString& other) : SipString(other.view()) {}
  SipString& operator=(const SipString& other);
  virtual ~SipString() = default;

  // kErrInvalidArgument for a null text with a count other than 0; every other append succeeds.
  VESK_EXCEPTION_CODES append(const char* text, unsigned int count);
  VESK_EXCEPTION_CODES append(const char* text);
  VESK_EXCEPTION_CODES append(const SipString& other);
  VESK_EXCEPTION_CODES append(char c);
  VESK_EXCEPTION_CODES reserve(unsigned int capacity);
  // Replaces the text, as operator= does.
  void assign(std::string_view text);
  void clear() { m_text.clear(); }

  // Copies up to `count` bytes from `position` on, without a NUL, and returns how many.
  unsigned int copy(char* destination, unsigned int count, unsigned int position) const;
  // kErrInvalidArgument when `position` lies beyond the end.
  VESK_EXCEPTION_CODES copy(SipString& destination, unsigned int count, unsigned int position) const;

  // Negative, 0 or positive, by unsigned bytes. A null pointer counts as the empty text.
  int compare(const SipString& other) const;
  int compare(const char* text, unsigned int count) const;
  int compare(const char* text) const;
  // As compare, with ASCII letters folded to lower case.
  int caseCompare(const SipString& other) const;
  int caseCompare(const char* text, unsigned int count) const;
  int caseCompare(const char* text) const;

  // Never null.
  const char* c_str() const { return m_text.c_str(); }
  std::string_view view() const { return m_text; }
  unsigned int length() const { return static_cast<unsigned int>(m_text.size()); }
  bool empty() const { return m_text.empty(); }
  // False until the string first holds text or reserves room; clearing it does not make it false again.
  bool valid() const { return m_valid; }

 private:
  std::string m_text;
  bool m_valid = false;
};
