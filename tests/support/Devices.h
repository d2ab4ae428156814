#pragma once

#include <cstdint>
#include <string>

#include "host/kel/Device.h"

namespace vesk::test {

inline constexpr const char* kAliceIp = "192.0.2.1";
inline constexpr const char* kBobIp = "192.0.2.2";
inline constexpr uint16_t kSipPort = 5060;

// A registered phone "sip:USER@ims.example.com" at IP:5060, whose outbound proxy is PROXY:5060.
host::Device phoneAt(const std::string& ip, const std::string& user, const std::string& proxy);

}  // namespace vesk::test
