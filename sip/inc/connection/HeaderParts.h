#pragma once

// Pieces that several of a connection's header builders need.

#include <cstdint>
#include <string>
#include <string_view>

class MirelConfig;
class SipConnectionNotifier;

namespace vesk {

// A number that a peer cannot predict, for a branch or a Call-ID.
std::uint32_t unpredictableNumber();

// "host:port", with an IPv6 host in brackets.
std::string hostPort(std::string_view host, bool isIpV6, unsigned short port);
void appendHostPort(std::string& text, std::string_view host, bool isIpV6, unsigned short port);

// Where peers reach the notifier, for a Via or a Contact. Behind a NAT the host is the public address, but the port is
// still the local one: the notifier's, or the configured one when that is 0.
std::string ownHostPort(const SipConnectionNotifier& notifier, MirelConfig& config, std::string_view localAddress,
                        bool isIpV6);
void appendOwnHostPort(std::string& text, const SipConnectionNotifier& notifier, MirelConfig& config,
                       std::string_view localAddress, bool isIpV6);

// The tel URI as a SIP name-addr in `domain` (RFC 3261, 19.1.6); just the domain's URI when it cannot be converted.
std::string telToSip(std::string_view telUri, std::string_view domain);

}  // namespace vesk
