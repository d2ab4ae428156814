#include "sip/inc/syntax/SipPort.h"

#include <string>

#include "base/Log.h"
#include "base/Text.h"

VESK_EXCEPTION_CODES SipPort::set(SipStrStream& stream) {
  constexpr std::size_t kMostDigits = 5;
  const std::string_view digits = vesk::leadingDigits(stream.rest());
  if (digits.empty()) return kErrInvalidArgument;
  if (digits.size() > kMostDigits) {
    SIP_ERROR("SipPort::set | too many digits (%lu)", digits.size());
    return kErrInvalidArgument;
  }
  const auto port = vesk::readDecimal<unsigned short>(stream.take(digits.size()));
  if (!port) {
    SIP_ERROR("SipPort::set | %d is out of range", vesk::readDecimal(digits).value_or(0));
    return kErrInvalidArgument;
  }
  m_port = *port;
  return kErrNone;
}

unsigned int SipPort::getStringLength() const { return std::to_string(m_port).size(); }

VESK_EXCEPTION_CODES SipPort::appendToString(SipString& out) const { return out.append(std::to_string(m_port)); }
