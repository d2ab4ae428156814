// The packet that keeps a call's NAT binding open.

#include <array>
#include <cstring>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "sip/inc/connection/DispatcherRecords.h"
#include "sip/inc/connection/SipConnection.h"

namespace {

constexpr std::uint16_t kLocalPort = 23460;
constexpr std::uint16_t kBufferSize = 100;
constexpr int kIpcPort = 11;
// The payload has a fixed size with the record at its front, so the record must not grow beyond
// this.
constexpr size_t kPayloadSize = 1596;
constexpr std::uint32_t kFirstParameter = 1;
constexpr vesk::LoopbackLink::Route kRoute{vesk::kDispatcherTask, vesk::kDispatcherSource, vesk::kDispatcherProtocol,
                                           static_cast<std::int8_t>(vesk::ToDispatcher::kKeepAlive)};

// The connection fills in the record, which is then copied byte for byte into the payload; the
// rest stays zero. The receiver must therefore use the same record layout.
bool postKeepAlive(vesk::LoopbackLink& link, const SipConnection& connection) {
  rzVeskSSIPCForKeepAlive record{};
  connection.getTransactionInfo(record);
  std::array<std::uint8_t, kPayloadSize> payload{};
  std::memcpy(payload.data(), &record, sizeof record);
  return link.post(kRoute, payload, kFirstParameter);
}

// Gives up the port before closing the link that holds it. A failed deregistration is logged and
// the close is still tried, so the link is not left open on that account.
void closeLink(vesk::LoopbackLink& link) {
  if (link.deregisterPort()) {
    IMS_TRACE("CommonComponentsBase::SendDummyPacketFromApp | rzKelDeRegNetIPCPort success");
  } else {
    IMS_ERROR("CommonComponentsBase::SendDummyPacketFromApp | rzKelDeRegNetIPCPort returned RZ_FALSE");
  }

  IMS_TRACE("CommonComponentsBase::SendDummyPacketFromApp |  rzKelNetClose IPC profile: %x", link.profile());
  if (link.close()) {
    IMS_TRACE("CommonComponentsBase::SendDummyPacketFromApp |  rzKelNetClose success");
  } else {
    IMS_ERROR("CommonComponentsBase::SendDummyPacketFromApp | There was a error in NetClose");
  }
}

}  // namespace

// On success the link stays open and the caller has to close it, as SendDummyPacketFromApp does
// with closeLink. Without a processor the link is opened with a pdpId of 0.
unsigned int CommonComponentsBase::InitAndOpenDispSSRHConnProfile() {
  IMS_TRACE("CommonComponentsBase::InitAndOpenDispSSRHConnProfile | Enter");
  // The configuration is tested for presence; no value is read from it here.
  if (!MirelConfig_SO::Instance()) {
    IMS_SERIOUS("CommonComponentsBase::InitAndOpenDispSSRHConnProfile | Critical member NULL");
    return 0;
  }

  // Nothing comes back on this link, so it has neither a handler nor a receive callback.
  const vesk::LoopbackLink::Settings settings{.remotePort = vesk::kDispatcherLoopbackPort,
                                              .localPort = kLocalPort,
                                              .bufferSize = kBufferSize,
                                              .keepOpen = true,
                                              .pdpId = sipProcessor() ? sipProcessor()->pdpId() : 0};
  if (!m_DispConnProfile.open(settings, kIpcPort, nullptr, nullptr)) {
    IMS_ERROR("CommonComponentsBase::InitAndOpenDispSSRHConnProfile | rzKelNetOpen failed");
    return 0;
  }
  IMS_TRACE("CommonComponentsBase::InitAndOpenDispSSRHConnProfile | Profile opened");
  return 1;
}

// Opens the link, posts one record and closes the link again within the call. The result is 1 if
// the post succeeded; trouble while closing is logged and does not change it.
unsigned int CommonComponentsBase::SendDummyPacketFromApp() {
  if (!wrapped()) {
    IMS_ERROR("CommonComponentsBase::SendDummyPacketFromApp | m_pSipCommonComponentsBase NULL");
    return 0;
  }
  if (!InitAndOpenDispSSRHConnProfile()) {
    IMS_SERIOUS("CommonComponentsBase::SendDummyPacketFromApp | ConnProfile open failed");
    return 0;
  }

  const SipConnection* connection = wrapped()->getConnection();
  // No early return here: the link is already open, so a missing connection must still pass
  // through closeLink.
  if (!connection) IMS_ERROR("CommonComponentsBase::SendDummyPacketFromApp | Client Connection NULL");
  // The short circuit keeps the null connection from being dereferenced.
  const bool isSent = connection && postKeepAlive(m_DispConnProfile, *connection);
  closeLink(m_DispConnProfile);
  return isSent;
}
