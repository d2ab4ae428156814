#include "host/kel/MemoryWire.h"

namespace vesk::host {
namespace {

constexpr uint16_t kFirstFreePort = 49152;
constexpr uint16_t kFreePortCount = 16384;
constexpr size_t kLargestDatagram = 65507;

struct Query final : NameQuery {
  Alarm answer;
};

}  // namespace

class MemoryWire::Socket final : public DatagramSocket {
 public:
  Socket(MemoryWire& wire, const Address& local) : m_wire(wire), m_local(local) {}
  ~Socket() override { m_wire.m_receivers.erase(m_local); }

  Address local() const override { return m_local; }
  void send(const Address& to, std::string_view datagram) override { m_wire.carry(m_local, to, datagram); }

 private:
  MemoryWire& m_wire;
  Address m_local;
};

class MemoryWire::Port final : public Listener {
 public:
  Port(MemoryWire& wire, const Address& local) : m_wire(wire), m_local(local) {}
  ~Port() override { m_wire.m_acceptors.erase(m_local); }

  Address local() const override { return m_local; }

 private:
  MemoryWire& m_wire;
  Address m_local;
};

// One end of a stream. It reaches the other end only through that end's events, which go when the end does.
class MemoryWire::Connection final : public Stream {
 public:
  Connection(MemoryWire& wire, const Address& local, const Address& remote)
      : m_wire(wire), m_local(local), m_remote(remote) {}
  ~Connection() override {
    notify(m_peer, [](const Events& peer) { peer.onClosed(); });
  }

  void start(Events events) override { *m_events = std::move(events); }
  Address local() const override { return m_local; }
  Address remote() const override { return m_remote; }

  void send(std::string_view bytes) override {
    notify(m_peer, [copy = std::string(bytes)](const Events& peer) { peer.onData(copy); });
  }

  void dial() {
    m_dialling.set(m_wire.m_world, m_wire.m_connectDelay, [this] { arrive(); });
  }

 private:
  void arrive() {
    const auto listener = m_wire.m_acceptors.find(m_remote);
    if (listener == m_wire.m_acceptors.end()) {
      notify(m_events, [](const Events& own) { own.onClosed(); });
      return;
    }
    auto accepted = std::make_unique<Connection>(m_wire, m_remote, m_local);
    accepted->m_peer = m_events;
    m_peer = accepted->m_events;
    notify(m_events, [](const Events& own) { own.onConnected(); });
    const Listener::Acceptor acceptor = listener->second;
    acceptor(std::move(accepted));
  }

  void notify(std::weak_ptr<Events> end, std::function<void(const Events&)> call) {
    m_wire.m_world.post([end = std::move(end), call = std::move(call)] {
      if (const auto events = end.lock()) call(*events);
    });
  }

  MemoryWire& m_wire;
  Address m_local;
  Address m_remote;
  std::shared_ptr<Events> m_events = std::make_shared<Events>();
  std::weak_ptr<Events> m_peer;
  Alarm m_dialling;
};

std::unique_ptr<DatagramSocket> MemoryWire::bind(const Address& local, DatagramSocket::Receiver receiver) {
  const Address address = withPort(local);
  if (!m_receivers.emplace(address, std::move(receiver)).second) return nullptr;
  return std::make_unique<Socket>(*this, address);
}

std::unique_ptr<Listener> MemoryWire::listen(const Address& local, Listener::Acceptor acceptor) {
  const Address address = withPort(local);
  if (!m_acceptors.emplace(address, std::move(acceptor)).second) return nullptr;
  return std::make_unique<Port>(*this, address);
}

std::unique_ptr<Stream> MemoryWire::connect(const Address& local, const Address& remote) {
  auto connection = std::make_unique<Connection>(*this, withPort(local), remote);
  connection->dial();
  return connection;
}

std::unique_ptr<NameQuery> MemoryWire::resolve(const std::string& name, NameQuery::Answer answer) {
  auto query = std::make_unique<Query>();
  query->answer.set(m_world, m_resolveDelay, [this, name, answer = std::move(answer)] {
    const auto known = m_names.find(name);
    answer(known == m_names.end() ? std::vector<KelNetAddr>() : known->second);
  });
  return query;
}

Address MemoryWire::withPort(Address local) {
  if (local.port == 0) local.port = kFirstFreePort + m_portsTaken++ % kFreePortCount;
  return local;
}

void MemoryWire::carry(const Address& from, const Address& to, std::string_view datagram) {
  if (datagram.size() > kLargestDatagram) return;
  if (!m_weather) return fly(from, to, datagram, Millis(0));
  for (const Millis delay : m_weather(from, to, datagram)) fly(from, to, datagram, delay);
}

void MemoryWire::fly(const Address& from, const Address& to, std::string_view datagram, Millis delay) {
  if (m_landed.empty()) m_landed.emplace_back();
  const auto flight = m_landed.begin();
  m_inFlight.splice(m_inFlight.end(), m_landed, flight);
  flight->from = from;
  flight->to = to;
  flight->datagram.assign(datagram);
  // The node stays in flight while it is delivered, since what the receiver sends in turn must not reuse it.
  flight->alarm.set(m_world, delay, [this, flight] {
    deliver(flight->from, flight->to, flight->datagram);
    m_landed.splice(m_landed.begin(), m_inFlight, flight);
  });
}

void MemoryWire::deliver(const Address& from, const Address& to, std::string_view datagram) {
  const auto bound = m_receivers.find(to);
  if (bound == m_receivers.end()) return;
  // A copy, since the receiver may close its socket.
  const DatagramSocket::Receiver receiver = bound->second;
  receiver(from, datagram);
}

}  // namespace vesk::host
