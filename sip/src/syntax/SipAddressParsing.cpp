/*
 * Reads a SIP address given as the wildcard '*', as a bare URI, or as an optional display name
 * with the URI in angle brackets. parse() picks the form, and both URI forms end in
 * parseAddrSpec(), which reads the URI up to its port, copies the parts out and leaves the
 * parameters to the list. One stream passes through these steps, each starting where the last one
 * stopped. SipAddrParamList supplies the matching rules that the list calls while it reads.
 * bracketedLength() applies the same rules but only measures, so nothing is stored.
 */
#include <optional>

#include "base/Log.h"
#include "base/Text.h"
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
  std::optional<unsigned short> port;
};

// The length of scheme ":" [userinfo "@"] host [":" port] at the start of the text; 0 when it is malformed. It is read
// on views, as every From and To of a received request has one.
std::size_t readUriHead(std::string_view text, UriHead& head) {
  const std::size_t schemeLength = grammar::scheme(text);
  if (schemeLength == 0) {
    SIP_ERROR("SipAddress::parseURI - couldn't find scheme");
    return 0;
  }
  if (!text.substr(schemeLength).starts_with(':')) {
    SIP_ERROR("SipAddress::parseURI missing ':' after scheme");
    return 0;
  }
  head.scheme = text.substr(0, schemeLength);
  std::size_t length = schemeLength + 1;

  const std::string_view afterScheme = text.substr(length);
  const std::size_t userLength = grammar::userInfo(afterScheme);
  // Characters that fit a user may just as well be the start of a host, so they count as the user
  // only when '@' follows. Otherwise `length` stays put and the same text is read again as the
  // host.
  if (userLength != 0 && afterScheme.substr(userLength).starts_with('@')) {
    head.user = afterScheme.substr(0, userLength);
    length += userLength + 1;
  }

  head.host = text.substr(length, grammar::host(text.substr(length)));
  if (head.host.empty()) {
    SIP_ERROR("SipAddress::parseURI couldn't find host");
    return 0;
  }
  length += head.host.size();
  if (!text.substr(length).starts_with(':')) return length;
  const std::string_view digits = vesk::leadingDigits(text.substr(length + 1));
  // A ':' after the host commits the text to a port. When none can be read the whole head is
  // malformed, rather than ending at the host.
  head.port = SipPort::read(digits);
  return head.port ? length + 1 + digits.size() : 0;
}

// The stream moves only on success. `port` keeps its former value when the URI names none, while
// `head` is filled even on failure, for callers that want the parts.
VESK_EXCEPTION_CODES readUriHead(SipStrStream& stream, UriHead& head, SipPort& port) {
  const std::size_t length = readUriHead(stream.rest(), head);
  if (length == 0) return kErrInvalidArgument;
  stream.take(length);
  if (head.port) port = SipPort(*head.port);
  return kErrNone;
}

VESK_EXCEPTION_CODES readClosingBracket(SipStrStream& stream) {
  if (stream.skip(">")) return kErrNone;
  SIP_ERROR("SipAddress::parseURI missing '>'");
  return kErrInvalidArgument;
}

}  // namespace

// The ';' must stand exactly at the offset, without white space, and the first parameter has the
// same separator as the rest.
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

// No value ever matches here, so in a URI "tag=1" or "branch=1" is rejected as a bad parameter
// value.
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
  // The separator match must cover the whole text, so "*x" is not taken for a wildcard.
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
  // Without a '<' at the start a display name is required, and so is a place to put it. With '<'
  // first, `displayName` may be null and is left untouched.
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
  // All outputs are checked before the stream moves, as the code below writes through them without
  // further tests.
  if (!scheme || !user || !host || !port || !parameters) {
    MAF_ASSERT_FAILURE();
    SIP_ERROR("SipAddress::parseAddrSpec | Input Parameter NULL");
    return kErrInvalidArgument;
  }
  UriHead head;
  const auto headError = readUriHead(stream, head, *port);
  // The parts are copied before the error is looked at, so a failed read still shows how far it
  // came: "sip:bob@" yields the scheme and user with an empty host.
  scheme->assign(head.scheme);
  user->assign(head.user);
  host->assign(head.host);
  if (headError) return headError;

  if (const auto error = parameters->parseParamList(stream)) return error;
  // URI headers are consumed so that the caller finds '>' or the end next, but they are not handed
  // out.
  stream.takeMatch(grammar::uriHeaders);
  return kErrNone;
}

VESK_EXCEPTION_CODES SipAddress::parseAnyURI(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                             SipPort* port, SipAddrParamList* parameters) {
  if (stream.peek(0) == '<') return parseURI(stream, scheme, user, host, port, parameters);
  if (const auto error = parseAddrSpec(stream, scheme, user, host, port, parameters)) return error;
  // Only the bare form must use up the stream. In brackets the '>' ends the URI, and what follows
  // it is left unread.
  if (stream.done()) return kErrNone;
  SIP_ERROR("SipAddress::SipAddress | trailing chars in URI");
  return kErrInvalidArgument;
}

std::size_t SipAddress::bracketedLength(std::string_view text) {
  UriHead head;
  const std::size_t headLength = text.starts_with('<') ? readUriHead(text.substr(1), head) : 0;
  if (headLength == 0) return 0;
  // Most URIs in From and To end with their host or port, and need no stream for what may follow.
  if (text.substr(1 + headLength).starts_with('>')) return headLength + 2;
  SipStrStream stream(vesk::Borrowed{text});
  // The stream spans the text from its '<', so position() at the end is the wanted length with no
  // further sums.
  stream.setpos(static_cast<unsigned int>(1 + headLength));
  // The list begins with its separator; most URIs in From and To have none.
  if (stream.rest().starts_with(';') && SipAddrParamList().skipParamList(stream) != kErrNone) return 0;
  stream.takeMatch(grammar::uriHeaders);
  return readClosingBracket(stream) == kErrNone ? stream.position() : 0;
}
