// Messages that have to wait for a name to be resolved.

#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class NextHopFlow : public ConnectionFlow {
 protected:
  NextHopFlow() {
    world.wire().addName("proxy.example.com", kBobIp);
    world.wire().setResolveDelay(200ms);
  }

  void startWithProxy(const char* name) {
    task.device().config.normal.outboundProxy = name;
    start();
  }

  static Extras viaHost(const std::string& name) {
    return {.headers = {"Via: SIP/2.0/UDP " + name + ":5060;branch=z9hG4bK-named"}};
  }
};

TEST_F(NextHopFlow, ANamedProxyDefersTheSendUntilTheAnswer) {
  startWithProxy("proxy.example.com");
  records.clear();
  SipClientConnection* request = newRequest("MESSAGE");
  EXPECT_EQ(request->send(), kSendWaitsForDns);
  bob.expectSilence(199ms);
  EXPECT_THAT(records, IsEmpty());
  EXPECT_TRUE(request->transactions().empty());

  bob.reply(bob.expect("MESSAGE", 1ms), 200);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendDoneEvent));
  EXPECT_THAT(app.statuses, ElementsAre(200));
}

TEST_F(NextHopFlow, ASendThatThenWaitsForTheAccessNetworkIsAnnouncedOnlyWhenItLeaves) {
  const host::AccessNetwork known = task.device().access;
  task.device().access.mcc.clear();
  startWithProxy("proxy.example.com");
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSendWaitsForDns);
  bob.expectSilence(300ms);
  EXPECT_THAT(app.events, IsEmpty());

  task.device().access = known;
  bob.expect("MESSAGE", 100ms);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendDoneEvent));
}

TEST_F(NextHopFlow, AnUnknownNameFailsTheWaitingSendAndEveryLaterOne) {
  startWithProxy("nowhere.example.com");
  SipClientConnection* request = newRequest("MESSAGE");
  EXPECT_EQ(request->send(), kSendWaitsForDns);
  bob.expectSilence(1s);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendFailedEvent));
  EXPECT_EQ(request->send(), kSendDnsFailed);
}

TEST_F(NextHopFlow, WithoutAnEventListenerAWaitingSendThatFailsIsReportedAsUnanswered) {
  start();
  const struct {
    const char* proxy;
    const char* method;
    bool staysRegistered;
    int status;
  } cases[] = {
      {"nowhere.example.com", "MESSAGE", true, 777},
      {"proxy.example.com", "MESSAGE", false, 777},
      {"proxy.example.com", "INVITE", false, 999},
  };
  for (const auto& c : cases) {
    app.statuses.clear();
    task.device().config.normal.outboundProxy = c.proxy;
    SipClientConnection* request = newRequest(c.method);
    request->setConnectionEventListener(nullptr);
    EXPECT_EQ(request->send(), kSendWaitsForDns);
    task.device().config.normal.registrationStatus = c.staysRegistered;
    bob.expectSilence(1s);
    EXPECT_THAT(app.statuses, ElementsAre(c.status)) << c.proxy << ' ' << c.method;
  }
}

TEST_F(NextHopFlow, ARefusedQueryFailsTheSendAtOnce) {
  task.device().refusesNameQueries = true;
  startWithProxy("proxy.example.com");
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSendDnsFailed);

  bob.request("OPTIONS", viaHost("proxy.example.com"));
  bob.request("BYE", viaHost("proxy.example.com"));
  EXPECT_THAT(app.methods, IsEmpty());
  EXPECT_EQ(notifier->rzSipGetAnyServerConn(), nullptr);
}

TEST_F(NextHopFlow, AConnectionMayEndWhileItWaitsOrAsItHearsTheOutcome) {
  startWithProxy("proxy.example.com");
  SipClientConnection* closed = newRequest("OPTIONS");
  closed->send();
  connector->close(closed);

  app.onEvent = [](SipConnection& connection, auto) { delete &connection; };
  newRequest("MESSAGE")->send();
  bob.expect("MESSAGE");
  bob.expectSilence(1min);
}

TEST_F(NextHopFlow, ARequestIsAnnouncedOnceItsViaHostIsResolved) {
  start();
  bob.request("OPTIONS", viaHost("proxy.example.com"));
  EXPECT_THAT(app.methods, IsEmpty());
  world.runFor(200ms);
  EXPECT_THAT(app.methods, ElementsAre("OPTIONS"));
  respond(app.lastRequest(), 200);
  bob.expect(200);
}

TEST_F(NextHopFlow, TheStacksOwnRefusalWaitsForTheViaHostToo) {
  start();
  bob.request("BYE", viaHost("proxy.example.com"));
  bob.expectSilence(199ms);
  bob.expect(481, 1ms);
  EXPECT_THAT(app.methods, IsEmpty());
}

TEST_F(NextHopFlow, ARequestThatCannotBeAnsweredIsReleased) {
  start();
  bob.request("OPTIONS", viaHost("nowhere.example.com"));
  bob.request("BYE", viaHost("nowhere.example.com"));
  bob.expectSilence(200ms);
  EXPECT_THAT(app.methods, IsEmpty());
  expectIdle(task, dispatcher);
}

TEST_F(NextHopFlow, ARequestWhoseNotifierHasGoneIsReleased) {
  start();
  bob.request("OPTIONS", viaHost("proxy.example.com"));
  notifier.reset();
  bob.expectSilence(200ms);
  EXPECT_THAT(app.methods, IsEmpty());
  expectIdle(task, dispatcher);
}

TEST_F(NextHopFlow, ARequestWhoseDialogEndsMeanwhileGets481) {
  start();
  const SipText invite = bob.request("INVITE");
  respond(app.lastRequest(), 180);
  const SipText ringing = bob.expectAfterTrying(180);

  bob.requestInDialog(invite, ringing, "INFO", viaHost("proxy.example.com"));
  app.lastRequest()->closeAndRelease();
  EXPECT_EQ(bob.expect(481).cseqMethod(), "INFO");
  EXPECT_THAT(app.methods, ElementsAre("INVITE"));
}

}  // namespace
}  // namespace vesk::test
