#pragma once

// Pieces that several of a connection's header builders need.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/inc/mirelConfig/MirelTypes.h"

class MirelConfig;

namespace vesk {

// A number that a peer cannot predict, for a branch or a Call-ID.
std::uint32_t unpredictableNumber();

// "host:port", with an IPv6 host in brackets.
std::string hostPort(std::string_view host, bool isIpV6, unsigned short port);

// The device's address as it is seen from beyond the NAT.
std::string publicAddress(MirelConfig& config, RZ_SIP_MIREL_ID id);

// The tel URI as a SIP name-addr in `domain` (RFC 3261, 19.1.6); just the domain's URI when it cannot be converted.
std::string telToSip(std::string_view telUri, std::string_view domain);

}  // namespace vesk
