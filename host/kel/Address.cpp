#include "host/kel/Address.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace vesk::host {
namespace {

constexpr int kIpv4Parts = 4;
constexpr unsigned kLargestPart = 255;
constexpr int kMostDigits = 3;

// inet_pton's reading of an IPv4 address: four decimal parts of at most 255, none written with a leading zero. It is
// read here, in one pass, since every received request and every new transaction asks for one.
std::optional<KelNetAddr> readIpv4(const char* text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  KelNetAddr address{kKelIpV4};
  const char* at = text;
  for (int part = 0; part < kIpv4Parts; ++part) {
    if ((part > 0 && *at++ != '.') || !isDigit(*at)) return std::nullopt;
    unsigned value = static_cast<unsigned>(*at++ - '0');
    // Three digits at most, and none after a leading 0.
    for (int more = 1; value != 0 && more < kMostDigits && isDigit(*at); ++more) {
      value = value * 10 + static_cast<unsigned>(*at++ - '0');
    }
    if (value > kLargestPart || isDigit(*at)) return std::nullopt;
    address.bytes[part] = static_cast<uint8_t>(value);
  }
  return *at == '\0' ? std::optional(address) : std::nullopt;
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
