// The real clock and real sockets, on Asio. A pending operation keeps its socket's state alive; the handle that the
// caller holds closes that state, after which no completion calls out any more.

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cstring>

#include "host/kel/World.h"

namespace vesk::host {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

// A UDP length field has 16 bits, so a buffer of this size takes any datagram whole. A smaller one
// would cut long datagrams off.
constexpr size_t kLargestDatagram = 65535;
constexpr size_t kStreamReadSize = 16384;
// 1 MiB of datagrams may wait in the kernel between two turns of the loop, if the kernel grants
// that much.
constexpr int kDatagramQueueBytes = 1 << 20;

// A peer that has stopped reading is dropped once this much waits for it.
constexpr size_t kMostUnsentBytes = 4 << 20;
// How long bytes already accepted for sending may still take to leave after the stream's owner has
// let go of it.
constexpr std::chrono::seconds kLongestLinger{5};
constexpr Millis kAcceptRetryDelay{100};
// As long as one of Asio's timed runs waits in one go.
constexpr std::chrono::seconds kLongestPolledWait{1};

// An alarm may be late by this fraction of its delay: 1 ms for T1, and the most for a transaction's 32 s.
constexpr int kSlackDivisor = 256;
// The cap takes over at delays of 25.6 s: 25,600 / 256 = 100.
constexpr Millis kMostSlack{100};

// Whatever is not marked as IPv6, the unknown type included, is read as IPv4 from its first four
// bytes.
asio::ip::address toAsio(const KelNetAddr& ip) {
  if (ip.type != kKelIpV6) return asio::ip::address_v4({ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]});
  asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), ip.bytes, bytes.size());
  return asio::ip::address_v6(bytes);
}

// An IPv4 address mapped into IPv6 stays an IPv6 one here, since only the form in which Asio holds
// it is looked at.
KelNetAddr fromAsio(const asio::ip::address& address) {
  KelNetAddr ip{address.is_v4() ? kKelIpV4 : kKelIpV6};
  const auto store = [&](const auto& bytes) { std::memcpy(ip.bytes, bytes.data(), bytes.size()); };
  address.is_v4() ? store(address.to_v4().to_bytes()) : store(address.to_v6().to_bytes());
  return ip;
}

template <typename Protocol>
typename Protocol::endpoint endpointOf(const Address& address) {
  return {toAsio(address.address), address.port};
}

template <typename Endpoint>
Address addressOf(const Endpoint& endpoint) {
  return {fromAsio(endpoint.address()), endpoint.port()};
}

template <typename Socket>
Address localAddressOf(const Socket& socket) {
  asio::error_code ignored;
  return addressOf(socket.local_endpoint(ignored));
}

// Closing also ends the pending operations. Their handlers still run later, from the loop, with an
// error, so each has to cope with a closed socket.
template <typename Socket>
void closeQuietly(Socket& socket) {
  asio::error_code ignored;
  socket.close(ignored);
}

// Opens and binds a TCP socket or acceptor, also while an earlier connection of the port is in TIME-WAIT.
template <typename Socket>
bool bindTcp(Socket& socket, const Address& local) {
  const auto endpoint = endpointOf<tcp>(local);
  asio::error_code error;
  // The order matters: the option needs an open socket and works only if it is set before the
  // bind. After a failure the socket may be left open, and the caller disposes of it.
  return !socket.open(endpoint.protocol(), error) && !socket.set_option(tcp::socket::reuse_address(true), error) &&
         !socket.bind(endpoint, error);
}

// The handle and the one pending receive share the state. When the handle goes, the aborted
// receive is the last to hold the state and lets it go.
class UdpSocket final : public DatagramSocket {
 public:
  UdpSocket(udp::socket socket, Receiver receiver)
      : m_state(std::make_shared<State>(State{std::move(socket), std::move(receiver)})) {
    receive(m_state);
  }
  ~UdpSocket() override { closeQuietly(m_state->socket); }

  Address local() const override { return localAddressOf(m_state->socket); }

  // The send is done when the call returns, so the view need not outlive it. Errors are dropped,
  // as a lost datagram would go unnoticed too.
  void send(const Address& to, std::string_view datagram) override {
    asio::error_code lostLikeAnyDatagram;
    m_state->socket.send_to(asio::buffer(datagram), endpointOf<udp>(to), 0, lostLikeAnyDatagram);
  }

 private:
  // The pending receive writes into `sender` and `buffer`, so they must stay at one address until
  // it completes. That is why the state is on the heap and is never moved once receiving has
  // begun.
  struct State {
    udp::socket socket;
    Receiver receiver;
    udp::endpoint sender;
    std::vector<char> buffer = std::vector<char>(kLargestDatagram);
  };

