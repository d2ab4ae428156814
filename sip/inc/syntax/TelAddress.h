#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipMatch.h"

// The parameters of a tel URI other than "isub", "ext" and "phone-context", which it refuses to parse. It is written
// in the order of the names (RFC 3966, 3).
class VESK_API TelAddrParamList final : public SipAddrParamList {
 public:
  SipParam* firstParam() const override { return nextParam(nullptr); }
  SipParam* nextParam(const SipParam* param) const override;
  // Sorts once, where a walk through nextParam would search the whole list at every step.
  VESK_EXCEPTION_CODES appendToString(SipString& out) const override;

 private:
  unsigned int matchName(const SipStrStream& stream, unsigned int offset) const override;
  bool admits(std::string_view name) const override;
};

// A tel URI (RFC 3966), bare or as a name-addr. Text after the address is ignored.
//
// The constructor and every change leave their outcome in lastError(): kErrInvalidArgument for a text that breaks the
// grammar and for a refused change. An address that failed to parse keeps the fields read before the failure.
// Whatever a getter returns belongs to the address and is valid until its next change.
class VESK_API TelAddress {
 public:
  VESK_TRACKED(kSip);

  explicit TelAddress(const SipString& text);
  virtual ~TelAddress() = default;

  VESK_EXCEPTION_CODES parseTelNameAddr(SipStrStream& stream, SipString* displayName, SipString* number,
                                        SipString* isub, SipString* ext, SipString* context,
                                        TelAddrParamList* parameters);
  // The length of the "<tel:...>" with which the text begins, or 0; builds nothing.
  static std::size_t bracketedLength(std::string_view text);

  // An empty text removes the display name, and the brackets unless parameters need them.
  VESK_EXCEPTION_CODES setDisplayName(const SipString& displayName);
  // A global number becomes a local one only when the phone context is set.
  VESK_EXCEPTION_CODES setPhoneNumber(const SipString& number);
  // "isub", "ext" and "phone-context" go to their fields and need a value; "isub" and "ext" exclude each other.
  VESK_EXCEPTION_CODES setParameter(const SipString& name, const SipString& value);
  // A local number keeps its phone context.
  VESK_EXCEPTION_CODES removeParameter(const SipString& name);
  // These three ignore an empty value and leave lastError() alone.
  VESK_EXCEPTION_CODES setISDNSubAddr(const SipString& value);
  VESK_EXCEPTION_CODES setExtension(const SipString& value);
  VESK_EXCEPTION_CODES setContext(const SipString& value);

  RZ_SIP_TELURI_TYPE numberType() const { return m_numberType; }
  const SipString& getDisplayName() const { return m_displayName; }
  // As written, with "+" and visual separators.
  const SipString& getPhoneNumber() const { return m_number; }
  const SipString& getISDNSubAddr() const { return m_isub; }
  const SipString& getExtension() const { return m_extension; }
  const SipString& getContext() const { return m_context; }
  // Null when absent.
  const SipString* getParameter(const SipString& name) const;
  // "isub" or "ext", "phone-context", then the others newest first, in a null-terminated array; null for no names.
  const SipString** getParameterNames();

  // The number and its parameters, without "tel:".
  VESK_EXCEPTION_CODES getURIString(SipString& out) const;
  // Counts "tel:" as well.
  unsigned int getURIStringLength() const;
  const SipString& toString();
  unsigned int getStringLength() const;

  // Makes this number the user of `target`, whose scheme, host and port stay, with "user=phone" as its only
  // parameter (RFC 3261, 19.1.6).
  VESK_EXCEPTION_CODES toSipAddress(SipAddress& target) const;

  VESK_EXCEPTION_CODES lastError() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  struct NamedField;
  static const NamedField kNamedFields[3];
  static const NamedField* namedField(const SipString& name);

  VESK_EXCEPTION_CODES setField(SipString& field, const SipString& text, vesk::grammar::Rule rule,
                                const char* operation);
  bool needsBrackets() const;
  void dropCaches();

  SipString m_displayName;
  SipString m_number;
  SipString m_isub;
  SipString m_extension;
  SipString m_context;
  TelAddrParamList m_parameters;
  bool m_bracketed = false;
  RZ_SIP_TELURI_TYPE m_numberType = kTelUriUnset;
  SipString m_text;                       // empty when stale
  std::vector<SipString> m_fieldNames;    // the names in m_names that no parameter node holds
  std::vector<const SipString*> m_names;  // empty when stale
  VESK_EXCEPTION_CODES m_lastError = kErrGeneral;
};

// Replaces `out` by the rest of the stream as the user part of a SIP URI: letters in lower case, and every byte that
// a user part cannot hold escaped.
VESK_EXCEPTION_CODES convertTelToSipUserInfoSyntax(SipStrStream& stream, SipString& out);
