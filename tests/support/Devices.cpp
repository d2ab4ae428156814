/*
 * Fills in a simulated phone's address, identities and proxy, leaving the other settings at their
 * defaults.
 */
#include "tests/support/Devices.h"

namespace vesk::test {

host::Device phoneAt(const std::string& ip, const std::string& user, const std::string& proxy) {
  host::Device device;
  device.address = ip;
  device.identity.publicUserId = "sip:" + user + "@ims.example.com";
  device.identity.privateUserId = user + "@ims.example.com";
  // Both records get the proxy, so emergency registration takes the same route.
  for (KelSharedRegConfig* record : {&device.config.normal, &device.config.emergency}) {
    record->outboundProxy = proxy;
    record->outboundProxyPort = kSipPort;
  }
  return device;
}

}  // namespace vesk::test
