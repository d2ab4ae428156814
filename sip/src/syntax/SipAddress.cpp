/*
 * Holds a SIP address as separate fields, a display name, scheme, user, host, port and parameters,
 * and turns them back into text on request. The constructors parse text into the fields, and the
 * setters check new values before they store them. The written forms are built when first asked
 * for and kept in m_text and m_uriText, so a change to a field has to clear the texts that contain
 * it. A wildcard address refuses the setters and is written as an asterisk. Outcomes are left in
 * m_lastError, which the next setter or text request overwrites.
 */
#include "sip/inc/syntax/SipAddress.h"

#include "base/Log.h"
#include "sip/src/syntax/NameAddrFrame.h"
#include "sip/src/syntax/WholeMatch.h"

namespace grammar = vesk::grammar;

// What setField needs to check one field; the two names serve the log lines, and required means
// that an empty text is refused.
struct SipAddress::FieldRule {
  const char* operation;
  const char* fieldName;
  grammar::Rule rule;
  bool required;
};

SipAddress::SipAddress(const SipString& text) { m_lastError = parse(text.view()); }

SipAddress::SipAddress(const SipString& displayName, const SipString& uri) {
  if (uri.empty()) {
    SIP_ERROR("SipAddress::SipAddress | empty URI");
    m_lastError = kErrInvalidArgument;
    return;
  }
  // The setter has already recorded its error in m_lastError; the URI is then left unparsed.
  if (setDisplayName(displayName) != kErrNone) return;
  SipLWSStrStream stream(vesk::Borrowed{uri.view()});
  m_lastError = parseAnyURI(stream, &m_scheme, &m_user, &m_host, &m_port, &m_parameters);
}

SipAddress::SipAddress(SipStrStream& stream) {
  if (!stream.valid()) {
    SIP_ERROR("SipAddress::SipAddress | invalid SipStrStream argument");
    m_lastError = kErrInvalidArgument;
    return;
  }
  stream.takeMatch(grammar::lws);
  m_lastError = parseNameAddr(stream, &m_displayName, &m_scheme, &m_user, &m_host, &m_port, &m_parameters);
}

VESK_EXCEPTION_CODES SipAddress::setDisplayName(const SipString& displayName) {
  return setField(m_displayName, displayName, {"setDisplayName", "display name", grammar::displayName, false});
}

VESK_EXCEPTION_CODES SipAddress::setScheme(const SipString& scheme) {
  return setField(m_scheme, scheme, {"setScheme", "scheme", grammar::scheme, true});
}

VESK_EXCEPTION_CODES SipAddress::setUser(const SipString& user) {
  return setField(m_user, user, {"setUser", "user", grammar::userInfo, false});
}

VESK_EXCEPTION_CODES SipAddress::setHost(const SipString& host) {
  return setField(m_host, host, {"setHost", "host", grammar::host, true});
}

// Stores the text only after all checks have passed, so a refused value leaves the field and the
// kept texts as they were.
VESK_EXCEPTION_CODES SipAddress::setField(SipString& field, const SipString& text, const FieldRule& rule) {
  if (refusesChange(rule.operation)) return m_lastError;
  if (text.empty() && rule.required) {
    SIP_ERROR("SipAddress::%s | NULL or empty %s", rule.operation, rule.fieldName);
    return m_lastError = kErrInvalidArgument;
  }
  const vesk::WholeMatch match(text.view(), rule.rule);
  // An empty match is an error only when there was text to match, so an empty display name or user
  // gets past this check.
  if (match.text.empty() && !text.empty()) {
    SIP_ERROR("SipAddress::%s | parsing failed", rule.operation);
    return m_lastError = kErrInvalidArgument;
  }
  if (match.trailing) {
    SIP_ERROR("SipAddress::%s | trailing characters in %s", rule.operation, rule.fieldName);
    return m_lastError = kErrInvalidArgument;
  }
  field.assign(match.text);
  m_text.clear();
  // The fields are told apart by their place in the object. The display name is not part of the
  // URI, so a change to it leaves the URI text valid.
  if (&field != &m_displayName) m_uriText.clear();
  return m_lastError = kErrNone;
}

