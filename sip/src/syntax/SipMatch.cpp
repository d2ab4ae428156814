/*
 * Measures how many characters at a place in a stream fit a rule, without moving the stream; 0
 * means no match. match() is the common entry: it checks the bounds around doMatch(), which each
 * kind of matcher supplies, and keeps the length.
 */
#include "sip/inc/syntax/SipMatch.h"

#include "framework/maf/MafErrorHandler.h"

namespace grammar = vesk::grammar;

unsigned int SipMatch::match(const SipStrStream& stream, unsigned int offset) {
  // The offset counts from the stream's position, not from the start of its text: position 5 with
  // offset 3 starts at 8.
  const std::size_t start = std::size_t{stream.position()} + offset;
  if (start > stream.length()) MAF_ASSERT_FAILURE();
  m_length = doMatch(stream, offset);
  if (start + m_length > stream.length()) MAF_ASSERT_FAILURE();
  return m_length;
}

unsigned int SipMatchCharSet::doMatch(const SipStrStream& stream, unsigned int offset) {
  const std::string_view text = stream.rest(offset);
  unsigned int length = 0;
  while (length < text.size() && matchChar(text[length])) ++length;
  return length;
}

unsigned int SipMatchEscapedCharSet::doMatch(const SipStrStream& stream, unsigned int offset) {
  // The set must not hold '%', since it is asked first: a '%' would then pass as a plain character
  // and its two hex digits would go unchecked.
  if (matchChar('%')) MAF_ASSERT_FAILURE();
  const std::string_view text = stream.rest(offset);
  unsigned int length = 0;
  while (length < text.size()) {
    const std::size_t step = matchChar(text[length]) ? 1 : grammar::escape(text.substr(length));
    // A broken escape ends the match before its '%'. With letters in the set, "a%41b" gives 1 + 3
    // + 1 = 5, but "a%4" gives 1.
    if (step == 0) break;
    length += step;
  }
  return length;
}

unsigned int SipMatchLWSChar::doMatch(const SipStrStream& stream, unsigned int offset) {
  return grammar::separator(stream.rest(offset), m_separator);
}

unsigned int SipMatchSpecificString::doMatch(const SipStrStream& stream, unsigned int offset) {
  return stream.rest(offset).starts_with(m_literal.view()) ? m_literal.length() : 0;
}

unsigned int SipMatchQuotedString::doMatch(const SipStrStream& stream, unsigned int offset) {
  const std::size_t unread = stream.rest().size();
  // The callback gets the remaining text, while matchQuote() wants an offset from the stream's
  // position. With 10 characters unread and 7 remaining, that offset is 3.
  return grammar::delimitedString(stream.rest(offset),
                                  [&](std::string_view rest) { return matchQuote(stream, unread - rest.size()); });
}

unsigned int SipMatchQuotedString::matchQuote(const SipStrStream& stream, unsigned int offset) {
  return grammar::doubleQuote(stream.rest(offset));
}

unsigned int SipServerURIIMatchQuotedString::matchQuote(const SipStrStream& stream, unsigned int offset) {
  return grammar::serverQuote(stream.rest(offset));
}

unsigned int TelAddressMatchPhoneNumber::doMatch(const SipStrStream& stream, unsigned int offset) {
  if (m_type == kTelUriGlobal) return grammar::globalNumber(stream.rest(offset));
  return m_type == kTelUriLocal ? grammar::localNumber(stream.rest(offset)) : 0;
}

unsigned int SipHeaderMatchValue::doMatch(const SipStrStream& stream, unsigned int offset) {
  if (m_type == kHeaderTypeAuth) return grammar::token(stream.rest(offset));
  return m_type == kHeaderTypeOther ? grammar::plainHeaderValue(stream.rest(offset)) : 0;
}
