// A peer that floods a phone on the in-memory network, at the pace that one peer reached against a live phone: with
// OPTIONS, with OPTIONS that fail validation, and with INVITEs that the phone turns down and the peer never
// acknowledges. Every request must be answered; the heap must stay bounded however many arrive while earlier
// transactions still wait for retransmissions.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "host/dispatcher/MessageView.h"
#include "host/kel/VirtualWorld.h"
#include "tests/support/Phone.h"

namespace vesk::bench {
namespace {

using namespace std::chrono_literals;

// What the flood sends. An invalid OPTIONS names another method in its CSeq, and is answered 400.
enum class Kind { kOptions, kInvalid, kInvite };

// As many as one peer sent against a live phone.
int requestsOf(Kind kind) { return kind == Kind::kInvite ? 50'000 : 300'000; }
// 14,000 a second, which one peer with 100 requests in flight reached.
constexpr int kRequestsPerMillisecond = 14;
constexpr int kMostInFlight = 100;
// Long enough for the last request to be answered, and for all that it left to end.
constexpr host::Millis kAfterwards = 5min;
constexpr int kServiceUnavailable = 503;
constexpr int kBusyHere = 486;
constexpr double kMegabyte = 1 << 20;
constexpr std::string_view kCallIdPrefix = "flood";
// Where the addresses of a flood from many sources start.
constexpr int kFirstOtherHost = 10;

class Flood {
  // One address that the flood comes from.
  struct Peer {
    std::string ip;
    std::unique_ptr<host::Transport> transport;
  };

 public:
  Flood(Kind kind, host::Protocol protocol, int sources)
      : m_kind(kind), m_protocol(protocol), m_requests(requestsOf(kind)) {
    for (int i = 0; i < sources; ++i) {
      const std::string ip = sources == 1 ? test::kBobIp : "192.0.2." + std::to_string(kFirstOtherHost + i);
      auto& peer = m_peers.emplace_back(Peer{
          ip, std::make_unique<host::Transport>(m_world.wire(), rzKelInetPton(ip.c_str()),
                                                [this](const host::Path&, std::string_view text) { onAnswer(text); })});
      peer.transport->listen(test::kSipPort);
    }
    m_phone.phone.habits.remembersEvents = false;
    m_phone.phone.habits.answersInvite = kBusyHere;
    m_world.settle();
  }

  // Sends all requests, and gives the peak of the heap above what was in use before, in bytes.
  size_t run() {
    const size_t before = mallinfo2().uordblks;
    size_t peak = 0;
    while (m_sent < m_requests) {
      for (int i = 0; i < kRequestsPerMillisecond && m_sent < m_requests && inFlight() < kMostInFlight; ++i) send();
      m_world.runFor(1ms);
      peak = std::max(peak, mallinfo2().uordblks - std::min(before, mallinfo2().uordblks));
    }
    m_world.runUntil([this] { return m_answered == m_requests; }, kAfterwards);
    return peak;
  }

  int requests() const { return m_requests; }
  int answered() const { return m_answered; }
  int refused() const { return m_refused; }

 private:
  int inFlight() const { return m_sent - m_answered; }

  void send() {
    const Peer& peer = m_peers[static_cast<size_t>(m_sent) % m_peers.size()];
    const char* ip = peer.ip.c_str();
    const std::string serial = std::to_string(++m_sent);
    const std::string method = m_kind == Kind::kInvite ? "INVITE" : "OPTIONS";
    const std::string cseqMethod = m_kind == Kind::kOptions ? "OPTIONS" : "INVITE";
    const std::string text = method + " " + m_phone.phone.uri() + " SIP/2.0\r\nVia: SIP/2.0/" +
                             (m_protocol == host::Protocol::kTcp ? "TCP " : "UDP ") + ip + ";branch=z9hG4bKflood" +
                             serial + "\r\nMax-Forwards: 70\r\nFrom: <sip:flood@" + ip + ">;tag=f" + serial +
                             "\r\nTo: <" + m_phone.phone.uri() + ">\r\nCall-ID: " + std::string(kCallIdPrefix) +
                             serial + "@" + ip + "\r\nCSeq: 1 " + cseqMethod + "\r\nContact: <sip:flood@" + ip +
                             ">\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n";
    peer.transport->send({m_protocol, m_phoneAddress, test::kSipPort}, text);
  }

  // A final response to an INVITE is repeated until it is acknowledged; the flood counts its first copy. The Call-ID
  // names the serial number of the request.
  bool isFirstFinal(std::string_view callId) {
    const std::string_view digits = callId.substr(kCallIdPrefix.size(), callId.find('@') - kCallIdPrefix.size());
    size_t serial = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), serial);
    if (serial >= m_isAnswered.size() || m_isAnswered[serial]) return false;
    m_isAnswered[serial] = true;
    return true;
  }

  void onAnswer(std::string_view text) {
    const host::MessageView answer(text);
    const int status = answer.status();
    if (status < 200 || !isFirstFinal(answer.header("Call-ID"))) return;
    ++m_answered;
    if (status == kServiceUnavailable) ++m_refused;
  }

  Kind m_kind;
  host::Protocol m_protocol;
  int m_requests;
  host::VirtualWorld m_world;
  test::Handset m_phone{m_world, test::phoneAt(test::kAliceIp, "alice", test::kBobIp)};
  host::Address m_phoneAddress = host::makeAddress(test::kAliceIp, test::kSipPort);
  std::vector<Peer> m_peers;
  int m_sent = 0;
  int m_answered = 0;
  int m_refused = 0;
  std::vector<bool> m_isAnswered = std::vector<bool>(static_cast<size_t>(m_requests) + 1);
};

// The peak heap of the whole process for the flood, and how many requests were answered, and refused with 503.
void runFlood(benchmark::State& state, Kind kind) {
  const auto protocol = state.range(0) == 0 ? host::Protocol::kUdp : host::Protocol::kTcp;
  for (auto _ : state) {
    Flood flood(kind, protocol, static_cast<int>(state.range(1)));
    const size_t peak = flood.run();
    state.counters["peak_MB"] = static_cast<double>(peak) / kMegabyte;
    state.counters["answered"] = flood.answered();
    state.counters["refused"] = flood.refused();
    if (flood.answered() != flood.requests()) state.SkipWithError("a request was not answered");
  }
}

void OptionsFlood(benchmark::State& state) { runFlood(state, Kind::kOptions); }
void InvalidFlood(benchmark::State& state) { runFlood(state, Kind::kInvalid); }
void InviteFlood(benchmark::State& state) { runFlood(state, Kind::kInvite); }

// From one peer, and from eight addresses at once.
void floodArguments(benchmark::internal::Benchmark* flood) {
  flood->ArgNames({"tcp", "sources"})->ArgsProduct({{0, 1}, {1, 8}})->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(OptionsFlood)->Apply(floodArguments);
BENCHMARK(InvalidFlood)->Apply(floodArguments);
BENCHMARK(InviteFlood)->Apply(floodArguments);

}  // namespace
}  // namespace vesk::bench
