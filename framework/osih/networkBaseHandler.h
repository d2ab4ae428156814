#pragma once

#include "base/Export.h"

// Receives the events of a connection profile that names it as handler and names no framework port. `profile` is that
// NetConnProfile.
class VESK_API networkBaseHandler {
 public:
  virtual ~networkBaseHandler() = default;

  // The descriptor is a KelNetReceiveInfo. It and the bytes that it points at are valid during the call only.
  virtual void handleMessage(void* profile, void* receiveDescriptor, unsigned short length) = 0;
  virtual void handleCloseSocket(void* /*profile*/, int /*param*/) {}
  virtual void handleClientSocketConnected(void* /*profile*/) {}
  virtual void handleClientSocketAccepted(void* /*profile*/) {}
  virtual void handleSocketWriteReady(void* /*profile*/) {}
};
