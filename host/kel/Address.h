#pragma once

#include <cstdint>
#include <string>

#include "platform/KelNet.h"

namespace vesk::host {

// An IP address and a port.
using Address = KelnetNetAddr;

// `ip` is a literal without brackets.
inline Address makeAddress(const std::string& ip, uint16_t port) { return {rzKelInetPton(ip.c_str()), port}; }

// "192.0.2.1" or "2001:db8::1".
KEL_API std::string toString(const KelNetAddr& ip);

// "192.0.2.1:5060" or "[2001:db8::1]:5060".
KEL_API std::string toString(const Address& address);

struct AddressOrder {
  KEL_API bool operator()(const Address& a, const Address& b) const;
};

}  // namespace vesk::host
