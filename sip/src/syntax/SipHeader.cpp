/*
 * Keeps one header as a name, a plain value and a parameter list, and can also check a name and
 * value without keeping them. The name decides the header type, and the type decides how the value
 * and its parameters are matched, so the name has to be read first. Setters record their outcome
 * in m_lastError and drop the joined texts, which the getters build again when asked.
 */
#include "sip/inc/syntax/SipHeader.h"

#include "base/Log.h"
#include "base/Text.h"
#include "sip/src/syntax/WholeMatch.h"

namespace grammar = vesk::grammar;

namespace {

constexpr std::string_view kAuthHeaders[] = {"WWW-Authenticate", "Proxy-Authenticate", "Proxy-Authorization",
                                             "Authorization"};

// The result is never kHeaderTypeUnset: a name outside the table, in whatever case, counts as
// kHeaderTypeOther.
RZ_SIP_SIPHEADER_TYPE typeOf(std::string_view name) {
  for (const std::string_view authHeader : kAuthHeaders) {
    if (vesk::equalsIgnoreCase(name, authHeader)) return kHeaderTypeAuth;
  }
  return kHeaderTypeOther;
}

// The token that the text holds; empty when it is no header name.
std::string_view readName(std::string_view text) {
  if (text.empty()) {
    SIP_ERROR("SipHeader::setName | name was NULL or empty");
    return {};
  }
  // The common case, a name without white space around it, needs no stream.
  if (vesk::chars::kToken.covers(text)) return text;
  const vesk::WholeMatch name(text, grammar::token);
  if (name.ok()) return name.text;
  SIP_ERROR("SipHeader::setName | parsing failed");
  return {};
}

// For kHeaderTypeUnset the matcher accepts nothing, so the view is empty and the stream stays
// where it is.
std::string_view takeValue(SipStrStream& stream, RZ_SIP_SIPHEADER_TYPE type) {
  return stream.take(SipHeaderMatchValue(type).match(stream, 0));
}

// Reads a value and has `readParameters` read what follows it.
template <typename ReadParameters>
VESK_EXCEPTION_CODES readHeaderValue(std::string_view text, RZ_SIP_SIPHEADER_TYPE type, std::string_view& value,
                                     ReadParameters readParameters) {
  // An empty value is no error, and `value` is left as the caller set it up.
  if (text.empty()) return kErrNone;
  SipLWSStrStream stream(vesk::Borrowed{text});
  value = takeValue(stream, type);
  if (value.empty()) {
    SIP_ERROR("SipHeader::SipHeader | value parsing failed");
    return kErrInvalidArgument;
  }
  if (stream.done()) return kErrNone;
  if (const auto error = readParameters(stream)) return error;
  // A parameter list ends without error at the first place where no separator follows, so this
  // test is what catches text left behind it.
  if (stream.done()) return kErrNone;
  SIP_ERROR("SipHeader::SipHeader | trailing characters in value");
  return kErrInvalidArgument;
}

}  // namespace

// In an authentication header white space alone divides the value from the first parameter, and
// commas divide the rest: in 'Digest realm="a", nonce="b"' the first call matches the space and
// the second the comma.
unsigned int SipHdrParamList::matchSep(const SipStrStream& stream, unsigned int offset, int first) const {
  const std::string_view text = stream.rest(offset);
  if (m_type == kHeaderTypeOther) return grammar::separator(text, ';');
  return first ? grammar::lws(text) : grammar::separator(text, ',');
}

// Has to agree with matchSep(), so that a written header can be read back.
const char* SipHdrParamList::getSep(int first) const {
  if (m_type == kHeaderTypeOther) return ";";
  return first ? " " : ",";
}

unsigned int SipHdrParamList::matchName(const SipStrStream& stream, unsigned int offset) const {
  return grammar::token(stream.rest(offset));
}

unsigned int SipHdrParamList::matchEqual(const SipStrStream& stream, unsigned int offset) const {
  return grammar::separator(stream.rest(offset), '=');
}

unsigned int SipHdrParamList::matchValue(const SipStrStream& stream, unsigned int offset) const {
  return grammar::genericValue(stream.rest(offset));
}

unsigned int SipHdrParamList::matchTagParamValue(const SipStrStream& stream, unsigned int offset) const {
  return grammar::token(stream.rest(offset));
}

unsigned int SipHdrParamList::MatchQuotedTagValue(const SipStrStream& stream, unsigned int offset) const {
  return grammar::quotedString(stream.rest(offset));
}

SipHeader::SipHeader(const SipString& name, const SipString& value) {
  // The type set by setName() is needed below; after a bad name the value is not read at all and
  // m_lastError keeps that failure.
  if (setName(name) != kErrNone) return;
  std::string_view plainValue;
  m_lastError = readHeaderValue(value.view(), m_parameters.headerType(), plainValue,
                                [this](SipStrStream& stream) { return m_parameters.parseParamList(stream); });
  // Assigned even after an error, so the header then holds the plain value as far as it was read,
  // along with the parameters stored before the failure.
  m_value.assign(plainValue);
}

