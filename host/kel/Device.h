#pragma once

// The description of one phone. The defaults work as they stand.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/kel/Configuration.h"
#include "platform/KelAccess.h"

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

// Where the device is attached. The identifiers are written as P-Access-Network-Info carries them; an empty one is
// unknown.
struct AccessNetwork {
  KelAccessType type = kKelAccessEutranFdd;

  // 3GPP.
  std::string mcc = "001";
  std::string mnc = "01";
  std::string locationArea = "0002";
  std::string trackingArea = "0001";
  std::string cell = "0000101";

  // 3GPP2.
  std::string systemId = "1234";
  std::string networkId = "5678";
  std::string packetZone = "12";
  std::string baseStation = "FFFF";
  std::string sector = "12341234123412341234123412341234";
  std::string subnetLength = "11";

  // WLAN.
  std::string accessPoint = "00005E005301";
};

// The SIM's side of AKA. A card without keys refuses every computation.
struct SimCard {
  // K and OPc, each as 32 hexadecimal digits.
  std::string key;
  std::string opc;
  // The highest sequence number that the card has accepted. The card advances it.
  uint64_t sequenceNumber = 0;
  uint32_t answerDelayMs = 0;
};

struct Device {
  // The IPv4 or IPv6 address of the data connection.
  std::string address = "127.0.0.1";

  // Where the dispatcher listens for an application that names no port.
  uint16_t sipPort = 5060;

  // As a data connection without a DNS server does.
  bool refusesNameQueries = false;

  // A PEM file of the authorities that TLS servers are verified against; empty for the system's trust store.
  std::string trustedCertificates;

  Identity identity;
  AccessNetwork access;
  Configuration config;
  SimCard sim;
  int utcOffsetMinutes = 0;
  size_t timerCapacity = 1'000'000;
};

}  // namespace vesk::host
