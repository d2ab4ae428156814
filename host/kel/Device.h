#pragma once

// The description of one phone. The defaults work as they stand.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/kel/Configuration.h"

namespace vesk::host {

// What the SIM and the modem know. An empty text means that the device has none.
struct Identity {
  std::string publicUserId = "sip:alice@ims.example.com";
  std::string privateUserId = "alice@ims.example.com";
  std::string homeDomain = "ims.example.com";
  std::string imei = "490154203237518";
  std::string msisdn = "+15550100";

  // -1 none, 0 an IMSI, 1 a MIN, 2 an IRM.
  int imsiType = 0;
  std::string imsi = "001010123456789";
  std::string mcc = "001";
  std::string mnc = "001";
  std::string min;
  std::string irm;
};

struct Device {
  // The IPv4 or IPv6 address of the data connection.
  std::string address = "127.0.0.1";

  // Where the dispatcher listens for an application that names no port.
  uint16_t sipPort = 5060;

  // As a data connection without a DNS server does.
  bool refusesNameQueries = false;

  Identity identity;
  Configuration config;
  int utcOffsetMinutes = 0;
  size_t timerCapacity = 1'000'000;
};

}  // namespace vesk::host
