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

  static Extras viaMaddr(const std::string& name) {
    return {.headers = {std::string("Via: SIP/2.0/UDP ") + kBobIp + ":5060;maddr=" + name + ";branch=z9hG4bK-named"}};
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
  bob.expect("MESSAGE", 1s);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendDoneEvent));
}

// The stack ends an answer beyond the forks' bound by itself; its ACK and BYE wait for a name like any request.
TEST_F(NextHopFlow, TheStacksOwnAckAndByeWaitForTheNameOfTheirNextHop) {
  world.wire().addName("ims.example.com", kBobIp);
  world.wire().addName("dave.example.com", "192.0.2.4");
  Peer dave{world, host::makeAddress("192.0.2.4", 5080), host::makeAddress(kAliceIp, kSipPort)};
  const struct {
    const char* proxy;
    const char* contact;
    Peer& nextHop;
  } cases[] = {
      {"proxy.example.com", "<sip:bob@192.0.2.2>", bob},
      {"", "<sip:dave@dave.example.com:5080>", dave},
  };
  startWithProxy("proxy.example.com");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contact);
    task.device().config.normal.outboundProxy = c.proxy;
    app.statuses.clear();
    EXPECT_EQ(newRequest("INVITE")->send(), kSendWaitsForDns);
    const SipText invite = bob.expect("INVITE");
    const auto answer = [&](const std::string& tag) {
      bob.reply(invite, 200, {.headers = {"Contact: " + std::string(c.contact)}, .toTag = tag});
    };
    for (int fork = 0; fork < 11; ++fork) answer("fork" + std::to_string(fork));
    // The repeat comes while the first ACK still waits for the name: each copy is acknowledged, and one BYE goes.
    answer("beyond");
    answer("beyond");
    std::vector<std::string> methods;
    SipText bye;
    for (int sent = 0; sent < 3; ++sent) {
      const SipText request = c.nextHop.next();
      EXPECT_EQ(request.toTag(), "beyond");
      methods.push_back(request.method());
      if (request.method() == "BYE") bye = request;
    }
    EXPECT_THAT(methods, testing::UnorderedElementsAre("ACK", "ACK", "BYE"));
    c.nextHop.reply(bye, 200);
    c.nextHop.expectSilence(1min);
    EXPECT_EQ(app.statuses.size(), 11u);
    connector->rzCleanClientConnList();
  }
}

// A send that waits for the access network waits no longer than its request would for an answer, and ever less often.
TEST_F(NextHopFlow, ASendThatWaitsForAnAccessNetworkThatNeverComesFailsAtTheTimeoutOfItsRequest) {
  task.device().config.sip.timers.f = 40000;
  task.device().config.sip.timerB = 20000;
  const struct {
    const char* method;
    bool hasEventListener;
    host::Millis timeout;  // Timer F or B
    std::vector<int> statuses;
    std::vector<VESK_SIP_GENERIC_STACK_EVENT> events;
  } cases[] = {
      {"MESSAGE", true, 40s, {}, {kDeferredSendFailedEvent}},
      {"MESSAGE", false, 40s, {777}, {}},
      {"INVITE", false, 20s, {999}, {}},
      {"INVITE", true, 20s, {}, {kDeferredSendFailedEvent}},
  };
  task.device().access.mcc.clear();
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    app.statuses.clear();
    app.events.clear();
    log.clear();
    SipClientConnection* request = newRequest(c.method);
    if (!c.hasEventListener) request->setConnectionEventListener(nullptr);
    EXPECT_EQ(request->send(), kSent);
    bob.expectSilence(c.timeout - 1ms);
    EXPECT_TRUE(app.statuses.empty());
    EXPECT_TRUE(app.events.empty());
    bob.expectSilence(1ms);
    EXPECT_EQ(app.statuses, c.statuses);
    EXPECT_EQ(app.events, c.events);

    const auto retries = std::ranges::count_if(log.entries(), [](const host::LogEntry& entry) {
      return entry.text.find("SipConnection::TimerEventCallback() this") != std::string::npos;
    });
    EXPECT_LT(retries, 20);
    bob.expectSilence(5min);
    connector->close(request);
  }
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

  bob.request("OPTIONS", viaMaddr("proxy.example.com"));
  bob.request("BYE", viaMaddr("proxy.example.com"));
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

