#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "host/dispatcher/Transport.h"
#include "host/kel/Profiles.h"

namespace vesk::host {

// Stands in for the component of the device that carries SIP: it takes the library's records, keeps each message for
// retransmission, and hands received messages to the endpoint that they are for. It listens on the device's address.
// It goes before its task does, and stops the library first, so that it sees the last records out.
class KEL_API Dispatcher {
 public:
  enum class Direction { kSent, kReceived };

  // A connection that a peer has opened is closed after this much silence, unless a request on it still waits for its
  // answer or it carries a call: longer than a transaction of either side waits for a message (64 x T1).
  static constexpr Millis kIdleConnection = std::chrono::minutes(1);
  // Each one costs a descriptor and its buffers; this leaves the most common limit of descriptors room for the rest.
  // A lower limit of the process lowers the bound.
  static constexpr size_t kMostInboundConnections = 500;
  // Descriptors that connections of peers leave to the rest of the process: sockets, files, the loop.
  static constexpr size_t kDescriptorsKept = 64;

  // For traces and tests. An observer does not call the library.
  struct Observers {
    // Every SIP text, uncompressed and with its credentials.
    std::function<void(Direction, const Path&, std::string_view text)> onMessage;
    // Everything that the library posts.
    std::function<void(const IpcMessage&)> onRecord;
    std::function<void(const Address&)> onListenFailed;
    // A message of the library could not leave over TCP: the connection was refused, or failed before it was sent.
    std::function<void(const Path&)> onTcpFailed;
  };

  explicit Dispatcher(Task& task);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  Observers& observers();

  // Sends one of the dispatcher's messages to the library, through the first endpoint.
  void tell(const IpcMessage& message);

  size_t endpointCount() const;
  size_t boundCallIds() const;
  size_t storedMessages() const;
  // Requests that came over TCP and wait for their final response.
  size_t awaitedRequests() const;
  // TCP connections that peers have opened.
  size_t inboundConnections() const;

 private:
  class Core;

  std::shared_ptr<Core> m_core;
};

}  // namespace vesk::host
