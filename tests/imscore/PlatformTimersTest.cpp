// How many of the platform's timers each kind of work holds, by which a port sizes its pool of timers.

#include "imscore/inc/InstantMessageService.h"
#include "imscore/inc/SubscribeService.h"
#include "platform/KelTask.h"
#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

constexpr rzSessionTimerConfigParams kSessionTimer{.m_nSessionExpires = 1800, .m_nMinSE = 90};

class PlatformTimers : public FlowTest, protected ResponseListener, protected RequestListener {
 protected:
  PlatformTimers() {
    task.device().timerCapacity = kPool;
    alice.emplace(task);
  }

  // The platform timers that are held once all that is due has run.
  size_t held() {
    world.settle();
    return task.device().timerCapacity - rzKelGetFreeTimerCount();
  }

  static constexpr size_t kPool = 1000;
  std::optional<Phone> alice;

 private:
  void NotifyResponse(CommonComponentsBase* /*source*/, rzErrorCodes /*code*/) override {}
  void NotifyRequest(RequestHandler* handler, rzErrorCodes /*code*/) override { handler->Close(); }
};

// A request in flight holds two (RFC 3261, 17.1: A and B, or E and F), until it is answered or, for an INVITE, has a
// provisional response. Over UDP a finished transaction lingers to absorb repeats: a request that was sent holds one
// for T4 (Timer K), one that was answered for 64 x T1 (Timer J).
TEST_F(PlatformTimers, ACallerHoldsTwoPerRequestInFlightAndOneForTheSessionTimer) {
  EXPECT_EQ(held(), 0u) << "an open endpoint";
  alice->processor().EnableSessionTimer(&kSessionTimer);
  CallPtr call = alice->call(bob.uri());
  const SipText invite = bob.expect("INVITE");
  EXPECT_EQ(held(), 2u);
  bob.reply(invite, 180);
  EXPECT_EQ(held(), 1u);
  bob.reply(invite, 200, {.headers = {"Session-Expires: 1800;refresher=uac", "Require: timer"}, .body = kPhoneSdp});
  bob.expect("ACK");
  world.runFor(1min);
  EXPECT_EQ(held(), 1u) << "an established call with a session timer";

  ASSERT_TRUE(call->hangUp());
  const SipText bye = bob.expect("BYE");
  EXPECT_EQ(held(), 3u);
  bob.reply(bye, 200);
  EXPECT_EQ(held(), 2u) << "the BYE's lingering transaction, and the session timer until it is gone";
  world.runFor(4900ms);
  EXPECT_EQ(held(), 2u);
  world.runFor(200ms);
  EXPECT_EQ(held(), 0u);
}

TEST_F(PlatformTimers, ACalleeHoldsOneToRepeatItsAnswerAndOnePerAnsweredRequest) {
  bob.request("MESSAGE", {.headers = {"Content-Type: text/plain"}, .body = "hello"});
  bob.expect(200);
  EXPECT_EQ(held(), 1u) << "an answered request's lingering transaction";
  world.runFor(31900ms);
  EXPECT_EQ(held(), 1u);
  world.runFor(200ms);
  EXPECT_EQ(held(), 0u);

  alice->processor().EnableSessionTimer(&kSessionTimer);
  const SipText invite = bob.request("INVITE", {.headers = {"Supported: timer"}, .body = kPhoneSdp});
  alice->incoming->answer(180);
  EXPECT_EQ(held(), 0u) << "a ringing call";
  alice->incoming->answer(200, kPhoneSdp);
  bob.expectAfterTrying(180);
  const SipText ok = bob.expect(200);
  EXPECT_EQ(held(), 2u) << "the 2xx repeated until the ACK, and the session timer";
  bob.ack(invite, ok);
  world.runFor(1min);
  EXPECT_EQ(held(), 1u);

  bob.requestInDialog(invite, ok, "BYE");
  bob.expect(200);
  EXPECT_EQ(held(), 2u) << "the BYE's lingering transaction, and the session timer until it is gone";
  world.runFor(32100ms);
  EXPECT_EQ(held(), 0u);
}

TEST_F(PlatformTimers, ASubscriptionHoldsOneToRefreshIt) {
  auto subscription = std::make_unique<SubscribeService>(&alice->processor());
  subscription->SetResponseListener(this);
  subscription->SetRequestListener(this);
  ASSERT_EQ(subscription->Open(("?" + bob.uri()).c_str()), kErrNone);
  ASSERT_EQ(subscription->Subscribe(bob.uri().c_str(), "reg"), 0);
  bob.reply(bob.expect("SUBSCRIBE"), 200, {.headers = {"Expires: 600"}});
  EXPECT_EQ(held(), 2u) << "the refresh, and the SUBSCRIBE's lingering transaction";
  world.runFor(1min);
  EXPECT_EQ(held(), 1u);
  subscription->Close();
  EXPECT_EQ(held(), 0u);
}

TEST_F(PlatformTimers, AShortPoolStopsNewRequestsAndTurnsReceivedOnesAway) {
  auto message = std::make_unique<InstantMessageService>(&alice->processor());
  message->SetResponseListener(this);
  ASSERT_EQ(message->Open(("?" + bob.uri()).c_str()), kErrNone);

  task.device().timerCapacity = held() + 1;
  ASSERT_EQ(message->InstantMessageEx(), 0);
  EXPECT_EQ(message->InstantMessageExSend("hello", 5), 1);
  bob.expectSilence();

  task.device().timerCapacity = held() + 4;
  // Alice's phone would answer it 200.
  bob.request("MESSAGE", {.headers = {"Content-Type: text/plain"}, .body = "hello"});
  EXPECT_EQ(bob.expect(500).header("Retry-After"), "64");
}

}  // namespace
}  // namespace vesk::test
