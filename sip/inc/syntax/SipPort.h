#pragma once

#include <optional>
#include <string_view>

#include "base/Export.h"
#include "sip/inc/syntax/SipStrStream.h"

// The port of a URI; 0 means that it has none.
class VESK_API SipPort {
 public:
  SipPort() = default;
  explicit SipPort(unsigned short port) : m_port(port) {}
  SipPort(const SipPort&) = default;
  SipPort& operator=(const SipPort&) = default;
  virtual ~SipPort() = default;

  // Reads one to five digits with a value of at most 65535; kErrInvalidArgument leaves the port as it was.
  VESK_EXCEPTION_CODES set(SipStrStream& stream);
  // The number that set takes from these digits, if it takes one.
  static std::optional<unsigned short> read(std::string_view digits);
  unsigned short number() const { return m_port; }

  unsigned int getStringLength() const;
  VESK_EXCEPTION_CODES appendToString(SipString& out) const;

 private:
  unsigned short m_port = 0;
};
