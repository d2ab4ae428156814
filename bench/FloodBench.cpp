// A peer that floods a phone with OPTIONS on the in-memory network, at the pace that one peer reached against a live
// phone. Every request must be answered; the heap must stay bounded however many arrive while earlier transactions
// still wait for retransmissions.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <string>

#include "host/dispatcher/MessageView.h"
#include "host/kel/VirtualWorld.h"
#include "tests/support/Phone.h"

namespace vesk::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kRequests = 300'000;
// 14,000 a second, which one peer with 100 requests in flight reached.
constexpr int kRequestsPerMillisecond = 14;
constexpr int kMostInFlight = 100;
// Long enough for the last request to be answered, and for all that it left to end.
constexpr host::Millis kAfterwards = 5min;
constexpr int kServiceUnavailable = 503;
constexpr double kMegabyte = 1 << 20;

class Flood {
 public:
  explicit Flood(host::Protocol protocol) : m_protocol(protocol) {
    m_phone.phone.habits.remembersEvents = false;
    m_world.settle();
  }

  // Sends all requests, and gives the peak of the heap above what was in use before, in bytes.
  size_t run() {
    const size_t before = mallinfo2().uordblks;
    size_t peak = 0;
    while (m_sent < kRequests) {
      for (int i = 0; i < kRequestsPerMillisecond && m_sent < kRequests && inFlight() < kMostInFlight; ++i) send();
      m_world.runFor(1ms);
      peak = std::max(peak, mallinfo2().uordblks - std::min(before, mallinfo2().uordblks));
    }
    m_world.runUntil([this] { return m_answered == kRequests; }, kAfterwards);
    return peak;
  }

  int answered() const { return m_answered; }
  int refused() const { return m_refused; }

 private:
  int inFlight() const { return m_sent - m_answered; }

  void send() {
    const std::string serial = std::to_string(++m_sent);
    const std::string text = std::string("OPTIONS ") + m_phone.phone.uri() + " SIP/2.0\r\nVia: SIP/2.0/" +
                             (m_protocol == host::Protocol::kTcp ? "TCP " : "UDP ") + test::kBobIp +
                             ";branch=z9hG4bKflood" + serial + "\r\nMax-Forwards: 70\r\nFrom: <sip:flood@" +
                             test::kBobIp + ">;tag=f" + serial + "\r\nTo: <" + m_phone.phone.uri() +
                             ">\r\nCall-ID: flood" + serial + "@" + test::kBobIp +
                             "\r\nCSeq: 1 OPTIONS\r\nContact: <sip:flood@" + test::kBobIp +
                             ">\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n";
    m_peer.send({m_protocol, m_phoneAddress, test::kSipPort}, text);
  }

  void onAnswer(std::string_view text) {
    const host::MessageView answer(text);
    const int status = answer.status();
    if (status < 200) return;
    ++m_answered;
    if (status == kServiceUnavailable) ++m_refused;
  }

  host::Protocol m_protocol;
  host::VirtualWorld m_world;
  test::Handset m_phone{m_world, test::phoneAt(test::kAliceIp, "alice", test::kBobIp)};
  host::Address m_phoneAddress = host::makeAddress(test::kAliceIp, test::kSipPort);
  host::Transport m_peer{m_world.wire(), rzKelInetPton(test::kBobIp),
                         [this](const host::Path&, std::string_view text) { onAnswer(text); }};
  bool m_isListening = m_peer.listen(test::kSipPort);
  int m_sent = 0;
  int m_answered = 0;
  int m_refused = 0;
};

// The peak heap of the whole process for the flood, and how many requests were answered, and refused with 503.
void OptionsFlood(benchmark::State& state) {
  const auto protocol = state.range(0) == 0 ? host::Protocol::kUdp : host::Protocol::kTcp;
  for (auto _ : state) {
    Flood flood(protocol);
    const size_t peak = flood.run();
    state.counters["peak_MB"] = static_cast<double>(peak) / kMegabyte;
    state.counters["answered"] = flood.answered();
    state.counters["refused"] = flood.refused();
    if (flood.answered() != kRequests) state.SkipWithError("a request was not answered");
  }
}
BENCHMARK(OptionsFlood)->ArgName("tcp")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesk::bench
