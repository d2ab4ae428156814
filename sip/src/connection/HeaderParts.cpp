#include "sip/inc/connection/HeaderParts.h"

#include <charconv>
#include <iterator>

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

// "65535".
constexpr std::size_t kMaxPortDigits = 5;

}  // namespace

std::uint32_t unpredictableNumber() {
  VeskSipLib* library = VeskSipLib_SO::Instance();
  return library ? library->ids().unpredictable() : RandomPool().next();
}

void appendHostPort(std::pmr::string& text, std::string_view host, bool isIpV6, unsigned short port) {
  char digits[kMaxPortDigits];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), port).ptr;
  if (isIpV6) text += '[';
  text.append(host).append(isIpV6 ? std::string_view("]:") : std::string_view(":")).append(digits, end);
}

std::string ownHostPort(const SipConnectionNotifier& notifier, MirelConfig& config, std::string_view localAddress,
                        bool isIpV6) {
  ValueBuffer text;
  appendOwnHostPort(text.text(), notifier, config, localAddress, isIpV6);
  return std::string(text.text());
}

void appendOwnHostPort(std::pmr::string& text, const SipConnectionNotifier& notifier, MirelConfig& config,
                       std::string_view localAddress, bool isIpV6) {
  const RZ_SIP_MIREL_ID id = notifier.GetMirelConfigId();
  const unsigned short port = notifier.GetUEServerPort() != 0 ? notifier.GetUEServerPort() : config.localSipPort();
  if (!config.IsUEBehindNAT(id)) {
    appendHostPort(text, localAddress, isIpV6, port);
    return;
  }
  char address[kKelAddressTextSize] = {};
  char* written = address;
  unsigned short publicPort = 0;
  config.GetPublicIPAddressAndPort(&written, &publicPort, id);
  appendHostPort(text, address, isIpV6, port);
}

std::string telToSip(std::string_view telUri, std::string_view domain) {
  SipAddress address(std::string("sip:").append(domain));
  if (TelAddress(telUri).toSipAddress(address) != kErrNone) {
    SIP_ERROR("SipConnection::rzSipConvertTelToSip | pTelAddress->toSipAddress(pSipAddress failed");
  }
  return std::string(address.toString().view());
}

}  // namespace vesk