  // One receive is out at a time, and its completion starts the next. The receiver's view points
  // into the shared buffer and is overwritten by the next datagram, so it is good only during the
  // call.
  static void receive(const std::shared_ptr<State>& state) {
    state->socket.async_receive_from(asio::buffer(state->buffer), state->sender,
                                     [state](asio::error_code error, size_t size) {
                                       // A datagram may have completed just before the handle
                                       // closed the socket; this check keeps it from the receiver.
                                       if (!error && state->socket.is_open())
                                         state->receiver(addressOf(state->sender), {state->buffer.data(), size});
                                       // Asked again because the receiver may have destroyed the
                                       // handle. After an error on a socket that is still open,
                                       // receiving goes on.
                                       if (state->socket.is_open()) receive(state);
                                     });
  }

  std::shared_ptr<State> m_state;
};

// The state behind a TcpStream. Handlers hold it through shared_from_this(), so it can outlive the
// stream to finish a write. Once `m_silent` is set, no event is called any more. Outgoing bytes
// gather in `m_unsent` and move to `m_writing` for the one write that is under way.
class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
 public:
  explicit TcpConnection(tcp::socket socket) : m_socket(std::move(socket)), m_linger(m_socket.get_executor()) {}

  Address local() const { return localAddressOf(m_socket); }
  // The completions call these events without checking them, so they must be set before the loop
  // next runs a completion of this connection.
  void setEvents(Stream::Events events) { m_events = std::move(events); }

  void connect(const Address& local, const Address& remote) {
    // An unknown local type leaves the address and port to the system. A failed bind is reported
    // from the loop, because the caller has no stream yet on which to set events.
    if (local.address.type != kKelIpUnknown && !bindTcp(m_socket, local)) return failSoon();
    m_socket.async_connect(endpointOf<tcp>(remote), [self = shared_from_this()](asio::error_code error) {
      // The connection may have succeeded just before its owner let go; then it is closed without
      // an event.
      if (error || self->m_silent) return self->fail();
      self->begin();
      self->m_events.onConnected();
    });
  }

  // Serves connected and accepted sockets alike. Nagle's algorithm is turned off so that small
  // messages do not wait for the acknowledgement of earlier ones.
  void begin() {
    asio::error_code ignored;
    m_socket.set_option(tcp::no_delay(true), ignored);
    read();
  }

  void send(std::string_view bytes) {
    // The limit is checked before the new bytes are added, so one call can go past it and the next
    // one fails. The bytes of that next call are dropped. What `m_writing` holds is not counted.
    if (m_unsent.size() > kMostUnsentBytes) return failSoon();
    m_unsent += bytes;
    // Asio allows one composed write at a time on a stream. If "B" and "C" are sent while "A" is
    // being written, they wait as "BC" and leave in a single write afterwards.
    if (m_writing.empty()) write();
  }

  // Events stop at once, but a write under way and the bytes queued behind it get up to
  // kLongestLinger to leave.
  void abandon() {
    m_silent = true;
    if (m_writing.empty()) return closeQuietly(m_socket);
    m_linger.expires_after(kLongestLinger);
    // The error is ignored on purpose: the handler closes the socket both when the time is up and
    // when write() cancels the wait because nothing is left to send.
    m_linger.async_wait([self = shared_from_this()](asio::error_code) { closeQuietly(self->m_socket); });
  }

 private:
  void read() {
    m_socket.async_read_some(asio::buffer(m_buffer), [self = shared_from_this()](asio::error_code error, size_t size) {
      // Bytes that arrive while the connection lingers are dropped, and the reading ends here.
      if (self->m_silent) return;
      // The peer's end of stream comes as an error too, so a peer that closes only its sending
      // side also ends the connection.
      if (error) return self->fail();
      self->m_events.onData({self->m_buffer.data(), size});
      self->read();
    });
  }

  void write() {
    // The bytes must stay put until the write completes, so `m_writing` is replaced only here,
    // when no write is under way. Left empty, it tells send() and abandon() that the connection is
    // idle.
    m_writing = std::exchange(m_unsent, {});
    if (m_writing.empty()) {
      m_linger.cancel();
      return;
    }
    asio::async_write(m_socket, asio::buffer(m_writing), [self = shared_from_this()](asio::error_code error, size_t) {
      error ? self->fail() : self->write();
    });
  }

  // Fails from the loop and not within the caller's own call, so onClosed() never comes in the
  // middle of send() or connect().
  void failSoon() {
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->fail(); });
  }

  void fail() {
    closeQuietly(m_socket);
    // A failing read, write and connect can all end up here, and the exchange lets only the first
    // of them report. After abandon() none does.
    if (!std::exchange(m_silent, true)) m_events.onClosed();
  }

  tcp::socket m_socket;
  asio::steady_timer m_linger;
  Stream::Events m_events;
  std::array<char, kStreamReadSize> m_buffer{};
  std::string m_writing;
  std::string m_unsent;
  bool m_silent = false;
};

