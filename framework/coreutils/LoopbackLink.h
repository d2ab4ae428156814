#pragma once

#include <cstdint>
#include <span>

#include "base/Export.h"
#include "platform/KelIpc.h"

namespace vesk {

// The library's end of a link to another component of the device: a loopback profile that is an IPC port.
class VESK_API LoopbackLink {
 public:
  struct Settings {
    uint16_t remotePort = 0;  // the component's own, on "::1"
    uint16_t localPort = 0;
    uint16_t bufferSize = 0;
    bool keepOpen = false;
    uint32_t pdpId = 0;
    networkBaseHandler* handler = nullptr;
  };

  struct Route {
    int8_t task;
    int8_t sourcePort;
    int8_t protocol;
    int8_t messageId;
  };

  LoopbackLink() = default;
  ~LoopbackLink();
  LoopbackLink(const LoopbackLink&) = delete;
  LoopbackLink& operator=(const LoopbackLink&) = delete;

  // Opens the profile and registers it as `ipcPort`. False when the platform refuses to open it.
  bool open(const Settings& settings, int ipcPort, KelIpcCallback callback, void* userData);
  bool isOpen() const;

  // The two halves of closing, for callers that report each. The destructor does what is left.
  bool deregisterPort();
  bool close();

  // Posts a copy of `payload`; false when the platform refuses it.
  bool post(const Route& route, std::span<const uint8_t> payload, uint32_t param1 = 0);

  // Whether a received message came from the component itself.
  bool isFromPeer(const KelnetNetAddr* sender) const;

  NetConnProfile* profile() { return &m_profile; }

 private:
  NetConnProfile m_profile;
  bool m_opened = false;
  bool m_registered = false;
};

}  // namespace vesk
