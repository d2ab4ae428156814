#include "sip/inc/syntax/SipPort.h"

#include <string>

#include "base/Log.h"
#include "base/Text.h"

std::optional<unsigned short> SipPort::read(std::string_view digits) {
  constexpr std::size_t kMostDigits = 5;
  if (digits.empty()) return std::nullopt;
  if (digits.size() > kMostDigits) {
    SIP_ERROR("SipPort::set | too many digits (%lu)", digits.size());
    return std::nullopt;
  }
  const auto port = vesk::readDecimal<unsigned short>(digits);
  if (!port) SIP_ERROR("SipPort::set | %d is out of range", vesk::readDecimal(digits).value_or(0));
  return port;
}

VESK_EXCEPTION_CODES SipPort::set(SipStrStream& stream) {
  const std::string_view digits = vesk::leadingDigits(stream.rest());
  const auto port = read(digits);
  if (!port) return kErrInvalidArgument;
  stream.take(digits.size());
  m_port = *port;
  return kErrNone;
}

unsigned int SipPort::getStringLength() const { return std::to_string(m_port).size(); }

VESK_EXCEPTION_CODES SipPort::appendToString(SipString& out) const { return out.append(std::to_string(m_port)); }
