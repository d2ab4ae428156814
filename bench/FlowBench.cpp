// Whole exchanges between two phones on the in-memory network. The argument is the load that is there meanwhile, and
// that an exchange should not have to pay for.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/CountingAllocator.h"
#include "host/kel/VirtualWorld.h"
#include "imscore/inc/InstantMessageService.h"
#include "tests/support/Phone.h"

namespace vesk::bench {
namespace {

using namespace std::chrono_literals;
using test::CallPtr;

// How long a finished transaction waits for retransmissions (64 x T1).
constexpr host::Millis kLinger = 32s;

class TwoPhones : private ResponseListener {
 public:
  TwoPhones() {
    alice.phone.habits.remembersEvents = false;
    bob.phone.habits = {.answersInvite = 200, .remembersEvents = false};
  }

  CallPtr establishCall() {
    CallPtr call = alice.phone.call(bob.phone.uri());
    world.settle();
    return call && call->isEstablished ? call : nullptr;
  }

  bool completeCall() {
    const CallPtr call = establishCall();
    if (!call || !call->hangUp()) return false;
    world.settle();
    return call->isClosed();
  }

  bool deliverMessage() {
    const host::Task::Scope scope(alice.task);
    InstantMessageService service(&alice.phone.processor());
    service.SetResponseListener(this);
    service.Open(("?" + bob.phone.uri()).c_str());
    service.InstantMessageEx();
    service.SetHeader("Content-Type", "text/plain");
    service.InstantMessageExSend("Hello", 5);
    world.settle();
    service.Close();
    return std::exchange(m_isDelivered, false);
  }

  host::VirtualWorld world;
  test::Handset alice{world, test::phoneAt(test::kAliceIp, "alice", test::kBobIp)};
  test::Handset bob{world, test::phoneAt(test::kBobIp, "bob", test::kAliceIp)};

 private:
  void NotifyResponse(CommonComponentsBase*, rzErrorCodes code) override { m_isDelivered |= code == kCcMessageOk; }

  bool m_isDelivered = false;
};

// INVITE to BYE, and the end of their transactions, while other calls are up.
void Call(benchmark::State& state) {
  TwoPhones phones;
  for (int64_t i = 0; i < state.range(0); ++i) phones.establishCall();
  for (auto _ : state) {
    if (!phones.completeCall()) state.SkipWithError("the call has failed");
    phones.world.runFor(kLinger);
  }
}
BENCHMARK(Call)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// The heap allocations of one whole call, both sides, the host's and the application's share included: INVITE to BYE
// and the end of their transactions. The first call is left out, since it fills caches that last.
void CallAllocations(benchmark::State& state) {
  TwoPhones phones;
  const auto call = [&] {
    if (!phones.completeCall()) state.SkipWithError("the call has failed");
    phones.world.runFor(kLinger);
  };
  call();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = allocationCount();
    call();
    allocations += allocationCount() - before;
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(CallAllocations)->Unit(benchmark::kMicrosecond);

// A MESSAGE, its 200, and the end of one earlier exchange. Time passes just so fast that at least the given number of
// finished exchanges is still waiting.
void Message(benchmark::State& state) {
  TwoPhones phones;
  const int64_t waiting = state.range(0);
  const auto exchange = [&] {
    if (!phones.deliverMessage()) state.SkipWithError("the message has failed");
    phones.world.runFor(waiting == 0 ? kLinger : kLinger / waiting);
  };
  for (int64_t i = 0; i < 2 * waiting; ++i) exchange();
  for (auto _ : state) exchange();
}
BENCHMARK(Message)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The heap that one side of an established call holds, right away and once its transactions have ended. It includes the
// host's and the application's share.
void CallHeap(benchmark::State& state) {
  constexpr int kCalls = 100;
  for (auto _ : state) {
    TwoPhones phones;
    phones.completeCall();
    phones.world.runFor(10min);
    const size_t before = mallinfo2().uordblks;
    const auto bytesPerSide = [&] { return static_cast<double>(mallinfo2().uordblks - before) / (2 * kCalls); };
    for (int i = 0; i < kCalls; ++i) phones.establishCall();
    state.counters["fresh"] = bytesPerSide();
    phones.world.runFor(10min);
    state.counters["settled"] = bytesPerSide();
  }
}
BENCHMARK(CallHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk::bench
