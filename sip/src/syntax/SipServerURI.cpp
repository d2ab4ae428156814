#include "sip/inc/syntax/SipServerURI.h"

#include <algorithm>

#include "base/Log.h"
#include "sip/inc/syntax/Grammar.h"

namespace grammar = vesk::grammar;

namespace {

VESK_EXCEPTION_CODES refuse(const char* reason) {
  SIP_ERROR(reason);
  return kErrInvalidArgument;
}

// Whether the parameter value with which the text begins holds more than one pair of quotes.
bool hasNestedQuotes(std::string_view text) {
  int quotes = 0;
  for (const char c : text) {
    if (c == ';' && quotes % 2 == 0) break;
    if (c == '"' && ++quotes > 2) return true;
  }
  return false;
}

// Reads type ["/" subtype], or nothing, and drops white space around the slash. False when the subtype is missing.
bool readMimeType(SipStrStream& stream, std::string& mimeType) {
  mimeType = stream.takeMatch(grammar::serverToken);
  if (mimeType.empty() || stream.take(grammar::separator(stream.rest(), '/')).empty()) return true;
  const std::string_view subtype = stream.takeMatch(grammar::serverToken);
  mimeType.append("/").append(subtype);
  return !subtype.empty();
}

}  // namespace

unsigned int SipServerURIParamList::matchValue(const SipStrStream& stream, unsigned int offset) const {
  const std::string_view text = stream.rest(offset);
  if (hasNestedQuotes(text)) return grammar::nestedQuotedString(text);
  if (const std::size_t quoted = grammar::delimitedString(text, grammar::serverQuote)) return quoted;
  if (const std::size_t token = grammar::token(text)) return token;
  return grammar::host(text);
}

SipServerURI::SipServerURI(const SipString& text, VESK_EXCEPTION_CODES* error) {
  const VESK_EXCEPTION_CODES result = parse(text.view());
  if (result != kErrNone) m_mode = kInvalid;
  if (error) *error = result;
}

VESK_EXCEPTION_CODES SipServerURI::parse(std::string_view text) {
  if (text.empty()) return refuse("SipServerURI::SipServerURI | invalid empty string argument.");
  SipStrStream stream(vesk::Borrowed{text});
  const std::string_view scheme = stream.takeMatch(grammar::scheme);
  if (scheme.empty()) return refuse("SipServerURI::SipServerURI | couldn't find scheme");
  if (!stream.skip(":")) return refuse("SipServerURI::SipServerURI | missing ':' after scheme");
  m_scheme.assign(scheme);

  if (stream.skip("*")) {
    m_mode = kShared;
  } else if (RzSipIsDigit(stream.peek(0))) {
    if (const auto error = m_port.set(stream)) return error;
    m_mode = kWithPort;
  } else {
    m_mode = kWithoutPort;
  }

  if (const auto error = m_parameters.parseParamList(stream)) return error;
  if (!stream.done()) return refuse("SipServerURI | invalid trailing characters in URI");
  return checkParameters();
}

VESK_EXCEPTION_CODES SipServerURI::checkParameters() {
  if (const SipString* type = getParameter("type")) {
    if (const auto error = parseAppId(*type)) return error;
  } else if (m_mode == kShared) {
    return refuse("SipServerURI | shared mode URI but type paramter missing");
  }
  const SipString* transport = getParameter("transport");
  return transport ? parseTransport(*transport) : kErrNone;
}

VESK_EXCEPTION_CODES SipServerURI::parseAppId(const SipString& value) {
  if (value.empty()) return refuse("SipServerURI::parseAppId | empty value.");
  SipStrStream stream(value);
  const std::string_view text = stream.rest();
  m_AppId.clear();
  if (stream.takeMatch(grammar::serverQuote).empty()) return refuse("SipServerURI::parseAppId | missing open quote.");

  std::string appId;
  if (std::count(text.begin(), text.end(), '"') > 2) {
    appId = stream.take(stream.rest().size() - 1);
  } else if (!readMimeType(stream, appId)) {
    return refuse("SipServerURI::parseAppId | missing subtype part.");
  }

  if (stream.takeMatch(grammar::serverQuote).empty()) return refuse("SipServerURI::parseAppId | missing close quote.");
  if (!stream.done()) return refuse("SipServerURI::parseAppId | invalid trailing characters.");
  m_AppId.assign(appId);
  return kErrNone;
}

VESK_EXCEPTION_CODES SipServerURI::parseTransport(const SipString& value) {
  if (value.empty()) return refuse("SipServerURI::parseTransport | empty value.");
  return vesk::chars::kToken.covers(value.view()) ? kErrNone : kErrInvalidArgument;
}
