#pragma once

#include <cstddef>
#include <string_view>

#include "sip/inc/syntax/SipParamList.h"
#include "sip/inc/syntax/SipPort.h"

// The parameters of a SIP URI: no white space anywhere, and no value for "tag" or "branch".
class VESK_API SipAddrParamList : public SipParamList {
 protected:
  unsigned int matchSep(const SipStrStream& stream, unsigned int offset, int first) const override;
  unsigned int matchName(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchEqual(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchValue(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int matchTagParamValue(const SipStrStream& stream, unsigned int offset) const override;
  unsigned int MatchQuotedTagValue(const SipStrStream& stream, unsigned int offset) const override;
  const char* getSep(int first) const override;
};

// A URI of the SIP form (whatever its scheme), bare or as a name-addr, or the wildcard "*". URI headers are accepted
// and dropped, and text after a closing ">" is ignored.
//
// The constructors and every change leave their outcome in lastError(): kErrInvalidArgument for a text that breaks
// the grammar and for any change of the wildcard. An address that failed to parse keeps the fields read before the
// failure. Whatever a getter returns belongs to the address and is valid until its next change.
class VESK_API SipAddress {
 public:
  VESK_TRACKED(kSip);

  static constexpr unsigned short kSipPort = 5060;
  static constexpr unsigned short kSipsPort = 5061;

  explicit SipAddress(const SipString& text);
  // The display name may be empty; the URI is bare or in angle brackets.
  SipAddress(const SipString& displayName, const SipString& uri);
  // Reads a name-addr and leaves the stream after its ">".
  explicit SipAddress(SipStrStream& stream);
  virtual ~SipAddress() = default;

  // [display-name] "<" addr-spec ">"
  static VESK_EXCEPTION_CODES parseNameAddr(SipStrStream& stream, SipString* displayName, SipString* scheme,
                                            SipString* user, SipString* host, SipPort* port,
                                            SipAddrParamList* parameters);
  // "<" addr-spec ">"
  static VESK_EXCEPTION_CODES parseURI(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                       SipPort* port, SipAddrParamList* parameters);
  // scheme ":" [userinfo "@"] host [":" port] parameters [headers]
  static VESK_EXCEPTION_CODES parseAddrSpec(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                            SipPort* port, SipAddrParamList* parameters);
  // A URI in angle brackets, or a bare one that ends the stream.
  static VESK_EXCEPTION_CODES parseAnyURI(SipStrStream& stream, SipString* scheme, SipString* user, SipString* host,
                                          SipPort* port, SipAddrParamList* parameters);
  // The length of the "<" addr-spec ">" with which the text begins, or 0; builds nothing.
  static std::size_t bracketedLength(std::string_view text);

  // An empty text removes the display name or the user; scheme and host cannot be removed.
  VESK_EXCEPTION_CODES setDisplayName(const SipString& displayName);
  VESK_EXCEPTION_CODES setScheme(const SipString& scheme);
  VESK_EXCEPTION_CODES setUser(const SipString& user);
  VESK_EXCEPTION_CODES setHost(const SipString& host);
  // 0 removes the port.
  VESK_EXCEPTION_CODES setPort(unsigned short port);
  // Replaces scheme, user, host and port. The address keeps its own parameters, not those of the text.
  VESK_EXCEPTION_CODES setURI(const SipString& uri);
  VESK_EXCEPTION_CODES setParameter(const SipString& name, const SipString& value);
  VESK_EXCEPTION_CODES removeParameter(const SipString& name);
  void clearParamList();

  bool isWildcard() const { return m_wildcard; }
  // As written, with its quotes.
  const SipString& getDisplayName() const { return m_displayName; }
  const SipString& getScheme() const { return m_scheme; }
  // With the password, if there is one.
  const SipString& getUser() const { return m_user; }
  // An IPv6 reference keeps its brackets.
  const SipString& getHost() const { return m_host; }
  // The port written, else the default of the scheme; 0 for the wildcard.
  unsigned short getPort() const;
  bool hasPort() const { return m_port.number() != 0; }
  const SipString* getParameter(const SipString& name) const { return m_parameters.getParameter(name); }
  // A null-terminated array, newest first, or null when there are no parameters.
  const SipString** getParameterNames() { return m_parameters.getParameterNames(&m_lastError); }

  // Scheme, user, host and port: neither display name nor parameters.
  const SipString& getURI();
  unsigned int getURIStringLength() const;
  // The whole address, in angle brackets when it has a display name or parameters.
  const SipString& toString();
  unsigned int getStringLength() const;

  VESK_EXCEPTION_CODES lastError() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  struct FieldRule;
  VESK_EXCEPTION_CODES parse(std::string_view text);
  VESK_EXCEPTION_CODES setField(SipString& field, const SipString& text, const FieldRule& rule);
  bool refusesChange(const char* operation);
  void dropTexts();

  bool m_wildcard = false;
  SipString m_displayName;
  SipString m_scheme;
  SipString m_user;
  SipString m_host;
  SipPort m_port;
  SipAddrParamList m_parameters;
  SipString m_text;     // empty when stale
  SipString m_uriText;  // empty when stale
  VESK_EXCEPTION_CODES m_lastError = kErrGeneral;
};