VESK_EXCEPTION_CODES SipAddress::setPort(unsigned short port) {
  if (refusesChange("setPort")) return m_lastError;
  m_port = SipPort(port);
  dropTexts();
  return m_lastError = kErrNone;
}

VESK_EXCEPTION_CODES SipAddress::setURI(const SipString& uri) {
  if (refusesChange("setURI")) return m_lastError;
  if (uri.empty()) {
    SIP_ERROR("SipAddress::setURI | SipStrStream constructor failed");
    return m_lastError = kErrGeneral;
  }
  // Parsed into a separate object, so that a bad URI changes nothing here but m_lastError. The
  // display name and the parameters of this address stay as they are.
  const SipAddress parsed(SipString(), uri);
  if (parsed.lastError() != kErrNone) return m_lastError = parsed.lastError();

  m_scheme = parsed.m_scheme;
  m_user = parsed.m_user;
  m_host = parsed.m_host;
  m_port = parsed.m_port;
  dropTexts();
  return m_lastError = kErrNone;
}

VESK_EXCEPTION_CODES SipAddress::setParameter(const SipString& name, const SipString& value) {
  if (refusesChange("setParameter")) return m_lastError;
  m_lastError = m_parameters.setParameter(name, value);
  dropTexts();
  return m_lastError;
}

VESK_EXCEPTION_CODES SipAddress::removeParameter(const SipString& name) {
  if (refusesChange("removeParameter")) return m_lastError;
  m_lastError = m_parameters.removeParameter(name);
  dropTexts();
  return m_lastError;
}

void SipAddress::clearParamList() {
  m_parameters.clearParamList();
  dropTexts();
}

bool SipAddress::refusesChange(const char* operation) {
  if (!m_wildcard) return false;
  SIP_ERROR("SipAddress::%s | cannot modify wildcard address", operation);
  m_lastError = kErrInvalidArgument;
  return true;
}

void SipAddress::dropTexts() {
  m_text.clear();
  m_uriText.clear();
}

// Without a port of its own, the address answers with the default for its scheme; the scheme is
// compared without regard to case.
unsigned short SipAddress::getPort() const {
  if (hasPort() || m_wildcard) return m_port.number();
  return m_scheme.caseCompare("sips") == 0 ? kSipsPort : kSipPort;
}

// Gives the URI without its parameters, which toString adds. The reference is to the kept text, so
// a later change to the address alters what it shows.
const SipString& SipAddress::getURI() {
  m_lastError = kErrNone;
  if (m_wildcard) m_uriText.assign("*");
  if (!m_uriText.empty()) return m_uriText;

  m_uriText.reserve(getURIStringLength());
  m_uriText.append(m_scheme);
  m_uriText.append(':');
  if (!m_user.empty()) {
    m_uriText.append(m_user);
    m_uriText.append('@');
  }
  m_uriText.append(m_host);
  if (hasPort()) {
    m_uriText.append(':');
    m_port.appendToString(m_uriText);
  }
  return m_uriText;
}

// Counts the same pieces that getURI writes, and has to change with it: sip:al@host:5070 gives 3 +
// 1 + 3 + 4 + 5 = 16.
unsigned int SipAddress::getURIStringLength() const {
  const unsigned int user = m_user.empty() ? 0 : m_user.length() + 1;
  const unsigned int port = hasPort() ? 1 + m_port.getStringLength() : 0;
  return m_scheme.length() + 1 + user + m_host.length() + port;
}

const SipString& SipAddress::toString() {
  m_lastError = kErrNone;
  if (!m_text.empty()) return m_text;

  m_text.reserve(getStringLength());
  // Parameters call for the brackets even without a display name, and are written before the
  // closing one, so that they belong to the URI.
  const vesk::NameAddrFrame frame(m_displayName, !m_parameters.empty());
  frame.open(m_text);
  m_text.append(getURI());
  m_parameters.appendToString(m_text);
  frame.close(m_text);
  return m_text;
}

unsigned int SipAddress::getStringLength() const {
  const vesk::NameAddrFrame frame(m_displayName, !m_parameters.empty());
  return frame.length() + getURIStringLength() + m_parameters.getStringLength();
}