// Without an outbound proxy: RFC 3261, 8.1.2.
class OwnNextHop : public NextHopFlow {
 protected:
  OwnNextHop() {
    world.wire().addName("carol.example.com", kCarolIp);
    task.device().config.normal.outboundProxy = "";
    start();
  }

  static constexpr const char* kCarolIp = "192.0.2.3";
  Peer carol{world, host::makeAddress(kCarolIp, 5070), host::makeAddress(kAliceIp, kSipPort)};
  Peer dave{world, host::makeAddress("192.0.2.4", 5080), host::makeAddress(kAliceIp, kSipPort)};
};

TEST_F(OwnNextHop, ARequestGoesToItsFirstLooseRouteOrItsRequestUri) {
  const struct {
    const char* requestUri;
    const char* route;
    int result;
    Peer& peer;
  } cases[] = {
      {"sip:carol@192.0.2.3:5070", nullptr, kSent, carol},
      {"sip:carol@carol.example.com:5070", nullptr, kSendWaitsForDns, carol},
      {"sip:bob@ims.example.com", "<sip:192.0.2.3:5070;lr>, <sip:192.0.2.4:5080;lr>", kSent, carol},
      {"sip:bob@192.0.2.2", "<sip:192.0.2.3:5070>", kSent, bob},
      {"sip:carol@192.0.2.3:5070", "<sip:192.0.2.4:5080;lr=off>", kSent, carol},
      {"sip:carol@192.0.2.3:5070", "<sip:192.0.2.4:5080;lrx>", kSent, carol},
      {"sip:carol@192.0.2.3:5070", "<sip:192.0.2.4:5080>;lr", kSent, carol},
      {"sip:bob@ims.example.com", "<sip:192.0.2.4:5080;transport=udp;LR>", kSent, dave},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestUri);
    SipClientConnection* request = newRequest("MESSAGE", c.requestUri);
    if (c.route) request->replaceHeader("Route", c.route);
    EXPECT_EQ(request->send(), c.result);
    c.peer.reply(c.peer.expect("MESSAGE"), 200);
  }
  EXPECT_EQ(app.statuses, std::vector<int>(std::size(cases), 200));
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendDoneEvent));
}

TEST_F(OwnNextHop, ANextHopWithoutAUsableHostFailsTheSend) {
  EXPECT_EQ(newRequest("MESSAGE", "tel:+15550100")->send(), kSendDnsFailed);
  EXPECT_EQ(newRequest("MESSAGE", "sip:carol@nowhere.example.com")->send(), kSendWaitsForDns);
  bob.expectSilence(1s);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendFailedEvent));
}

TEST_F(OwnNextHop, TheRequestsOfADialogGoToItsRemoteTarget) {
  SipClientConnection* invite = newRequest("INVITE", "sip:carol@192.0.2.3:5070");
  ASSERT_EQ(invite->send(), kSent);
  carol.reply(carol.expect("INVITE"), 200, {.headers = {"Contact: <sip:dave@192.0.2.4:5080>"}});
  ASSERT_THAT(app.statuses, ElementsAre(200));

  invite->initAck();
  EXPECT_EQ(invite->send(), kSent);
  dave.expect("ACK");
  ASSERT_NE(invite->receiveDialog(), nullptr);
  const OpenConnection<SipClientConnection> bye(invite->receiveDialog()->getNewClientConnection("BYE"));
  ASSERT_NE(bye, nullptr);
  bye->setListener(&app);
  EXPECT_EQ(bye->send(), kSent);
  dave.reply(dave.expect("BYE"), 200);
  carol.expectSilence();
  EXPECT_THAT(app.statuses, ElementsAre(200, 200));
}

