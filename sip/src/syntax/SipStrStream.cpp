#include "sip/inc/syntax/SipStrStream.h"

#include "sip/inc/syntax/Grammar.h"

SipStrStream::SipStrStream(const SipStrStream& other)
    : m_copy(other.m_copy), m_text(m_copy.empty() ? other.m_text : m_copy), m_position(other.m_position) {}

int SipStrStream::peek(unsigned int offset) const {
  const std::string_view ahead = rest(offset);
  return ahead.empty() ? -1 : static_cast<unsigned char>(ahead.front());
}

VESK_EXCEPTION_CODES SipStrStream::get(char* destination, unsigned int count) {
  if (!destination) return kErrNullArgument;
  rest().copy(destination, count);
  return discard(count);
}

VESK_EXCEPTION_CODES SipStrStream::get(unsigned int count, SipString& destination) {
  if (m_position > m_text.size()) return kErrInvalidArgument;
  destination.assign(take(count));
  return kErrNone;
}

VESK_EXCEPTION_CODES SipStrStream::discard(unsigned int count) {
  if (count > rest().size()) return kErrTooLong;
  m_position += count;
  return kErrNone;
}

SipLWSStrStream::SipLWSStrStream(const SipString& text) : SipStrStream(text) { takeMatch(vesk::grammar::lws); }

SipLWSStrStream::SipLWSStrStream(vesk::Borrowed source) : SipStrStream(source) { takeMatch(vesk::grammar::lws); }

bool SipLWSStrStream::done() const { return vesk::grammar::lws(rest()) == rest().size(); }
