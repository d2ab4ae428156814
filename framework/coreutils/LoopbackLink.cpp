#include "framework/coreutils/LoopbackLink.h"

#include <utility>

#include "framework/maf/MafIpcMessage.h"

namespace vesk {
namespace {

constexpr const char* kLoopbackAddress = "::1";
constexpr int kIpcQueueDepth = 10;

}  // namespace

LoopbackLink::~LoopbackLink() {
  deregisterPort();
  close();
}

bool LoopbackLink::open(const Settings& settings, int ipcPort, KelIpcCallback callback, void* userData) {
  deregisterPort();
  close();
  m_profile = {.remoteAddress = rzKelInetPton(kLoopbackAddress),
               .remotePort = settings.remotePort,
               .localPort = settings.localPort,
               .protocol = KelNetMode::kLoopback,
               .socketType = KelNetMode::kLoopback,
               .bufferSize = settings.bufferSize,
               .keepOpen = settings.keepOpen,
               .pdpId = settings.pdpId,
               .handler = settings.handler};
  m_opened = rzKelNetOpen(&m_profile) == kKelNetOk;
  m_registered = m_opened && rzKelNetRegIPCPort(ipcPort, callback, &m_profile, userData, kIpcQueueDepth);
  return m_opened;
}

bool LoopbackLink::isOpen() const { return m_opened && rzKelNetGetStatus(&m_profile) == kKelNetStatusOpen; }

bool LoopbackLink::deregisterPort() { return std::exchange(m_registered, false) && rzKelDeRegNetIPCPort(&m_profile); }

bool LoopbackLink::close() { return std::exchange(m_opened, false) && rzKelNetClose(&m_profile) == kKelNetOk; }

bool LoopbackLink::post(const Route& route, std::span<const uint8_t> payload, uint32_t param1) {
  if (payload.size() > UINT16_MAX) return false;
  // The message only lends the payload to the platform, which copies it.
  MafIpcMessage message(const_cast<uint8_t*>(payload.data()), static_cast<uint16_t>(payload.size()));
  message.SetAddr(route.task, route.sourcePort, route.protocol, route.messageId);
  message.SetParam1(param1);
  message.SetParam2(&m_profile);
  return message.Send() == 0;
}

bool LoopbackLink::isFromPeer(const KelnetNetAddr* sender) const {
  return sender && sender->address == m_profile.remoteAddress && sender->port == m_profile.remotePort;
}

}  // namespace vesk
