#include "sip/inc/connection/HeaderParts.h"

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/IdSource.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/TelAddress.h"

namespace vesk {
namespace {

std::string publicAddress(MirelConfig& config, RZ_SIP_MIREL_ID id) {
  char text[kKelAddressTextSize] = {};
  char* address = text;
  unsigned short port = 0;
  config.GetPublicIPAddressAndPort(&address, &port, id);
  return text;
}

}  // namespace

std::uint32_t unpredictableNumber() {
  VeskSipLib* library = VeskSipLib_SO::Instance();
  return library ? library->ids().unpredictable() : RandomPool().next();
}

std::string hostPort(std::string_view host, bool isIpV6, unsigned short port) {
  return std::string(isIpV6 ? "[" : "").append(host).append(isIpV6 ? "]:" : ":").append(std::to_string(port));
}

std::string ownHostPort(const SipConnectionNotifier& notifier, MirelConfig& config, std::string_view localAddress,
                        bool isIpV6) {
  const RZ_SIP_MIREL_ID id = notifier.GetMirelConfigId();
  const unsigned short port = notifier.GetUEServerPort() != 0 ? notifier.GetUEServerPort() : config.localSipPort();
  return config.IsUEBehindNAT(id) ? hostPort(publicAddress(config, id), isIpV6, port)
                                  : hostPort(localAddress, isIpV6, port);
}

std::string telToSip(std::string_view telUri, std::string_view domain) {
  SipAddress address(std::string("sip:").append(domain));
  if (TelAddress(telUri).toSipAddress(address) != kErrNone) {
    SIP_ERROR("SipConnection::rzSipConvertTelToSip | pTelAddress->toSipAddress(pSipAddress failed");
  }
  return std::string(address.toString().view());
}

}  // namespace vesk
