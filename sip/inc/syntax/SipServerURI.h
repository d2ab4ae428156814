#pragma once

#include <cstdint>

#include "sip/inc/syntax/SipAddress.h"

// The parameters of a listening URI. A value may be a quoted MIME type, with "%22" for its quotes or with further
// quotes inside.
class VESK_API SipServerURIParamList final : public SipAddrParamList {
 private:
  unsigned int matchValue(const SipStrStream& stream, unsigned int offset) const override;
};

// The URI on which an application listens: a scheme, then a port, "*" (shared mode) or nothing, then parameters, as
// in `sip:5060;transport=tcp` or `sip:*;type="application/x-game"`. What a getter returns belongs to the object.
class VESK_API SipServerURI {
 public:
  VESK_TRACKED(kSip);

  enum Mode : std::uint32_t { kInvalid = 0, kShared = 1, kWithPort = 2, kWithoutPort = 3 };

  // The outcome goes to `*error` unless that is null. After a failure the mode is kInvalid, and the fields read
  // before it remain.
  SipServerURI(const SipString& text, VESK_EXCEPTION_CODES* error);
  virtual ~SipServerURI() = default;

  // Takes the application id out of the quoted value of a "type" parameter.
  VESK_EXCEPTION_CODES parseAppId(const SipString& value);
  // Checks the value of a "transport" parameter and stores nothing.
  static VESK_EXCEPTION_CODES parseTransport(const SipString& value);

  Mode mode() const { return m_mode; }
  const SipString& getScheme() const { return m_scheme; }
  // 0 when the text has none.
  unsigned short getPort() const { return m_port.number(); }
  const SipString& getAppId() const { return m_AppId; }
  const SipString* getParameter(const SipString& name) const { return m_parameters.getParameter(name); }
  // A null-terminated array, newest first, or null when there are no parameters.
  const SipString** getParameterNames() { return m_parameters.getParameterNames(&m_lastError); }
  // The outcome of getParameterNames only: the constructor reports through its argument.
  VESK_EXCEPTION_CODES lastError() const { return m_lastError; }

 private:
  VESK_EXCEPTION_CODES parse(std::string_view text);
  VESK_EXCEPTION_CODES checkParameters();

  Mode m_mode = kInvalid;
  SipString m_scheme;
  SipPort m_port;
  SipServerURIParamList m_parameters;
  SipString m_AppId;
  VESK_EXCEPTION_CODES m_lastError = kErrGeneral;
};
