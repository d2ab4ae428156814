#pragma once

// The network as the host sees it: real sockets, or the in-memory network.
//
// Every callback comes from the world's loop, never from inside the call that caused it. Destroying a socket, stream,
// listener or query ends its callbacks, and may be done from within one of them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/kel/Address.h"

namespace vesk::host {

class KEL_API DatagramSocket {
 public:
  using Receiver = std::function<void(const Address& from, std::string_view datagram)>;

  virtual ~DatagramSocket() = default;
  virtual Address local() const = 0;
  virtual void send(const Address& to, std::string_view datagram) = 0;
};

// A TCP connection. Destroying it closes it, after what was sent has gone out.
class KEL_API Stream {
 public:
  struct Events {
    std::function<void()> onConnected;  // not for an accepted stream, which is connected already
    std::function<void(std::string_view bytes)> onData;
    std::function<void()> onClosed;  // by the peer, or because the connection failed
  };

  virtual ~Stream() = default;

  // Called once, before control returns to the loop.
  virtual void start(Events events) = 0;
  virtual Address local() const = 0;
  virtual Address remote() const = 0;

  // Only while connected.
  virtual void send(std::string_view bytes) = 0;
};

class KEL_API Listener {
 public:
  using Acceptor = std::function<void(std::unique_ptr<Stream>)>;

  virtual ~Listener() = default;
  virtual Address local() const = 0;
};

class KEL_API NameQuery {
 public:
  using Answer = std::function<void(const std::vector<KelNetAddr>&)>;

  virtual ~NameQuery() = default;
};

class KEL_API Wire {
 public:
  virtual ~Wire() = default;

  // A local port of 0 takes a free one. Null when the address cannot be bound.
  virtual std::unique_ptr<DatagramSocket> bind(const Address& local, DatagramSocket::Receiver receiver) = 0;
  virtual std::unique_ptr<Listener> listen(const Address& local, Listener::Acceptor acceptor) = 0;

  // Never null: a failure is reported through onClosed. A `local` without an IP address leaves the choice to the wire.
  virtual std::unique_ptr<Stream> connect(const Address& local, const Address& remote) = 0;

  virtual std::unique_ptr<NameQuery> resolve(const std::string& name, NameQuery::Answer answer) = 0;
};

}  // namespace vesk::host
