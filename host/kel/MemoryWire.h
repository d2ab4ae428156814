#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "host/kel/World.h"

namespace vesk::host {

// A network in memory, on which any address can be bound. By default it delivers everything at once and in order.
class KEL_API MemoryWire final : public Wire {
 public:
  // Decides a datagram's fate: one delay for each copy that arrives. No delay drops it, two repeat it, and unequal
  // delays reorder.
  using Weather = std::function<std::vector<Millis>(const Address& from, const Address& to, std::string_view datagram)>;

  explicit MemoryWire(World& world) : m_world(world) {}

  void setWeather(Weather weather) { m_weather = std::move(weather); }

  // How long a TCP connection takes to be made or refused.
  void setConnectDelay(Millis delay) { m_connectDelay = delay; }

  // A name that was not added has no address.
  void addName(const std::string& name, const std::string& ip) { m_names[name].push_back(rzKelInetPton(ip.c_str())); }
  void setResolveDelay(Millis delay) { m_resolveDelay = delay; }

  std::unique_ptr<DatagramSocket> bind(const Address& local, DatagramSocket::Receiver receiver) override;
  std::unique_ptr<Listener> listen(const Address& local, Listener::Acceptor acceptor) override;
  std::unique_ptr<Stream> connect(const Address& local, const Address& remote) override;
  std::unique_ptr<NameQuery> resolve(const std::string& name, NameQuery::Answer answer) override;

 private:
  class Socket;
  class Port;
  class Connection;

  Address withPort(Address local);
  void carry(const Address& from, const Address& to, std::string_view datagram);
  void deliver(const Address& from, const Address& to, std::string_view datagram);
  void fly(const Address& from, const Address& to, std::string_view datagram, Millis delay);

  World& m_world;
  Weather m_weather;
  Millis m_connectDelay{0};
  Millis m_resolveDelay{0};
  uint16_t m_portsTaken = 0;
  std::map<Address, DatagramSocket::Receiver, AddressOrder> m_receivers;
  std::map<Address, Listener::Acceptor, AddressOrder> m_acceptors;
  std::map<std::string, std::vector<KelNetAddr>> m_names;
  // A datagram on its way. Landed flights are kept for reuse, so that carrying one allocates nothing once the wire has
  // carried as many at once before.
  struct Flight {
    Alarm alarm;
    Address from;
    Address to;
    std::string datagram;
  };
  std::list<Flight> m_inFlight;
  std::list<Flight> m_landed;
};

}  // namespace vesk::host
