#include "sip/inc/syntax/TelAddress.h"

#include "base/Log.h"
#include "base/Text.h"
#include "sip/src/syntax/NameAddrFrame.h"
#include "sip/src/syntax/WholeMatch.h"

namespace grammar = vesk::grammar;

namespace {

constexpr std::string_view kScheme = "tel:";

}  // namespace

// A parameter that has a field of its own.
struct TelAddress::NamedField {
  const char* name;
  const char* ruleName;  // in RFC 3966
  SipString TelAddress::*value;
  VESK_EXCEPTION_CODES (TelAddress::*set)(const SipString&);
};

// In the order of writing.
const TelAddress::NamedField TelAddress::kNamedFields[] = {
    {"isub", "isub", &TelAddress::m_isub, &TelAddress::setISDNSubAddr},
    {"ext", "extension", &TelAddress::m_extension, &TelAddress::setExtension},
    {"phone-context", "context", &TelAddress::m_context, &TelAddress::setContext},
};

const TelAddress::NamedField* TelAddress::namedField(const SipString& name) {
  for (const NamedField& field : kNamedFields) {
    if (name.caseCompare(field.name) == 0) return &field;
  }
  return nullptr;
}

TelAddress::TelAddress(const SipString& text) {
  if (text.empty()) {
    SIP_ERROR("TelAddress::TelAddress | NULL or empty address");
    m_lastError = kErrInvalidArgument;
    return;
  }
  SipLWSStrStream stream(vesk::Borrowed{text.view()});
  m_lastError = parseTelNameAddr(stream, &m_displayName, &m_number, &m_isub, &m_extension, &m_context, &m_parameters);
}

VESK_EXCEPTION_CODES TelAddress::setField(SipString& field, const SipString& text, grammar::Rule rule,
                                          const char* operation) {
  const vesk::WholeMatch match(text.view(), rule);
  if (match.text.empty()) {
    SIP_ERROR("TelAddress::%s | parsing failed", operation);
  } else if (match.trailing && &field == &m_displayName) {
    SIP_ERROR("TelAddress::setDisplayName | trailing characters in display name");
  }
  if (!match.ok()) return kErrInvalidArgument;
  field.assign(match.text);
  dropCaches();
  return kErrNone;
}

VESK_EXCEPTION_CODES TelAddress::setDisplayName(const SipString& displayName) {
  if (!displayName.empty()) {
    return m_lastError = setField(m_displayName, displayName, grammar::displayName, "setDisplayName");
  }
  m_displayName.clear();
  m_bracketed = false;
  m_text.clear();
  return m_lastError = kErrNone;
}

VESK_EXCEPTION_CODES TelAddress::setPhoneNumber(const SipString& number) {
  if (number.empty()) {
    SIP_TRACE("TelAddress::setPhoneNumber | NULL or empty string");
    return m_lastError = kErrInvalidArgument;
  }
  const bool global = vesk::trimLeft(number.view(), vesk::kWhiteSpace).starts_with('+');
  if (!global && m_numberType == kTelUriGlobal && m_context.empty()) {
    SIP_ERROR("Converting from global to local phone number type not allowed unless phone-context parameter is set");
    return m_lastError = kErrInvalidArgument;
  }
  m_lastError = setField(m_number, number, global ? grammar::globalNumber : grammar::localNumber, "setPhoneNumber");
  if (m_lastError == kErrNone) m_numberType = global ? kTelUriGlobal : kTelUriLocal;
  return m_lastError;
}

VESK_EXCEPTION_CODES TelAddress::setISDNSubAddr(const SipString& value) {
  if (value.empty()) {
    SIP_TRACE("TelAddress::setISDNSubAddr | NULL or empty ISDNSubAddr");
    return kErrNone;
  }
  if (!m_extension.empty()) {
    SIP_TRACE("TelAddress::setISDNSubAddr | mutual exclusive ext param exists already");
    return kErrInvalidArgument;
  }
  return setField(m_isub, value, grammar::uriParam, "setISDNSubAddr");
}

VESK_EXCEPTION_CODES TelAddress::setExtension(const SipString& value) {
  if (value.empty()) {
    SIP_TRACE("TelAddress::setExtension | NULL or empty string");
    return kErrNone;
  }
  if (!m_isub.empty()) {
    SIP_TRACE("TelAddress::setExtension | mutual exclusive isub param exists already");
    return kErrInvalidArgument;
  }
  return setField(m_extension, value, grammar::phoneDigits, "setExtension");
}

VESK_EXCEPTION_CODES TelAddress::setContext(const SipString& value) {
  if (value.empty()) {
    SIP_TRACE("TelAddress::setContext | NULL or empty string");
    return kErrNone;
  }
  return setField(m_context, value, grammar::phoneContext, "setContext");
}

