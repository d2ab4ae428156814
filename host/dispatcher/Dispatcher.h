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

  // A connection is closed after this much silence, unless a request on it still waits for its answer, it carries a
  // call, or the phone keeps it alive as its flow to the network (RFC 5626, 4.4): longer than a transaction of either
  // side waits for a message (64 x T1).
  static constexpr Millis kIdleConnection = std::chrono::minutes(1);
  // Each one costs a descriptor and its buffers; this leaves the most common limit of descriptors room for the rest.
  // A lower limit of the process lowers the bound, but not below kFewestConnections. It counts the connections that
  // peers open and those that the phone opens, to answer them or for its own requests.
  static constexpr size_t kMostConnections = 500;
  // Descriptors that connections leave to the rest of the process: sockets, files, the loop.
  static constexpr size_t kDescriptorsKept = 64;
  // However few descriptors the process may open, the phone still takes this many connections.
  static constexpr size_t kFewestConnections = 16;

  // For traces and tests. An observer does not call the library.
  struct Observers {
    // Every SIP text, uncompressed and with its credentials.
    std::function<void(Direction, const Path&, std::string_view text)> onMessage;
    // Everything that the library posts.
    std::function<void(const PostedMessage&)> onRecord;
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
  // TCP connections, whoever opened them.
  size_t connections() const;

 private:
  class Core;

  std::shared_ptr<Core> m_core;
};

}  // namespace vesk::host
