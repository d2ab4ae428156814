#include "host/kel/Address.h"

#include <arpa/inet.h>

#include <cstring>

namespace vesk::host {

std::string toString(const KelNetAddr& ip) {
  char text[kKelAddressTextSize];
  rzKelInetNtop(ip, text, sizeof text);
  return text;
}

std::string toString(const Address& address) {
  const std::string ip = toString(address.address);
  return (address.address.type == kKelIpV6 ? "[" + ip + "]" : ip) + ":" + std::to_string(address.port);
}

bool AddressOrder::operator()(const Address& a, const Address& b) const {
  if (a.port != b.port) return a.port < b.port;
  return std::memcmp(&a.address, &b.address, sizeof a.address) < 0;
}

}  // namespace vesk::host

KelNetAddr rzKelInetPton(const char* text) {
  if (!text) return {};
  if (KelNetAddr v4{kKelIpV4}; inet_pton(AF_INET, text, v4.bytes) == 1) return v4;
  if (KelNetAddr v6{kKelIpV6}; inet_pton(AF_INET6, text, v6.bytes) == 1) return v6;
  return {};
}

void rzKelInetNtop(const KelNetAddr& address, char* buffer, size_t size) {
  if (size == 0) return;
  const int family = address.type == kKelIpV4 ? AF_INET : address.type == kKelIpV6 ? AF_INET6 : AF_UNSPEC;
  if (!inet_ntop(family, address.bytes, buffer, static_cast<socklen_t>(size))) buffer[0] = '\0';
}