VESK_EXCEPTION_CODES SipHeader::validate(std::string_view name, std::string_view value) {
  const std::string_view token = readName(name);
  if (token.empty()) return kErrInvalidArgument;
  return validateValue(typeOf(token), value);
}

VESK_EXCEPTION_CODES SipHeader::validateValue(RZ_SIP_SIPHEADER_TYPE type, std::string_view value) {
  // Every request has its mandatory headers checked, and most of their values have the plain shape, From and To with
  // a SIP URI in angle brackets. Reading a URI may write log lines, which the full reading would write again.
  const bool isAuthentication = type == kHeaderTypeAuth;
  const grammar::PlainUris uris = validationLogs() ? grammar::PlainUris::kNone : grammar::PlainUris::kSip;
  // Authentication values cannot take this shortcut, as their parameters follow other separators.
  if (!isAuthentication && grammar::isPlainValueWithTokenParameters(value, uris)) return kErrNone;

  // This list stays empty. It only lends its matching rules, which depend on the type set in the
  // next line.
  SipHdrParamList parameters;
  parameters.setHeaderType(type);
  std::string_view plainValue;
  return readHeaderValue(value, type, plainValue, [&](SipStrStream& stream) {
    if (isAuthentication || !grammar::isTokenParameterList(stream.rest())) return parameters.skipParamList(stream);
    // The whole list was accepted in one go. It must still be taken from the stream, or
    // readHeaderValue() would report it as trailing characters.
    stream.take(stream.rest().size());
    return kErrNone;
  });
}

bool SipHeader::validationLogs() { return vesk::isLogged(kKelLogTrace) || vesk::isLogged(kKelLogError); }

RZ_SIP_SIPHEADER_TYPE SipHeader::lookUpHeaderType(const SipString& name) { return typeOf(name.view()); }

VESK_EXCEPTION_CODES SipHeader::setName(const SipString& name) {
  const std::string_view token = readName(name.view());
  if (token.empty()) return m_lastError = kErrInvalidArgument;

  const RZ_SIP_SIPHEADER_TYPE type = typeOf(token);
  // The type is fixed by the first name, because the stored parameters were read and will be
  // written by its rules. Going from "WWW-Authenticate" to "Authorization" is allowed, but to
  // "Contact" is not. A refused name leaves the old one in place.
  if (m_parameters.headerType() != kHeaderTypeUnset && m_parameters.headerType() != type) {
    SIP_ERROR("SipHeader::setName | cannot switch between auth and non-auth");
    return m_lastError = kErrInvalidArgument;
  }
  m_parameters.setHeaderType(type);
  m_name.assign(token);
  dropTexts();
  return m_lastError = kErrNone;
}

// Replaces the plain value only and keeps the parameters. Parameters inside `value` are refused:
// in an authentication header 'Digest realm="a"' matches "Digest" and leaves the stream
// unfinished. An empty value clears the old one.
VESK_EXCEPTION_CODES SipHeader::setValue(const SipString& value) {
  SipLWSStrStream stream(vesk::Borrowed{value.view()});
  const std::string_view plainValue = takeValue(stream, m_parameters.headerType());
  if (!value.empty() && (plainValue.empty() || !stream.done())) {
    SIP_ERROR("SipHeader::setValue | parsing failed");
    return m_lastError = kErrInvalidArgument;
  }
  m_value.assign(plainValue);
  dropTexts();
  return m_lastError = kErrNone;
}

VESK_EXCEPTION_CODES SipHeader::setParameter(const SipString& name, const SipString& value) {
  m_lastError = m_parameters.setParameter(name, value);
  dropTexts();
  return m_lastError;
}

VESK_EXCEPTION_CODES SipHeader::removeParameter(const SipString& name) {
  m_lastError = m_parameters.removeParameter(name);
  dropTexts();
  return m_lastError;
}

const SipString& SipHeader::getHeaderValue() {
  // An empty text stands for "not built yet". The returned reference is to the kept text, which
  // the next change to the header clears.
  if (m_valueText.empty()) {
    m_valueText.reserve(getHeaderValueLength());
    m_valueText.append(m_value);
    m_parameters.appendToString(m_valueText);
  }
  m_lastError = kErrNone;
  return m_valueText;
}

unsigned int SipHeader::getHeaderValueLength() const { return m_value.length() + m_parameters.getStringLength(); }

const SipString& SipHeader::toString() {
  const SipString& valueText = getHeaderValue();
  if (valueText.empty()) {
    // Without a value or parameters there is nothing to write after the name, and the caller gets
    // an empty text.
    SIP_ERROR("SipHeader::toString - getHeaderValue failed");
  } else if (m_headerText.empty()) {
    m_headerText.reserve(getStringLength());
    m_headerText.append(m_name);
    m_headerText.append(": ");
    m_headerText.append(valueText);
  }
  return m_headerText;
}

// The 2 is for the ": " that toString() puts in: "Expires: 60" has 7 + 2 + 2 = 11 characters.
unsigned int SipHeader::getStringLength() const { return m_name.length() + 2 + getHeaderValueLength(); }

// Both go together, as the header text contains the value text.
void SipHeader::dropTexts() {
  m_valueText.clear();
  m_headerText.clear();
}
