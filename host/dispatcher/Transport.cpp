/*
 * Moves SIP messages over UDP sockets, one per local port, and over TCP connections that either
 * side opens. A message for TCP finds or opens its connection and waits there until that is
 * connected; received bytes pass through the connection's framer, which hands whole messages to
 * the receiver. Connections are kept by id, with a second map from the remote address to the
 * latest id, and adopt() and drop() keep the two in step. Once limitConnections() has been called,
 * a full table drops its weakest connection and a timer closes silent ones.
 */
#include "host/dispatcher/Transport.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "sip/inc/framing/ReAssembler.h"

namespace vesk::host {
namespace {

constexpr uint16_t kFirstFramerSize = 2048;
// Keeps each piece within the 16-bit length that the framer takes.
constexpr size_t kLargestFragment = 16384;
// A silent connection is closed between one and one and a half idle times after its last message.
constexpr int kSweepsPerIdleTime = 2;

}  // namespace

struct Transport::Connection {
  struct Waiting {
    std::string bytes;
    uint32_t key;
    Outcome outcome;
  };

  Path path;
  std::unique_ptr<Stream> stream;
  bool connected = false;
  bool isInbound = false;
  bool hasCarriedMessage = false;
  Millis lastMessage{};
  std::vector<Waiting> waiting;
  ReAssembler framer{kFirstFramerSize};
};

Transport::Transport(Wire& wire, const KelNetAddr& ip, Receiver receiver)
    : m_wire(wire), m_ip(ip), m_receiver(std::move(receiver)) {}

Transport::~Transport() = default;

bool Transport::listen(uint16_t port) {
  if (listensOn(port)) return true;
  auto listener = m_wire.listen({m_ip, port}, [this, port](auto stream) { accept(std::move(stream), port); });
  // The TCP listener is stored only when UDP is bound too. If that fails, the listener goes with
  // this scope and the port does not count as listening.
  if (!listener || !bindUdp(port)) return false;
  m_ports[port].tcp = std::move(listener);
  return true;
}

bool Transport::listensOn(uint16_t port) const {
  const auto open = m_ports.find(port);
  return open != m_ports.end() && open->second.tcp;
}

bool Transport::isListening() const {
  return std::any_of(m_ports.begin(), m_ports.end(), [](const auto& port) { return port.second.tcp != nullptr; });
}

void Transport::closePorts(const std::function<bool(uint16_t)>& unwanted) {
  std::erase_if(m_ports, [&](const auto& port) { return unwanted(port.first); });
}

uint64_t Transport::send(const Path& path, std::string_view bytes, uint32_t key, Outcome outcome) {
  if (!outcome) outcome = [](bool) {};
  if (path.protocol == Protocol::kUdp) {
    DatagramSocket* socket = socketFor(path.localPort);
    if (socket) socket->send(path.remote, bytes);
    // For UDP, true means only that there was a socket to send from.
    outcome(socket != nullptr);
    return 0;
  }

  Connection& connection = connectionFor(path);
  // Read before the stream and the outcome run, so that the return needs nothing from a connection
  // that they may have closed.
  const uint64_t id = connection.path.connection;
  if (m_world) connection.lastMessage = m_world->now();
  // What the phone writes is whole, so a connection that it opened ranks with those that have carried a message.
  connection.hasCarriedMessage = true;
  if (!connection.connected) {
    connection.waiting.push_back({std::string(bytes), key, std::move(outcome)});
  } else {
    connection.stream->send(bytes);
    outcome(true);
  }
  return id;
}

void Transport::withdraw(uint32_t key) {
  for (const auto& [id, connection] : m_connections) {
    // The outcome of a withdrawn message is not called. What the stream already has cannot be
    // withdrawn.
    std::erase_if(connection->waiting, [key](const auto& waiting) { return waiting.key == key; });
  }
}

void Transport::closeConnections() {
  m_connectionTo.clear();
  m_connections.clear();
  m_inbound = 0;
  m_idleSweep.cancel();
  m_isSweepArmed = false;
}

void Transport::limitConnections(World& world, ConnectionLimits limits) {
  // Until this is set there is no bound, no sweep and no time of the last message. A connection
  // opened earlier has a time of zero until its next message, and so looks long silent.
  m_world = &world;
  m_limits = std::move(limits);
}

DatagramSocket* Transport::bindUdp(uint16_t port) {
  // An entry is made only once its UDP socket is bound, so the socket is there even when nothing
  // listens on the port over TCP.
  if (const auto open = m_ports.find(port); open != m_ports.end()) return open->second.udp.get();
  auto socket = m_wire.bind({m_ip, port}, [this, port](const Address& from, std::string_view datagram) {
    const std::string_view message = trimLeft(datagram, "\r\n");
    if (!message.empty()) m_receiver({Protocol::kUdp, from, port}, message);
  });
  if (!socket) return nullptr;
  return (m_ports[port].udp = std::move(socket)).get();
}

DatagramSocket* Transport::socketFor(uint16_t localPort) {
  // Port 0 names no socket; then, or when binding fails, the first port that listens lends its
  // own.
  if (DatagramSocket* own = localPort ? bindUdp(localPort) : nullptr) return own;
  const auto listening =
      std::find_if(m_ports.begin(), m_ports.end(), [](const auto& port) { return !!port.second.tcp; });
  return listening == m_ports.end() ? nullptr : listening->second.udp.get();
}

Transport::Connection& Transport::connectionFor(const Path& path) {
  // The id comes first, so that an answer goes back on the connection that its request came by. If
  // that has closed, a known one to the same address serves.
  if (const auto named = m_connections.find(path.connection); named != m_connections.end()) return *named->second;
  if (const auto known = m_connectionTo.find(path.remote); known != m_connectionTo.end()) {
    return *m_connections.at(known->second);
  }
  // The result is not needed: with nothing to drop, the phone's own connection opens all the same,
  // whereas accept() refuses the stream.
  if (isFull()) makeRoom();
  // A port that listens cannot also be the source of a connection.
  const uint16_t source = listensOn(path.localPort) ? 0 : path.localPort;
  return adopt(m_wire.connect({m_ip, source}, path.remote), path.localPort, false);
}

Transport::Connection& Transport::adopt(std::unique_ptr<Stream> stream, uint16_t localPort, bool connected) {
  const uint64_t id = ++m_lastConnection;
  Connection& connection = *(m_connections[id] = std::make_shared<Connection>());
  connection.path = {Protocol::kTcp, stream->remote(), localPort, id};
  connection.connected = connected;
  connection.stream = std::move(stream);
  connection.stream->start({.onConnected = [this, &connection] { onConnected(connection); },
                            .onData = [this, id](std::string_view bytes) { onData(id, bytes); },
                            .onClosed = [this, id] { drop(id); }});
  // A newer connection to the same address takes over the entry; the older one is still found by
  // its id.
  m_connectionTo[connection.path.remote] = id;
  if (m_world) connection.lastMessage = m_world->now();
  armIdleSweep();
  return connection;
}

void Transport::accept(std::unique_ptr<Stream> stream, uint16_t port) {
  // Destroying the stream refuses it.
  if (isFull() && !makeRoom()) return;
  adopt(std::move(stream), port, true).isInbound = true;
  ++m_inbound;
}

bool Transport::isFull() const { return m_world && m_connections.size() >= m_limits.most; }

// Lower goes first.
int Transport::evictionRank(const Connection& connection) const {
  if (!connection.hasCarriedMessage) return 0;
  return 1 + static_cast<int>(claimOf(connection.path.connection));
}

bool Transport::makeRoom() {
  const Connection* weakest = nullptr;
  int weakestRank = 0;
  for (const auto& [id, connection] : m_connections) {
    const int rank = evictionRank(*connection);
    // The lowest rank goes, and among equals the one silent longest. A connection with a claim can
    // go too, when none ranks lower.
    if (!weakest || std::tie(rank, connection->lastMessage) < std::tie(weakestRank, weakest->lastMessage)) {
      weakest = connection.get();
      weakestRank = rank;
    }
  }
  if (weakest) drop(weakest->path.connection);
  return weakest != nullptr;
}

// The sweep runs only while a connection is open, so that an idle phone sleeps.
void Transport::armIdleSweep() {
  if (!m_world || m_connections.empty() || m_isSweepArmed) return;
  m_isSweepArmed = true;
  // With an idle time of 60 s the sweep runs every 30 s: a connection last heard 1 s after a sweep
  // is 29, 59 and then 89 s silent at the next three, and closes at the third.
  m_idleSweep.set(*m_world, m_limits.idle / kSweepsPerIdleTime, [this] {
    // Cleared first, or armIdleSweep() below would return without setting the timer again.
    m_isSweepArmed = false;
    closeIdle();
    armIdleSweep();
  });
}

void Transport::closeIdle() {
  // Collected first, since drop() takes entries out of the map being walked.
  std::vector<uint64_t> silent;
  for (const auto& [id, connection] : m_connections) {
    if (m_world->now() - connection->lastMessage >= m_limits.idle && claimOf(id) == Claim::kNone) {
      silent.push_back(id);
    }
  }
  for (const uint64_t id : silent) drop(id);
}

void Transport::onConnected(Connection& connection) {
  connection.connected = true;
  // The list is taken and all its bytes are sent before any outcome runs, so a message that an
  // outcome sends goes straight to the stream, behind those that waited, and does not disturb
  // these loops.
  const auto waiting = std::exchange(connection.waiting, {});
  for (const auto& message : waiting) connection.stream->send(message.bytes);
  for (const auto& message : waiting) message.outcome(true);
}

void Transport::onData(uint64_t id, std::string_view bytes) {
  // Held here, since the receiver may close it.
  const std::shared_ptr<Connection> connection = m_connections.at(id);
  ReAssembler& framer = connection->framer;
  while (!bytes.empty()) {
    const std::string_view fragment = bytes.substr(0, kLargestFragment);
    bytes.remove_prefix(fragment.size());
    // One fragment can complete several messages, so the framer is asked again, without new bytes,
    // until it has no whole one left.
    for (int whole = framer.processCompleteMessage(fragment.data(), static_cast<uint16_t>(fragment.size())); whole;
         whole = framer.processCompleteMessage(nullptr, 0)) {
      if (m_world) connection->lastMessage = m_world->now();
      connection->hasCarriedMessage = true;
      m_receiver(connection->path, {framer.getTcpMsgBuffer(), framer.getMessageLength()});
      framer.processExtraMessage();
    }
    if (framer.hasFailed()) return drop(id);
  }
}

void Transport::drop(uint64_t id) {
  // Taken out of the map before anything else, so that a second drop of this id finds nothing,
  // while `entry` keeps the connection alive to the end.
  const auto entry = m_connections.extract(id);
  if (!entry) return;
  const auto known = m_connectionTo.find(entry.mapped()->path.remote);
  // If 4 and then 7 were opened to one address, dropping 4 must leave the entry that names 7.
  if (known != m_connectionTo.end() && known->second == id) m_connectionTo.erase(known);
  if (entry.mapped()->isInbound) --m_inbound;
  if (m_connections.empty()) {
    m_idleSweep.cancel();
    m_isSweepArmed = false;
  }
  // Outcomes run last, when maps, count and timer already agree, since one of them may send again.
  for (const auto& message : entry.mapped()->waiting) message.outcome(false);
}

}  // namespace vesk::host
