#pragma once

#include <string_view>

#include "sip/inc/syntax/SipMatch.h"
#include "sip/inc/syntax/SipParamList.h"

// The parameters of a header. Until its type is set, it reads them as those of an authentication header.
class VESK_API SipHdrParamList final : public SipParamList {
 public:
  void setHeaderType(RZ_SIP_SIPHEADER_TYPE type) { m_type = type; }
  RZ_SIP_SIPHEADER_TYPE headerType() const { return m_type; }

 private:
  unsigned int matchSep(const SipStrStream& stream, unsigned int offset, int first) const override;
  unsigned int matchName(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchEqual(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchValue(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchTagParamValue(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int MatchQuotedTagValue(const SipStrStream& stream, unsigned int offset) const override;
  const char* getSep(int first) const override;

  RZ_SIP_SIPHEADER_TYPE m_type = kHeaderTypeUnset;
};

// One header: a name, a value and parameters. The constructor and every change leave their outcome in lastError():
// kErrInvalidArgument for a text that breaks the grammar. A header that failed to parse keeps what was read before
// the failure. Whatever a getter returns belongs to the header and is valid until its next change.
class VESK_API SipHeader {
 public:
  VESK_TRACKED(kSip);

  // `value` is the value with its parameters, and may be empty.
  SipHeader(const SipString& name, const SipString& value);
  virtual ~SipHeader() = default;

  // The outcome that the constructor would have, found without building a header.
  static VESK_EXCEPTION_CODES validate(std::string_view name, std::string_view value);
  // The same for a header whose name is known to be a token of the given type, kHeaderTypeAuth or kHeaderTypeOther.
  static VESK_EXCEPTION_CODES validateValue(RZ_SIP_SIPHEADER_TYPE type, std::string_view value);
  // Whether validate may write log lines now. It writes some for texts that pass, too, so a text that has passed once
  // needs validating again only for its lines.
  static bool validationLogs();
  static RZ_SIP_SIPHEADER_TYPE lookUpHeaderType(const SipString& name);

  // An authentication header cannot be renamed into another kind, nor the reverse.
  VESK_EXCEPTION_CODES setName(const SipString& name);
  // Takes a value without parameters; those of the header stay.
  VESK_EXCEPTION_CODES setValue(const SipString& value);
  VESK_EXCEPTION_CODES setParameter(const SipString& name, const SipString& value);
  VESK_EXCEPTION_CODES removeParameter(const SipString& name);

  const SipString& getName() const { return m_name; }
  // Without parameters; for an authentication header, the scheme.
  const SipString& getValue() const { return m_value; }
  // As written, with its quotes; null when absent.
  const SipString* getParameter(const SipString& name) const { return m_parameters.getParameter(name); }
  // A null-terminated array, or null when there are no parameters.
  const SipString** getParameterNames() { return m_parameters.getParameterNames(&m_lastError); }
  // The newest parameter, whose next() leads to the others; null when there are none.
  const SipParam* firstParameter() const { return m_parameters.firstParam(); }

  // The value followed by the parameters, newest first.
  const SipString& getHeaderValue();
  unsigned int getHeaderValueLength() const;
  // "Name: value" without a line end; empty when there is neither a value nor a parameter.
  const SipString& toString();
  unsigned int getStringLength() const;

  VESK_EXCEPTION_CODES lastError() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  void dropTexts();

  SipString m_name;
  SipString m_value;
  SipHdrParamList m_parameters;
  SipString m_valueText;   // empty when stale
  SipString m_headerText;  // empty when stale
  VESK_EXCEPTION_CODES m_lastError = kErrGeneral;
};
