#include "host/kel/Address.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace vesk::host {
namespace {

constexpr int kIpv4Parts = 4;
constexpr unsigned kLargestPart = 255;

// inet_pton's reading of an IPv4 address: four decimal parts of at most 255, none written with a leading zero. It is
// read here, in one pass, since every received request and every new transaction asks for one.
std::optional<KelNetAddr> readIpv4(const char* text) {
  KelNetAddr address{kKelIpV4};
  int parts = 0;
  int digits = 0;
  unsigned value = 0;
  for (const char* at = text;; ++at) {
    if (*at >= '0' && *at <= '9') {
      if (digits > 0 && value == 0) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(*at - '0');
      if (value > kLargestPart) return std::nullopt;
      ++digits;
      continue;
    }
    if (digits == 0 || (*at != '.' && *at != '\0')) return std::nullopt;
    address.bytes[parts++] = static_cast<uint8_t>(value);
    if (*at == '\0') return parts == kIpv4Parts ? std::optional(address) : std::nullopt;
    if (parts == kIpv4Parts) return std::nullopt;
    digits = 0;
    value = 0;
  }
}

}  // namespace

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
  if (const auto v4 = vesk::host::readIpv4(text)) return *v4;
  if (KelNetAddr v6{kKelIpV6}; inet_pton(AF_INET6, text, v6.bytes) == 1) return v6;
  return {};
}

void rzKelInetNtop(const KelNetAddr& address, char* buffer, size_t size) {
  if (size == 0) return;
  const int family = address.type == kKelIpV4 ? AF_INET : address.type == kKelIpV6 ? AF_INET6 : AF_UNSPEC;
  if (!inet_ntop(family, address.bytes, buffer, static_cast<socklen_t>(size))) buffer[0] = '\0';
}
