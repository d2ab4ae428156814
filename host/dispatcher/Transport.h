#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/kel/World.h"

namespace vesk::host {

enum class Protocol { kUdp, kTcp };

// The way that a message takes.
struct Path {
  Protocol protocol = Protocol::kUdp;
  Address remote;
  uint16_t localPort = 0;   // 0: the listening socket
  uint64_t connection = 0;  // the TCP connection to use if it is still open
};

// SIP's transport layer on one IP address (RFC 3261, 18): UDP sockets, and TCP connections that are opened on demand,
// reused and framed.
class KEL_API Transport {
 public:
  // Gets one message at a time, without keep-alives. A SigComp message is unmarked but still compressed.
  using Receiver = std::function<void(const Path& from, std::string_view message)>;

  // Tells whether the bytes went out: over UDP before send() returns; over TCP at once, or when the connection has
  // been made or has failed.
  using Outcome = std::function<void(bool sent)>;

  Transport(Wire& wire, const KelNetAddr& ip, Receiver receiver);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Listens on UDP and TCP; false when the port is taken.
  bool listen(uint16_t port);
  bool listensOn(uint16_t port) const;
  bool isListening() const;

  // Closes the sockets of every port for which `unwanted` holds.
  void closePorts(const std::function<bool(uint16_t)>& unwanted);

  // `key` names the bytes for withdraw(). Gives the TCP connection that carries them, 0 over UDP.
  uint64_t send(const Path& path, std::string_view bytes, uint32_t key = 0, Outcome outcome = {});

  // Forgets bytes that still wait for their connection.
  void withdraw(uint32_t key);

  // Whether the TCP connection of that id is still there.
  bool isOpen(uint64_t connection) const { return m_connections.count(connection) != 0; }

  // Closes the TCP connections, without a word about what waits for them.
  void closeConnections();

  // What keeps a connection from being closed, weakest first.
  enum class Claim { kNone, kAwaitedAnswer, kDialog };

  // What may be held open, whoever opened it: a peer, or the phone to answer a peer or to send its own requests. A
  // connection is closed once it has carried no message for `idle` while it has no claim. At most `most` are open:
  // another one takes the place of one that never carried a whole message, else of one without a claim, else of one
  // whose request awaits its answer, and of one that carries a dialog last; the quietest of them goes first.
  struct ConnectionLimits {
    Millis idle;
    size_t most;
    std::function<Claim(uint64_t connection)> claimOf;
  };
  void limitConnections(World& world, ConnectionLimits limits);
  size_t inboundConnections() const { return m_inbound; }
  size_t connections() const { return m_connections.size(); }

 private:
  struct Port {
    std::unique_ptr<DatagramSocket> udp;
    std::unique_ptr<Listener> tcp;  // none on a port that is only sent from
  };
  struct Connection;

  DatagramSocket* bindUdp(uint16_t port);
  DatagramSocket* socketFor(uint16_t localPort);
  Connection& connectionFor(const Path& path);
  Connection& adopt(std::unique_ptr<Stream> stream, uint16_t localPort, bool connected);
  void onConnected(Connection& connection);
  void onData(uint64_t id, std::string_view bytes);
  void drop(uint64_t id);
  void accept(std::unique_ptr<Stream> stream, uint16_t port);
  bool isFull() const;
  bool makeRoom();
  void armIdleSweep();
  void closeIdle();
  Claim claimOf(uint64_t id) const { return m_limits.claimOf ? m_limits.claimOf(id) : Claim::kNone; }
  int evictionRank(const Connection& connection) const;

  Wire& m_wire;
  KelNetAddr m_ip;
  Receiver m_receiver;
  std::map<uint16_t, Port> m_ports;
  std::map<uint64_t, std::shared_ptr<Connection>> m_connections;
  std::map<Address, uint64_t, AddressOrder> m_connectionTo;
  uint64_t m_lastConnection = 0;

  World* m_world = nullptr;  // null while connections are not limited
  ConnectionLimits m_limits{};
  size_t m_inbound = 0;
  Alarm m_idleSweep;
  bool m_isSweepArmed = false;
};

}  // namespace vesk::host
