#include "sip/inc/connection/TransportChoice.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/transaction/TransactionMatch.h"

namespace vesk {

rzTransportCodes transportForRequest(const SipConnection& request, std::size_t size) {
  const std::string_view target = nextHopUri(request);
  if (const auto named = findParameter(target, "transport")) {
    if (startsWithIgnoreCase(named->value, "tcp")) return kTransportTcp;
    if (startsWithIgnoreCase(named->value, "udp")) return kTransportUdp;
    SIP_TRACE("SipConnection::rzSipsend| Invalid Transport in Request, dont sent it - %s", target);
    return kTransportUnknown;
  }

  MirelConfig& config = *request.config();
  const std::size_t threshold = config.GetTCPThreshold();
  if (threshold == 0) return kTransportUdp;
  if (size > threshold || (followsInvite(request) && request.transportType() == kTransportTcp)) return kTransportTcp;
  return config.GetKeepAliveEnableStatus() && config.IsUEBehindNAT(kMirelNormal) ? kTransportTcp : kTransportUdp;
}

rzTransportCodes transportForResponse(const SipConnection& response) {
  if (!response.hasHeader("Via")) {
    SIP_ERROR("SipConnectionNotifier::rzSipSend | Via header not found, Cannot create Transaction");
    return kTransportUnknown;
  }
  const bool isTcp = transportOfVia(response.headerValue("Via")) == kTransportTcp;
  SIP_TRACE("SipConnectionNotifier::rzSipSend | Using %s transport from Via header", isTcp ? "TCP" : "UDP");
  return isTcp ? kTransportTcp : kTransportUdp;
}

bool followsInvite(const SipConnection& request) {
  return request.hasMethod("CANCEL") || (request.hasMethod("ACK") && !isSuccess(request.rzSipGetStatusCode()));
}

}  // namespace vesk