// RFC 3261, 12.2.1.1: behind a strict first hop the Request-URI names it, without what a Request-URI may not carry,
// and the remote target ends the Route values, whatever the Route values before it say.
TEST_F(OwnNextHop, TheRequestsOfADialogGoToTheFirstHopOfItsRouteSet) {
  Peer far{world, host::makeAddress("192.0.2.5", kSipPort), host::makeAddress(kAliceIp, kSipPort)};
  const std::string target = "<sip:carol@192.0.2.3:5070>";
  const struct {
    const char* recordRoute;  // as the answer carries it: the caller's route set is the reverse
    Peer& firstHop;
    std::string requestUri;
    std::vector<std::string> routes;
  } cases[] = {
      {"<sip:192.0.2.5:5060;lr>, <sip:192.0.2.4:5080>",
       dave,
       "sip:192.0.2.4:5080",
       {"<sip:192.0.2.5:5060;lr>", target}},
      {"<sip:192.0.2.4:5080;lr>, <sip:192.0.2.5:5060>", far, "sip:192.0.2.5:5060", {"<sip:192.0.2.4:5080;lr>", target}},
      {"<sip:192.0.2.5:5060;lr>, <sip:192.0.2.4:5080;lr>",
       dave,
       "sip:carol@192.0.2.3:5070",
       {"<sip:192.0.2.4:5080;lr>", "<sip:192.0.2.5:5060;lr>"}},
      {"<sip:192.0.2.5:5060>, <sip:192.0.2.4:5080>", dave, "sip:192.0.2.4:5080", {"<sip:192.0.2.5:5060>", target}},
      {"<sip:192.0.2.4:5080>", dave, "sip:192.0.2.4:5080", {target}},
      // A header parameter, a method and headers have no place in a Request-URI (RFC 3261, 19.1.1).
      {"<sip:192.0.2.4:5080;transport=udp;method=INVITE?Subject=x>;keep=1",
       dave,
       "sip:192.0.2.4:5080;transport=udp",
       {target}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recordRoute);
    app.statuses.clear();
    SipClientConnection* invite = newRequest("INVITE", "sip:carol@192.0.2.3:5070");
    ASSERT_EQ(invite->send(), kSent);
    carol.reply(carol.expect("INVITE"), 200,
                {.headers = {"Record-Route: " + std::string(c.recordRoute), "Contact: " + target}});
    ASSERT_THAT(app.statuses, ElementsAre(200));

    invite->initAck();
    EXPECT_EQ(invite->send(), kSent);
    const SipText ack = c.firstHop.expect("ACK");
    ASSERT_NE(invite->receiveDialog(), nullptr);
    const OpenConnection<SipClientConnection> bye(invite->receiveDialog()->getNewClientConnection("BYE"));
    ASSERT_NE(bye, nullptr);
    bye->setListener(&app);
    EXPECT_EQ(bye->send(), kSent);
    const SipText byeSent = c.firstHop.expect("BYE");
    for (const SipText& sent : {ack, byeSent}) {
      SCOPED_TRACE(sent.method());
      EXPECT_EQ(sent.requestUri(), c.requestUri);
      EXPECT_EQ(sent.values("Route"), c.routes);
    }
    c.firstHop.reply(byeSent, 200);
    for (Peer* other : {&carol, &dave, &far}) {
      if (other != &c.firstHop) other->expectSilence();
    }
  }
}

TEST_F(NextHopFlow, ARequestIsAnnouncedOnceItsMaddrIsResolved) {
  start();
  bob.request("OPTIONS", viaMaddr("proxy.example.com"));
  EXPECT_THAT(app.methods, IsEmpty());
  world.runFor(200ms);
  EXPECT_THAT(app.methods, ElementsAre("OPTIONS"));
  respond(app.lastRequest(), 200);
  bob.expect(200);
}

TEST_F(NextHopFlow, TheStacksOwnRefusalWaitsForTheMaddrToo) {
  start();
  bob.request("BYE", viaMaddr("proxy.example.com"));
  bob.expectSilence(199ms);
  bob.expect(481, 1ms);
  EXPECT_THAT(app.methods, IsEmpty());
}

TEST_F(NextHopFlow, ARequestThatCannotBeAnsweredIsReleased) {
  start();
  bob.request("OPTIONS", viaMaddr("nowhere.example.com"));
  bob.request("BYE", viaMaddr("nowhere.example.com"));
  bob.expectSilence(200ms);
  EXPECT_THAT(app.methods, IsEmpty());
  expectIdle(task, dispatcher);
}

TEST_F(NextHopFlow, ARequestWhoseNotifierHasGoneIsReleased) {
  start();
  bob.request("OPTIONS", viaMaddr("proxy.example.com"));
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

  bob.requestInDialog(invite, ringing, "INFO", viaMaddr("proxy.example.com"));
  app.lastRequest()->closeAndRelease();
  EXPECT_EQ(bob.expect(481).cseqMethod(), "INFO");
  EXPECT_THAT(app.methods, ElementsAre("INVITE"));
}

}  // namespace
}  // namespace vesk::test
