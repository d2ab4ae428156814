// The host's reading of address literals, which must agree with the system's inet_pton.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/kel/Address.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "platform/KelIdentity.h"

namespace vesk::host {
namespace {

// What inet_pton makes of the text: an IPv4 address if it is one, else an IPv6 address, else nothing.
KelNetAddr systemReading(const char* text) {
  KelNetAddr address{kKelIpV4};
  if (inet_pton(AF_INET, text, address.bytes) == 1) return address;
  address = {kKelIpV6};
  if (inet_pton(AF_INET6, text, address.bytes) == 1) return address;
  return {};
}

TEST(Address, LiteralsAreReadAsTheSystemReadsThem) {
  // Well formed, then each way in which a dotted quad may go wrong, then IPv6 and what is neither.
  const char* const kTexts[] = {
      "127.0.0.1",
      "0.0.0.0",
      "255.255.255.255",
      "192.0.2.10",
      "10.0.100.9",
      "256.0.0.1",
      "1.2.3.256",
      "1.2.3.1000",
      "01.2.3.4",
      "1.2.3.04",
      "1.2.3.00",
      "00.0.0.0",
      "1.2.3",
      "1.2.3.4.5",
      "1.2.3.4.",
      ".1.2.3.4",
      "1..2.3",
      "1.2.3.",
      "",
      ".",
      "1",
      "1.2.3.4 ",
      " 1.2.3.4",
      "1.2.3.4a",
      "0x1.2.3.4",
      "1.2.3.-4",
      "+1.2.3.4",
      "9999999999.1.1.1",
      "::1",
      "2001:db8::1",
      "::ffff:1.2.3.4",
      "2001:DB8:0:0:0:0:0:1",
      "1:2:3:4:5:6:7:8:9",
      "[::1]",
      "example.com",
      "localhost",
  };
  for (const char* text : kTexts) {
    const KelNetAddr expected = systemReading(text);
    const KelNetAddr read = rzKelInetPton(text);
    EXPECT_EQ(read.type, expected.type) << '"' << text << '"';
    EXPECT_EQ(std::memcmp(read.bytes, expected.bytes, sizeof read.bytes), 0) << '"' << text << '"';
  }
  EXPECT_EQ(rzKelInetPton(nullptr).type, kKelIpUnknown);
}

// The device's address as the library asks for it, through each change of its text and with two tasks taking turns on
// one thread: what it reports is always the current task's address as it reads now.
TEST(Address, TheDeviceAddressIsReadAsItIsWhenAsked) {
  VirtualWorld world;
  Task first(world);
  Task second(world);
  second.device().address = "2001:db8::7";
  const auto asked = [](Task& task) {
    const Task::Scope scope(task);
    char text[kKelAddressTextSize] = {};
    const uint32_t type = rzKelGetLocalHost(text, nullptr);
    EXPECT_EQ(GetIPTypeFromPDPID(0), type);
    return std::pair(type, std::string(text));
  };
  using Answer = std::pair<uint32_t, std::string>;
  for (const char* address : {"192.0.2.10", "192.0.2.10", "2001:db8::1", "192.0.2.11", "no address", "", "10.0.0.1"}) {
    first.device().address = address;
    const KelNetAddr expected = systemReading(address);
    EXPECT_EQ(asked(first).first, expected.type) << '"' << address << '"';
    if (expected.type != kKelIpUnknown) EXPECT_EQ(rzKelInetPton(asked(first).second.c_str()), expected);
    EXPECT_EQ(asked(second), Answer(kKelIpV6, "2001:db8::7"));
  }
  second.device().address = "192.0.2.99";
  EXPECT_EQ(asked(second), Answer(kKelIpV4, "192.0.2.99"));
  EXPECT_EQ(asked(first), Answer(kKelIpV4, "10.0.0.1"));
}

}  // namespace
}  // namespace vesk::host
