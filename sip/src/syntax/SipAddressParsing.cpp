#include "base/Log.h"
#include "framework/maf/MafErrorHandler.h"
#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/SipAddress.h"

namespace grammar = vesk::grammar;

namespace {

// A URI up to its port. After a failure it holds the parts read before.
struct UriHead {
  std::string_view scheme;
  std::string_view user;
  std::string_view host;
};

VESK_EXCEPTION_CODES readUriHead(SipStrStream& stream, UriHead& head, SipPort& port) {
  const std::size_t schemeLength = grammar::scheme(stream.rest());
  if (schemeLength == 0) {
    SIP_ERROR("SipAddress::parseURI - couldn't find scheme");
    return kErrInvalidArgument;
  }
  if (!stream.rest(schemeLength).starts_with(':')) {
    SIP_ERROR("SipAddress::parseURI missing ':' after scheme");
    return kErrInvalidArgument;
  }
  head.scheme = stream.take(schemeLength);
  stream.skip(":");

  const std::size_t userLength = grammar::userInfo(stream.rest());
  if (userLength != 0 && stream.rest(userLength).starts_with('@')) {
    head.user = stream.take(userLength);
    stream.skip("@");
  }

  head.host = stream.takeMatch(grammar::host);
  if (head.host.empty()) {
    SIP_ERROR("SipAddress::parseURI couldn't find host");
    return kErrInvalidArgument;
  }
  return stream.skip(":") ? port.set(stream) : kErrNone;
}

VESK_EXCEPTION_CODES readClosingBracket(SipStrStream& stream) {
  if (stream.skip(">")) return kErrNone;
  SIP_ERROR("SipAddress::parseURI missing '>'");
  return kErrInvalidArgument;
}

}  // namespace

unsigned int SipAddrParamList::matchSep(const SipStrStream& stream, unsigned int offset, int /*first*/) const {
  return stream.rest(offset).starts_with(';') ? 1 : 0;
}

const char* SipAddrParamList::getSep(int /*first*/) const { return ";"; }

unsigned int SipAddrParamList::matchName(const SipStrStream& stream, unsigned int offset) const {
  return grammar::uriParam(stream.rest(offset));
}

unsigned int SipAddrParamList::matchEqual(const SipStrStream& stream, unsigned int offset) const {
  return stream.rest(offset).starts_with('=') ? 1 : 0;
}

unsigned int SipAddrParamList::matchValue(const SipStrStream& stream, unsigned int offset) const {
  return grammar::uriParam(stream.rest(offset));
}

unsigned int SipAddrParamList::matchTagParamValue(const SipStrStream& /*stream*/, unsigned int /*offset*/) const {
  return 0;
}

unsigned int SipAddrParamList::MatchQuotedTagValue(const SipStrStream& stream, unsigned int offset) const {
  return grammar::quotedString(stream.rest(offset));
}

VESK_EXCEPTION_CODES SipAddress::parse(std::string_view text) {
  if (text.empty()) {
    SIP_ERROR("SipAddress::SipAddress | NULL or empty address");
    return kErrInvalidArgument;
  }
  m_wildcard = text.starts_with('*') && grammar::separator(text, '*') == text.size();
  if (m_wildcard) return kErrNone;

  SipLWSStrStream stream(vesk::Borrowed{text});
  const std::size_t schemeLength = grammar::scheme(stream.rest());
  if (schemeLength != 0 && stream.rest(schemeLength).starts_with(':')) {
    return parseAnyURI(stream, &m_scheme, &m_user, &m_host, &m_port, &m_parameters);
  }
  return parseNameAddr(stream, &m_displayName, &m_scheme, &m_user, &m_host, &m_port, &m_parameters);
}

VESK_EXCEPTION_CODES SipAddress::parseNameAddr(SipStrStream& stream, SipString* displayName, SipString* scheme,
                                               SipString* user, SipString* host, SipPort* port,
                                               SipAddrParamList* parameters) {
  if (stream.peek(0) != '<') {
    const std::size_t length = grammar::displayName(stream.rest());
    if (length == 0 || !displayName) {
      SIP_ERROR("SipAddress::parseNameAddr | invalid display name");
      return kErrInvalidArgument;
    }
    displayName->assign(stream.take(length));
    stream.takeMatch(grammar::lws);
  }
  return parseURI(stream, scheme, user, host, port, parameters);
}

VESK_EXCEPTION_CODES SipAddress::parseURI(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                          SipPort* port, SipAddrParamList* parameters) {
  if (!stream.skip("<")) return kErrInvalidArgument;
  if (const auto error = parseAddrSpec(stream, scheme, user, host, port, parameters)) return error;
  return readClosingBracket(stream);
}

VESK_EXCEPTION_CODES SipAddress::parseAddrSpec(SipStrStream& stream, SipString* scheme, SipString* user,
                                               SipString* host, SipPort* port, SipAddrParamList* parameters) {
  if (!scheme || !user || !host || !port || !parameters) {
    MAF_ASSERT_FAILURE();
    SIP_ERROR("SipAddress::parseAddrSpec | Input Parameter NULL");
    return kErrInvalidArgument;
  }
  UriHead head;
  const auto headError = readUriHead(stream, head, *port);
  scheme->assign(head.scheme);
  user->assign(head.user);
  host->assign(head.host);
  if (headError) return headError;

  if (const auto error = parameters->parseParamList(stream)) return error;
  stream.takeMatch(grammar::uriHeaders);
  return kErrNone;
}

VESK_EXCEPTION_CODES SipAddress::parseAnyURI(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                             SipPort* port, SipAddrParamList* parameters) {
  if (stream.peek(0) == '<') return parseURI(stream, scheme, user, host, port, parameters);
  if (const auto error = parseAddrSpec(stream, scheme, user, host, port, parameters)) return error;
  if (stream.done()) return kErrNone;
  SIP_ERROR("SipAddress::SipAddress | trailing chars in URI");
  return kErrInvalidArgument;
}

std::size_t SipAddress::bracketedLength(std::string_view text) {
  SipStrStream stream(vesk::Borrowed{text});
  UriHead head;
  SipPort port;
  if (!stream.skip("<") || readUriHead(stream, head, port) != kErrNone) return 0;
  if (SipAddrParamList().skipParamList(stream) != kErrNone) return 0;
  stream.takeMatch(grammar::uriHeaders);
  return readClosingBracket(stream) == kErrNone ? stream.position() : 0;
}