VESK_EXCEPTION_CODES TelAddress::setParameter(const SipString& name, const SipString& value) {
  const NamedField* field = namedField(name);
  if (!field) {
    m_lastError = m_parameters.setParameter(name, value);
  } else if (value.empty()) {
    SIP_ERROR("%s BNF does not allow parameter without value", field->ruleName);
    m_lastError = kErrInvalidArgument;
  } else {
    m_lastError = (this->*field->set)(value);
  }
  dropCaches();
  return m_lastError;
}

VESK_EXCEPTION_CODES TelAddress::removeParameter(const SipString& name) {
  const NamedField* field = namedField(name);
  if (field && field->value == &TelAddress::m_context && m_numberType == kTelUriLocal) {
    SIP_ERROR("TelAddress::removeParameter | trying to remove 'phone-context' from Local phone type");
    return m_lastError = kErrInvalidArgument;
  }
  if (field) {
    (this->*field->value).clear();
  } else {
    m_parameters.removeParameter(name);
  }
  dropCaches();
  return m_lastError = kErrNone;
}

void TelAddress::dropCaches() {
  m_text.clear();
  m_names.clear();
  m_fieldNames.clear();
}

const SipString* TelAddress::getParameter(const SipString& name) const {
  const NamedField* field = namedField(name);
  if (!field) return m_parameters.getParameter(name);
  const SipString& value = this->*field->value;
  return value.empty() ? nullptr : &value;
}

const SipString** TelAddress::getParameterNames() {
  const SipString** generic = m_parameters.getParameterNames(&m_lastError);
  if (m_names.empty()) {
    for (const NamedField& field : kNamedFields) {
      if (!(this->*field.value).empty()) m_fieldNames.emplace_back(field.name);
    }
    for (const SipString& name : m_fieldNames) m_names.push_back(&name);
    for (; generic && *generic; ++generic) m_names.push_back(*generic);
    m_names.push_back(nullptr);
  }
  return m_names.front() ? m_names.data() : nullptr;
}

VESK_EXCEPTION_CODES TelAddress::getURIString(SipString& out) const {
  out.reserve(getURIStringLength());
  out = m_number;
  for (const NamedField& field : kNamedFields) {
    const SipString& value = this->*field.value;
    if (value.empty()) continue;
    out.append(';');
    out.append(field.name);
    out.append('=');
    out.append(value);
  }
  return m_parameters.appendToString(out);
}

unsigned int TelAddress::getURIStringLength() const {
  std::size_t length = kScheme.size() + m_number.length() + m_parameters.getStringLength();
  for (const NamedField& field : kNamedFields) {
    const SipString& value = this->*field.value;
    if (!value.empty()) length += 1 + vesk::viewOf(field.name).size() + 1 + value.length();
  }
  return length;
}

bool TelAddress::needsBrackets() const {
  return m_bracketed || !m_isub.empty() || !m_extension.empty() || !m_context.empty() || !m_parameters.empty();
}

const SipString& TelAddress::toString() {
  m_lastError = kErrNone;
  if (!m_text.empty()) return m_text;

  SipString subscriber;
  getURIString(subscriber);
  m_text.reserve(getStringLength());
  const vesk::NameAddrFrame frame(m_displayName, needsBrackets());
  frame.open(m_text);
  m_text.append(kScheme);
  m_text.append(subscriber);
  frame.close(m_text);
  return m_text;
}

unsigned int TelAddress::getStringLength() const {
  return vesk::NameAddrFrame(m_displayName, needsBrackets()).length() + getURIStringLength();
}

VESK_EXCEPTION_CODES TelAddress::toSipAddress(SipAddress& target) const {
  SipString subscriber;
  getURIString(subscriber);
  SipStrStream stream(vesk::Borrowed{subscriber.view()});
  if (!stream.valid()) {
    SIP_ERROR("TelAddress::toSipAddress | SipStrStream constructor failed");
    return kErrGeneral;
  }
  SipString user;
  convertTelToSipUserInfoSyntax(stream, user);
  if (const auto error = target.setUser(user)) return error;
  if (const auto error = target.setDisplayName(m_displayName)) return error;
  target.clearParamList();
  return target.setParameter("user", "phone");
}

VESK_EXCEPTION_CODES convertTelToSipUserInfoSyntax(SipStrStream& stream, SipString& out) {
  out.clear();
  while (!stream.rest().empty() && !stream.done()) {
    const std::string_view allowed = stream.take(grammar::escapedRun(stream.rest(), vesk::chars::kUser));
    for (const char c : allowed) out.append(vesk::toLowerAscii(c));
    if (!allowed.empty()) continue;

    const auto byte = static_cast<std::uint8_t>(stream.take(1).front());
    out.append("%" + vesk::encodeHex({&byte, 1}));
  }
  return kErrNone;
}