// The owner's handle. The remote address is kept here, so it can be read before the connection
// stands and after it has closed.
class TcpStream final : public Stream {
 public:
  TcpStream(std::shared_ptr<TcpConnection> connection, const Address& remote)
      : m_connection(std::move(connection)), m_remote(remote) {}
  ~TcpStream() override { m_connection->abandon(); }

  void start(Events events) override { m_connection->setEvents(std::move(events)); }
  Address local() const override { return m_connection->local(); }
  Address remote() const override { return m_remote; }
  void send(std::string_view bytes) override { m_connection->send(bytes); }

 private:
  std::shared_ptr<TcpConnection> m_connection;
  Address m_remote;
};

class TcpListener final : public Listener {
 public:
  TcpListener(tcp::acceptor socket, Acceptor acceptor) {
    // The timer takes the executor before the socket is moved into the state; afterwards the
    // socket must not be asked for it.
    asio::steady_timer retry(socket.get_executor());
    m_state = std::make_shared<State>(State{std::move(socket), std::move(acceptor), std::move(retry)});
    accept(m_state);
  }
  ~TcpListener() override { closeQuietly(m_state->socket); }

  Address local() const override { return localAddressOf(m_state->socket); }

 private:
  struct State {
    tcp::acceptor socket;
    Acceptor acceptor;
    asio::steady_timer retry;
    tcp::endpoint peer;
  };

  static void accept(const std::shared_ptr<State>& state) {
    state->socket.async_accept(state->peer, [state](asio::error_code error, tcp::socket socket) {
      if (!state->socket.is_open()) return;
      if (error) {
        // Most likely the process is out of descriptors, and trying again at once would spin.
        state->retry.expires_after(kAcceptRetryDelay);
        // The listener's destructor does not stop this wait. When it ends on a closed acceptor,
        // the new accept fails at once and its handler returns at the check above.
        state->retry.async_wait([state](asio::error_code) { accept(state); });
        return;
      }
      auto connection = std::make_shared<TcpConnection>(std::move(socket));
      // An accepted stream gets no onConnected(). Reading starts before the acceptor has the
      // stream, but data is reported only by a later turn of the loop, which leaves the acceptor
      // time to set the events.
      connection->begin();
      state->acceptor(std::make_unique<TcpStream>(connection, addressOf(state->peer)));
      // The next accept overwrites `peer`, so it starts only after the address has been used. If
      // the acceptor destroyed the listener, this accept ends with an error.
      accept(state);
    });
  }

  std::shared_ptr<State> m_state;
};

class SystemQuery final : public NameQuery {
 public:
  SystemQuery(asio::io_context& io, const std::string& name, Answer answer)
      : m_resolver(io), m_answer(std::make_shared<Answer>(std::move(answer))) {
    // The handler holds the answer weakly, so destroying the query is enough to keep a late result
    // from calling out.
    const auto onResults = [wanted = std::weak_ptr(m_answer)](asio::error_code,
                                                              const tcp::resolver::results_type& found) {
      std::vector<KelNetAddr> addresses;
      for (const auto& entry : found) addresses.push_back(fromAsio(entry.endpoint().address()));
      // A failed lookup gives an empty list. The locked pointer keeps the function alive while it
      // runs, even if it destroys this query.
      if (const auto reply = wanted.lock()) (*reply)(addresses);
    };
    m_resolver.async_resolve(name, "", onResults);
  }

 private:
  tcp::resolver m_resolver;
  std::shared_ptr<Answer> m_answer;
};

// The signal set lives as long as the catch, and its completion finds out whether the catch is still there.
class AsioSignalCatch final : public SignalCatch {
 public:
  AsioSignalCatch(asio::io_context& io, const std::vector<int>& numbers, std::function<void(int)> heard)
      : m_signals(std::make_shared<asio::signal_set>(io)) {
    for (const int number : numbers) m_signals->add(number);
    m_signals->async_wait(
        [signals = std::weak_ptr(m_signals), heard = std::move(heard)](const asio::error_code& error, int number) {
          const auto kept = signals.lock();
          if (error || !kept) return;
          asio::error_code ignored;
          // One signal is heard for each catch. Clearing first gives the numbers back their
          // default action unless another set holds them, so a second interrupt during a slow
          // shutdown ends the process.
          kept->clear(ignored);
          heard(number);
        });
  }

 private:
  std::shared_ptr<asio::signal_set> m_signals;
};

