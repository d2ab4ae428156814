#pragma once

// Messages between the components of the device. They leave through rzKelPostMessageSrc and arrive on an IPC port.

#include <cstddef>
#include <cstdint>

#include "platform/KelNet.h"

// The header of an IPC message in its pointer form. It is packed: read and write its fields by value only.
struct __attribute__((packed)) KelIpcHeader {
  uint32_t param1;
  void* param2;
  uint16_t shortParam;
  int8_t destinationTask;
  int8_t sourcePort;
  int8_t protocol;
  int8_t messageId;
  uint16_t payloadLength;
  void* payload;
  uint32_t ownsPayload;
  uint32_t priority;
};
static_assert(sizeof(KelIpcHeader) == 36 && offsetof(KelIpcHeader, payload) == 20);

// A datagram in the inline form is the first 32 bytes of the header, followed by the payload.
inline constexpr size_t kKelIpcInlinePayloadOffset = 32;

// Receives one message. `message` is a KelIpcHeader whose payload holds payloadLength bytes; both are valid during the
// call only. `peer` is the sender's loopback address and port. The platform vouches for it: no component can send from
// another's port, so a receiver that takes orders compares `peer` with its profile's remote address and port.
// The registration manager sends from "::1" port 2289 and the handover manager from port 2295; their clients drop
// whatever comes from elsewhere.
using KelIpcCallback = void (*)(NetConnProfile* profile, KelnetNetAddr* peer, void* message, void* userData);

// Makes an open loopback profile an IPC port. Its messages go to `callback`; without one they arrive at the entry as
// kKelMsgIpc, to be read in the inline form with rzKelNetReceiveData.
KEL_API bool rzKelNetRegIPCPort(int port, KelIpcCallback callback, NetConnProfile* profile, void* userData,
                                int queueDepth);

// No message is delivered afterwards. False when the profile is no IPC port.
KEL_API bool rzKelDeRegNetIPCPort(NetConnProfile* profile);