class RealWorld final : public World, private Wire {
 public:
  // Follows the steady clock, so setting the system's time does not move it. With a time of day of
  // 1,000,000 ms and a steady clock of 4,000 at the start, the offset is 996,000, and a steady
  // 4,500 reads as 1,000,500.
  Millis now() const override { return m_epochOffset + sinceEpoch<std::chrono::steady_clock>(); }
  Wire& wire() override { return *this; }

  std::unique_ptr<SignalCatch> catchSignals(std::vector<int> numbers, std::function<void(int)> heard) override {
    return std::make_unique<AsioSignalCatch>(m_io, numbers, std::move(heard));
  }

  void randomBytes(std::span<uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t count = getrandom(bytes.data(), bytes.size(), 0);
      // getrandom() may be interrupted or give fewer bytes than asked; the loop then fetches the
      // rest. For other errors the process ends, since the caller could not learn that its bytes
      // are not random.
      if (count < 0 && errno != EINTR) std::abort();
      if (count > 0) bytes = bytes.subspan(static_cast<size_t>(count));
    }
  }

 private:
  template <typename Clock>
  static Millis sinceEpoch() {
    return std::chrono::duration_cast<Millis>(Clock::now().time_since_epoch());
  }

  // A wait of up to a second is the poll's own timeout, which sets no timer. Asio's own timed runs wake up every
  // second, so a longer wait is on a timer of the loop's own. A wait that a new deadline replaces ends as aborted, and
  // leaves the timer to the new one.
  void waitUntil(Millis deadline) override {
    const auto due = std::chrono::steady_clock::time_point(deadline - m_epochOffset);
    if (due - std::chrono::steady_clock::now() <= kLongestPolledWait) {
      // Returns after one handler or at the deadline, whichever is first, so a return does not
      // mean that the deadline has come.
      m_io.run_one_until(due);
      return;
    }
    // A wait already set for the same deadline is kept, so the many wake-ups by sockets before it
    // do not set the timer anew.
    if (!m_isWaiting || m_wakeUp.expiry() != due) {
      m_wakeUp.expires_at(due);
      m_isWaiting = true;
      m_wakeUp.async_wait([this](const asio::error_code& error) {
        if (!error) m_isWaiting = false;
      });
    }
    m_io.run_one();
  }

  // Whole milliseconds only: 10 s gives 39 ms, and a delay below 256 ms gives none.
  Millis slackFor(Millis delay) const override { return std::min(delay / kSlackDivisor, kMostSlack); }

  std::unique_ptr<DatagramSocket> bind(const Address& local, DatagramSocket::Receiver receiver) override {
    const auto endpoint = endpointOf<udp>(local);
    udp::socket socket(m_io);
    asio::error_code error;
    if (socket.open(endpoint.protocol(), error) || socket.bind(endpoint, error)) return nullptr;
    // A refused buffer size is no failure: the socket works with the system's own size.
    socket.set_option(udp::socket::receive_buffer_size(kDatagramQueueBytes), error);
    return std::make_unique<UdpSocket>(std::move(socket), std::move(receiver));
  }

  std::unique_ptr<Listener> listen(const Address& local, Listener::Acceptor acceptor) override {
    tcp::acceptor socket(m_io);
    asio::error_code error;
    if (!bindTcp(socket, local) || socket.listen(tcp::acceptor::max_listen_connections, error)) return nullptr;
    return std::make_unique<TcpListener>(std::move(socket), std::move(acceptor));
  }

  // Never null. A connection that cannot be made is reported later through onClosed().
  std::unique_ptr<Stream> connect(const Address& local, const Address& remote) override {
    auto connection = std::make_shared<TcpConnection>(tcp::socket(m_io));
    connection->connect(local, remote);
    return std::make_unique<TcpStream>(connection, remote);
  }

  std::unique_ptr<NameQuery> resolve(const std::string& name, NameQuery::Answer answer) override {
    return std::make_unique<SystemQuery>(m_io, name, std::move(answer));
  }

  // The steady clock, moved to read as the time of day did at the start.
  const Millis m_epochOffset = sinceEpoch<std::chrono::system_clock>() - sinceEpoch<std::chrono::steady_clock>();
  // Only the world's own thread runs the loop and works its sockets, so their states take no lock; the resolver's
  // thread hands its answers over through the loop's queue, which keeps its lock.
  asio::io_context m_io{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  // Without this guard, run_one() would return at once when no operation is pending, and the
  // stopped context would run nothing more.
  asio::executor_work_guard<asio::io_context::executor_type> m_keepWaiting{m_io.get_executor()};
  asio::steady_timer m_wakeUp{m_io};
  bool m_isWaiting = false;
};

}  // namespace

std::unique_ptr<World> makeRealWorld() { return std::make_unique<RealWorld>(); }

}  // namespace vesk::host
