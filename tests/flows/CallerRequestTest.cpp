// A request on a client connection, and its transaction.

#include "sip/inc/transaction/SipConnectionList.h"
#include "tests/flows/CallerFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using CallerRequest = CallerFlow;

// These tests follow one client connection from its headers and Request-URI through sending,
// repeating, receiving, failure, timeout and CANCEL to its end inside its own callback. prepare()
// builds call and place() also sends it; bob's responses then reach notifyResponse(), which
// records the status and receives the response unless onResponse takes over. The list statuses
// also holds codes that the stack reports by itself, so its exact content shows both what was told
// and what was kept quiet. Device settings are changed before the request they are meant for.
TEST_F(CallerRequest, ImsHeadersDependOnMethodAndRegistrationMode) {
  start();
  config().SetSecurityVerify("ipsec-3gpp;alg=hmac-md5-96", kMirelNormal);
  // The rows separate the two headers: in RZE_IMS a NOTIFY lacks only Security-Verify and a
  // PUBLISH only the access info. In the other modes Security-Verify is absent although a value is
  // configured.
  const struct {
    RzeRegistrationMode mode;
    const char* method;
    bool accessInfo;
    bool securityVerify;
  } cases[] = {
      {RZE_IMS, "MESSAGE", true, true},    {RZE_IMS, "NOTIFY", true, false},    {RZE_IMS, "PUBLISH", false, true},
      {kPlainMode, "INVITE", true, false}, {kIetfMode, "INVITE", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    notifier->SetRegistrationMode(c.mode);
    prepare(c.method);
    EXPECT_EQ(call->hasHeader("P-Access-Network-Info"), c.accessInfo);
    EXPECT_EQ(call->hasHeader("Security-Verify"), c.securityVerify);
  }
}

TEST_F(CallerRequest, WithoutNotifierIsAnonymousAndWithoutMethodUnsendable) {
  prepare("OPTIONS");
  // Initialising again without a notifier takes away the identity, which leaves an anonymous From
  // and no Contact.
  call->initRequest("OPTIONS", nullptr);
  EXPECT_THAT(std::string(call->headerValue("From")), testing::HasSubstr("anonymous.invalid"));
  EXPECT_FALSE(call->hasHeader("Contact"));

  // Only operation mode 7 has anonymous requests carry Security-Verify.
  config().SetSecurityVerify("ipsec-3gpp;alg=hmac-md5-96", kMirelNormal);
  for (const int mode : {RZ_CONFIG_IMS_OPRT_GENERAL_MODE, RZ_CONFIG_IMS_OPRT_PRESA_MODE}) {
    task.device().config.operationMode = mode;
    // The headers are built again on each initRequest(), so the changed mode takes effect on the
    // same connection.
    call->initRequest("OPTIONS", nullptr);
    EXPECT_EQ(call->hasHeader("Security-Verify"), mode == RZ_CONFIG_IMS_OPRT_PRESA_MODE) << mode;
  }

  // initRequest() reports the missing method only through the last error, and the connection then
  // refuses to send.
  call->initRequest(nullptr, notifier.get());
  EXPECT_EQ(call->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(call->send(), kSendFailed);
}

// An escape stays as it was written: an escaped reserved character is not the raw one (RFC 3261, 19.1.4).
TEST_F(CallerRequest, UserInfoKeepsItsEscapes) {
  // If %2C were decoded, the comma would split the header into two contacts. In the second value
  // %3B and %40 would become separators inside the user part, and the lower-case c must not be
  // rewritten either.
  EXPECT_THAT(place("MESSAGE", {{"Contact", "sip:a%2Cb@h"}}).values("Contact"), ElementsAre("sip:a%2Cb@h"));
  EXPECT_THAT(place("MESSAGE", {{"Contact", "<sip:a%3Bb%40c@h>;x=\"a:b\""}}).values("Contact"),
              ElementsAre("<sip:a%3Bb%40c@h>;x=\"a:b\""));
}

// The stored service route has room for 999 characters: what does not fit is left out whole, never cut.
TEST_F(CallerRequest, ServiceRouteIsStoredInWholeEntries) {
  // The entries are 615 and 415 characters long, so the first fits into 999 and both together do
  // not.
  const std::string first = "<sip:" + std::string(600, 'a') + "@scscf;lr>";
  const std::string second = "<sip:" + std::string(400, 'b') + "@scscf;lr>";
  const auto registration = place("REGISTER");
  // The short third entry would still fit after the first, at about 626 characters, but it is not
  // stored either: nothing behind a dropped entry is kept, so no route with a gap arises.
  bob.reply(registration, 200, {.headers = {"Service-Route: " + first, "Service-Route: " + second + ",<sip:c;lr>"}});
  EXPECT_EQ(parent->rzSipSetServiceRoute(kMirelNormal), 1);
  EXPECT_TRUE(log.contains("too long, dropped: " + second.substr(0, 20)));
  EXPECT_THAT(place("MESSAGE").values("Route"), ElementsAre(testing::_, first));

  // Without a comma this is one entry of 1230 characters. Nothing of it is stored, and the route
  // of the previous registration is gone as well.
  bob.reply(place("REGISTER"), 200, {.headers = {"Service-Route: " + first + first}});
  EXPECT_EQ(parent->rzSipSetServiceRoute(kMirelNormal), 1);
  EXPECT_THAT(place("MESSAGE").values("Route"), ElementsAre(testing::_));
}

TEST_F(CallerRequest, RequestUriIsCheckedWhateverItsScheme) {
  // Only the URI itself is stored: display name, brackets and parameters after the bracket go,
  // parameters inside it stay. An empty string marks a refusal. Spaces and line breaks are refused
  // for other schemes than sip too, as they would break the request line, and a REGISTER takes no
  // user part.
  const struct {
    const char* method;
    const char* given;
    const char* stored;
  } cases[] = {
      {"INVITE", "\"B <b>\" <sip:bob@host;transport=udp>;expires=5", "sip:bob@host;transport=udp"},
      {"INVITE", "sip:*31#@host", "sip:*31#@host"},
      {"INVITE", "<tel:+15550101>", "tel:+15550101"},
      {"INVITE", "<sips:bob@host>", "sips:bob@host"},
      {"INVITE", "<urn:service:sos>", "urn:service:sos"},
      {"INVITE", "<urn:a SIP/2.0>", ""},
      {"INVITE", "<sips:bob@host\r\nX: y>", ""},
      {"INVITE", "<>", ""},
      {"INVITE", "*", ""},
      {"INVITE", "sip:", ""},
      {"REGISTER", "sip:bob@host", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    prepare(c.method);
    EXPECT_EQ(call->rzSipSetRequestURI(c.given), *c.stored ? 0 : 1);
    EXPECT_EQ(call->requestUri(), c.stored);
  }

  prepare("INVITE");
  // The URI in brackets does not count as given by the application, the bare one does. After both
  // calls the Request-URI reads sip:carol@host, without the x parameter.
  call->setRequestURI("<sip:carol@host>");
  EXPECT_FALSE(call->hasApplicationRequestUri());
  call->setRequestURI("sip:carol@host;x=1");
  EXPECT_TRUE(call->hasApplicationRequestUri());
  EXPECT_EQ(call->requestUri(), "sip:carol@host");
}

TEST_F(CallerRequest, IsRepeatedWholeAfterProvisionalResponsesWereReceived) {
  const auto message = place("MESSAGE");
  for (const int status : {100, 182, 183}) bob.reply(message, status);
  // The 100 to a MESSAGE is not reported, unlike a 100 to an INVITE.
  EXPECT_THAT(statuses, ElementsAre(182, 183));

  const auto again = bob.expect("MESSAGE", 1min);
  EXPECT_EQ(again.text, message.text);
  EXPECT_EQ(again.time - message.time, host::Millis(config().GetTimerT2(kMirelNormal)));

  // Nor does that text outlast its request.
  bob.drain(5min);
  EXPECT_EQ(statuses.back(), kStatusNoFinalResponse);
  // The same connection is used again, so a text kept from the MESSAGE would show up in place of
  // the OPTIONS.
  call->initRequest("OPTIONS", notifier.get());
  bob.reply(transmit(*call), 200);
  EXPECT_EQ(statuses.back(), 200);
}

TEST_F(CallerRequest, IsNeverRepeatedOverTcp) {
  // A threshold of one byte sends every request over TCP, where the transport itself takes care of
  // loss.
  task.device().config.sip.tcpThreshold = 1;
  const auto message = place("MESSAGE");
  ASSERT_TRUE(message.overTcp());
  bob.reply(message, 100);
  bob.expectSilence(5min);
}

TEST_F(CallerRequest, ResponsesWaitUntilTheyAreReceived) {
  // An empty callback takes the place of receiving, so the responses stay queued in the
  // connection.
  onResponse = [](SipClientConnection&) {};
  const auto invite = place("INVITE");
  // The second 100 is dropped. Each response has its status as body and tag, so the test can tell
  // which one was received.
  for (const int status : {100, 100, 180, 183})
    bob.reply(invite, status, {.body = std::to_string(status), .toTag = std::to_string(status)});
  EXPECT_THAT(statuses, ElementsAre(100, 180, 183));

  EXPECT_EQ(call->receive(5), 0);
  EXPECT_EQ(call->GetLastErrorCode(), kErrInvalidArgument);
  // This takes the newest response, the 183, out of turn. The two left then come oldest first, and
  // receive() returns 0 once the queue is empty.
  EXPECT_EQ(call->rzSipReceiveLastConnection(), 1);
  EXPECT_EQ(call->body(), "183");
  for (const int status : {100, 180}) {
    EXPECT_EQ(call->receive(0), 1);
    EXPECT_EQ(call->getStatusCode(), status);
  }
  EXPECT_EQ(call->receive(0), 0);
}

// Nobody would ever fetch these responses, so neither the 180, the repeated 200 nor the answer of
// another fork may leave anything behind.
TEST_F(CallerRequest, ResponsesThatNoListenerHearsAreNotKept) {
  const auto invite = place("INVITE");
  call->setListener(nullptr);
  bob.reply(invite, 180);
  const auto ok = bob.reply(invite, 200);
  for (int copy = 0; copy < 3; ++copy) bob.repeat(ok);
  bob.reply(invite, 200, {.toTag = "other-fork"});
  EXPECT_EQ(call->receive(0), 0);
  EXPECT_EQ(call->forkCount(), 0u);
}

TEST_F(CallerRequest, CallersListKeepsHeadAndTailRight) {
  SipClientConnection a(kResponseCarrier);
  SipClientConnection b(kResponseCarrier);
  SipConnectionList* head = nullptr;
  SipConnectionList* tail = nullptr;
  for (auto* connection : {&a, &b}) SipClientConnection::rzSipAddClientConnInList(connection, &head, &tail);

  // Removing the last node must move tail back to the one before it. A second removal finds
  // nothing and returns 0, and removing the only node clears both pointers.
  EXPECT_EQ(SipClientConnection::rzSipRemoveClientConnNodeInList(&b, &head, &tail), 1);
  EXPECT_EQ(tail, head);
  EXPECT_EQ(SipClientConnection::rzSipRemoveClientConnNodeInList(&b, &head, &tail), 0);
  EXPECT_EQ(SipClientConnection::rzSipRemoveClientConnNodeInList(&a, &head, &tail), 1);
  EXPECT_TRUE(!head && !tail);
}

// A failed INVITE.

class CallerFailure : public CallerFlow, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(CallerFailure, IsReportedOnceAndAcknowledgedEachTime) {
  const auto [status, overTcp] = GetParam();
  // The Subject of 400 characters lifts the INVITE over the threshold of 700, and 0 keeps it on
  // UDP. The assertion below confirms both.
  task.device().config.sip.tcpThreshold = overTcp ? 700 : 0;
  // The temporary string lives until the end of this statement, so its pointer is valid while
  // place() sets the header.
  const auto invite = place("INVITE", {{"Require", "precondition"}, {"Subject", std::string(400, 's').c_str()}});
  ASSERT_EQ(invite.overTcp(), overTcp);
  bob.reply(invite, 180);
  const auto failure = bob.reply(invite, status, {.headers = {"Require: timer"}});
  EXPECT_TRUE(dialog()->isTerminated());

  const auto ack = bob.expect("ACK");
  for (const char* name : {"Via", "From", "Route", "Call-ID"}) EXPECT_EQ(ack.header(name), invite.header(name));
  EXPECT_EQ(ack.requestUri(), invite.requestUri());
  EXPECT_EQ(ack.toTag(), "bob-tag");
  EXPECT_EQ(ack.cseq(), invite.cseq());
  // Neither the Require of the INVITE nor that of the response may pass into the ACK.
  EXPECT_EQ(ack.header("Require"), "");
  // The ACK goes the way its INVITE went, or it would miss the transaction it ends.
  EXPECT_EQ(ack.overTcp(), overTcp);

  // A repeated failure means that the ACK was lost. The same text is sent again and the listener
  // hears nothing new.
  bob.repeat(failure);
  const auto again = bob.expect("ACK");
  EXPECT_EQ(again.text, ack.text);
  EXPECT_EQ(again.overTcp(), overTcp);
  bob.expectSilence(5min);
  EXPECT_THAT(statuses, ElementsAre(180, status, kStatusCleanUp));
}

// A redirection such as 302 takes the same path as the errors, and 486 runs over both transports.
INSTANTIATE_TEST_SUITE_P(, CallerFailure,
                         testing::Values(std::tuple(302, false), std::tuple(486, false), std::tuple(486, true),
                                         std::tuple(503, false), std::tuple(603, false)));

// Timer B.

struct RingingCase {
  int mode;
  // The provisional status that bob sends before he falls silent.
  int status;
  // Whether the stack gives up by itself; if not, the call goes on ringing through ten silent
  // minutes.
  bool timesOut;
};

class CallerRinging : public CallerFlow, public testing::WithParamInterface<RingingCase> {};

// A call that rings too long is cancelled, so that the callee hears of its end too (RFC 3261, 9.1). Its final response
// is still acknowledged, and tells the listener nothing more.
TEST_P(CallerRinging, TimesOutUnlessTheOperatorSaysOtherwise) {
  const auto [mode, status, timesOut] = GetParam();
  task.device().config.operationMode = mode;
  const auto invite = place("INVITE");
  bob.reply(invite, status);
  if (timesOut) {
    // Timer B is 64 * T1, 32 s when T1 is 500 ms, so 40 s leaves some room.
    const auto cancel = bob.expect("CANCEL", 40s);
    EXPECT_EQ(cancel.branch(), invite.branch());
    bob.reply(cancel, 200);
    bob.reply(invite, 487);
    EXPECT_EQ(bob.expect("ACK").branch(), invite.branch());
  }
  bob.expectSilence(10min);
  if (timesOut) {
    EXPECT_THAT(statuses, ElementsAre(status, kStatusTransactionTimeout));
    EXPECT_TRUE(call->transactions().empty());
  } else {
    EXPECT_THAT(statuses, ElementsAre(status));
  }
}

// The mode and the status decide together: SOREL goes on waiting after a 183 but not after a 199,
// and a lone 100 stops the timeout in PRESA but not in NARIN.
INSTANTIATE_TEST_SUITE_P(, CallerRinging,
                         testing::Values(RingingCase{RZ_CONFIG_IMS_OPRT_GENERAL_MODE, 180, true},
                                         RingingCase{RZ_CONFIG_IMS_OPRT_SOREL_MODE, 183, false},
                                         RingingCase{RZ_CONFIG_IMS_OPRT_SOREL_MODE, 199, true},
                                         RingingCase{RZ_CONFIG_IMS_OPRT_NARIN_MODE, 100, true},
                                         RingingCase{RZ_CONFIG_IMS_OPRT_PRESA_MODE, 100, false}));

// CANCEL.

class CallerCancel : public CallerFlow {
 protected:
  // A CANCEL finds its INVITE by the same Via branch and must copy Request-URI, Call-ID, To, From
  // and the CSeq number (RFC 3261, 9.1). To is compared with the INVITE, so a tag from a
  // provisional response must not appear in it.
  SipText expectCancelOf(const SipText& invite) {
    const auto cancel = bob.expect("CANCEL");
    for (const char* name : {"Via", "From", "To", "Call-ID", "Route"}) {
      EXPECT_EQ(cancel.header(name), invite.header(name)) << name;
    }
    EXPECT_EQ(cancel.requestUri(), invite.requestUri());
    EXPECT_EQ(cancel.cseq(), invite.cseq());
    EXPECT_THAT(cancel.text, testing::HasSubstr("\r\nl: 0\r\n"));
    return cancel;
  }
};

TEST_F(CallerCancel, RepeatsTheInviteAfterAProvisionalResponse) {
  const auto invite = place("INVITE");
  // The received parameter is the peer's addition, so a CANCEL built from the Via of the response
  // would differ from the INVITE.
  bob.reply(invite, 183, {.headers = {"Via: " + invite.header("Via") + ";received=198.51.100.7"}});
  SipClientConnection* connection = call->initCancel();
  ASSERT_NE(connection, nullptr);
  const auto cancel = expectCancelOf(invite);

  // A second call makes no new CANCEL: it returns the same connection and sends the same text
  // again.
  EXPECT_EQ(call->initCancel(), connection);
  EXPECT_EQ(bob.expect("CANCEL").text, cancel.text);
  bob.reply(cancel, 200);
  bob.reply(invite, 487);
  bob.expect("ACK");
  // The 200 belongs to the CANCEL; the INVITE ends with its own 487.
  EXPECT_THAT(statuses, ElementsAre(183, 200, 487));

  bob.expectSilence(5min);
  EXPECT_EQ(call->initCancel(), nullptr);
}

TEST_F(CallerCancel, WaitsForTheFirstProvisionalResponse) {
  const auto invite = place("INVITE");
  // Null here does not mean that the wish is lost. The CANCEL is put off and leaves by itself with
  // the first provisional response.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(call->initCancel(), nullptr);
  EXPECT_EQ(call->GetLastErrorCode(), kErrGeneral);
  bob.expectSilence(30s);

  bob.reply(invite, 180);
  expectCancelOf(invite);
  EXPECT_EQ(call->cancelState(), kCancelSent);
  EXPECT_THAT(statuses, ElementsAre(180));
}

TEST_F(CallerCancel, OfALostInviteEndsWithTimerB) {
  place("INVITE");
  call->initCancel();
  bob.expectSilence(32s);
  // With no provisional response the CANCEL never leaves, and the listener hears only of the
  // timeout.
  EXPECT_THAT(statuses, ElementsAre(999));
}

TEST_F(CallerCancel, OutlivesTheCloseOfItsInvite) {
  const auto invite = place("INVITE");
  call->initCancel();
  // The connection closes while the CANCEL still waits. The transaction lives on, sends it after
  // the 100 and acknowledges the 487, but nobody is told.
  connector->close(call.get());
  bob.reply(invite, 100);
  bob.reply(expectCancelOf(invite), 200);
  bob.reply(invite, 487);
  bob.expect("ACK");
  EXPECT_THAT(statuses, IsEmpty());
}

TEST_F(CallerCancel, WaitsAgainAfterTheInviteWasSentAnew) {
  const auto first = place("INVITE");
  bob.reply(first, 100);
  bob.reply(first, 483);
  bob.expect("ACK");
  call->initRequest("INVITE", notifier.get());
  const auto second = transmit(*call);

  // The 100 belonged to the first INVITE. If it still counted, this CANCEL would leave before the
  // second INVITE was answered.
  call->initCancel();
  bob.expectSilence();
  bob.reply(second, 100);
  expectCancelOf(second);
}

TEST_F(CallerCancel, DropsAnInviteThatWaitsForDns) {
  // A proxy given by name makes send() wait for the lookup, so nothing is on the wire yet.
  task.device().config.normal.outboundProxy = "proxy.example.com";
  world.wire().addName("proxy.example.com", kBobIp);
  prepare("INVITE");
  ASSERT_EQ(call->send(), kSendWaitsForDns);

  EXPECT_EQ(call->initCancel(), nullptr);
  // With nothing sent there is nothing to cancel at the peer, so the stack reports a 487 itself.
  // The name can be resolved, yet the INVITE must not follow.
  EXPECT_THAT(statuses, ElementsAre(487));
  bob.expectSilence(1min);
}

TEST_F(CallerCancel, TakesAnInviteHandedToTheDispatcherAsSent) {
  prepare("INVITE");
  // This calls send() and not transmit(), because transmit() would let bob take the INVITE before
  // the cancel.
  ASSERT_EQ(call->send(), kSent);
  EXPECT_EQ(call->initCancel(), nullptr);
  // No 487 is made up here as for the DNS wait: the INVITE will still arrive, so the CANCEL waits
  // for a provisional response.
  EXPECT_THAT(statuses, IsEmpty());
  const SipText invite = bob.expect("INVITE");
  bob.expectSilence();

  bob.reply(invite, 180);
  bob.reply(expectCancelOf(invite), 200);
  bob.reply(invite, 487);
  bob.expect("ACK");
  EXPECT_THAT(statuses, ElementsAre(180, 200, 487));
}

TEST_F(CallerCancel, ThatWaitedAndIsRefusedIsReportedAndMayBeTriedAgain) {
  const auto invite = place("INVITE");
  call->initCancel();
  // Room for a single further timer is not enough for the CANCEL, so it fails at the moment it
  // would leave.
  task.device().timerCapacity = task.runningTimers() + 1;
  bob.reply(invite, 180);
  bob.expectSilence();
  // The state stays at waiting and the listener gets a 777, which lets the application call
  // initCancel() again once there is room.
  EXPECT_EQ(call->cancelState(), kCancelWaiting);
  EXPECT_THAT(statuses, ElementsAre(180, 777));

  task.device().timerCapacity = 1'000'000;
  EXPECT_NE(call->initCancel(), nullptr);
  bob.reply(expectCancelOf(invite), 200);
  EXPECT_EQ(call->cancelState(), kCancelSent);
}

TEST_F(CallerCancel, FailureIsReportedInTheLastError) {
  place("MESSAGE");
  EXPECT_EQ(call->initCancel(), nullptr);
  EXPECT_EQ(call->GetLastErrorCode(), kErrNotAllowed);
  call->initAck(200);
  EXPECT_EQ(call->GetLastErrorCode(), kErrNotAllowed);

  const auto invite = place("INVITE");
  bob.reply(invite, 200);
  // After a final response there is nothing left to cancel, which has an error code of its own,
  // apart from the one for a method that cannot be cancelled.
  EXPECT_EQ(call->initCancel(), nullptr);
  EXPECT_EQ(call->GetLastErrorCode(), kErrCancelTooLate);

  // A pending INVITE may be cancelled whatever the registration.
  bob.reply(place("INVITE"), 180);
  config().SetSipRegistrationStatus(0, kMirelNormal);
  EXPECT_NE(call->initCancel(), nullptr);
  bob.expect("CANCEL");
}

// Ending the connection from inside its listener.

enum class Ending { kClose, kCloseTwice, kDelete, kReceiveThenDelete, kDeleteNotifier };

// Each parameter is one way for a listener to end the connection that is calling it. The code that
// made the callback must not touch the connection once the listener returns.
class CallerEnding : public CallerFlow, public testing::WithParamInterface<Ending> {
 protected:
  void end() {
    switch (GetParam()) {
      case Ending::kCloseTwice:
        call->close();
        [[fallthrough]];
      case Ending::kClose:
        return connector->close(call.get());
      case Ending::kReceiveThenDelete:
        call->receive(0);
        [[fallthrough]];
      case Ending::kDelete:
        delete call.get();
        return;
      case Ending::kDeleteNotifier:
        // The notifier goes first, while its request still exists. A new one is opened because the
        // next cases need it and start() does nothing once the connector exists.
        notifier.reset();
        connector->close(call.get());
        const rzSipConnectorInitParams listening{.uri = "sip:5060"};
        notifier.reset(static_cast<SipConnectionNotifier*>(connector->open(&listening, nullptr)));
        return;
    }
  }
};

// Every row ends the connection at one reported status and then checks that nothing more is told,
// that a late 200 is ignored and that no timer or object remains.
TEST_P(CallerEnding, IsSafeInEveryResponseCallback) {
  const Extras challenge{.headers = {"WWW-Authenticate: Digest realm=\"r\""}};
  const struct {
    const char* method;
    // The status at which the listener strikes. The timeout and no-response codes come from the
    // stack during the long drain, not from bob.
    int endsAt;
    std::function<void(const SipText&)> script;
  } cases[] = {
      {"INVITE", 100, [&](auto& request) { bob.reply(request, 100); }},
      {"INVITE", 180, [&](auto& request) { bob.reply(request, 180); }},
      {"INVITE", 200, [&](auto& request) { bob.reply(request, 200); }},
      {"INVITE", 486, [&](auto& request) { bob.reply(request, 486); }},
      {"INVITE", kStatusCleanUp, [&](auto& request) { bob.reply(request, 603); }},
      {"INVITE", kStatusTransactionTimeout, [&](auto& request) { bob.reply(request, 401, challenge); }},
      {"INVITE", kStatusTransactionTimeout, [&](auto& request) { bob.reply(request, 180); }},
      {"INVITE", 200,
       [&](auto& request) {
         bob.reply(request, 180);
         call->initCancel();
         // Here the 200 that ends the connection answers the CANCEL, while the INVITE is still
         // pending.
         bob.reply(bob.expect("CANCEL"), 200);
       }},
      {"SUBSCRIBE", 200, [&](auto& request) { bob.reply(request, 200, {.headers = {"Record-Route: <sip:p;lr>"}}); }},
      {"MESSAGE", 404, [&](auto& request) { bob.reply(request, 404); }},
      {"MESSAGE", kStatusNoFinalResponse, [](auto&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.endsAt);
    onResponse = [&](SipClientConnection& response) {
      if (response.rzSipGetStatusCode() == c.endsAt) end();
    };
    const auto request = place(c.method);
    c.script(request);
    bob.drain(5min);
    EXPECT_EQ(statuses.back(), c.endsAt);

    statuses.clear();
    bob.reply(request, 200);
    bob.drain(5min);
    EXPECT_THAT(statuses, IsEmpty());
    // The weak reference is empty, so the connection is really gone whichever way it ended.
    EXPECT_FALSE(call);
    expectIdle(task, dispatcher);
  }
}

TEST_P(CallerEnding, IsSafeInDialogEvents) {
  // onResponse stays unset, because CallerFlow attaches the dialog listener only on the path that
  // receives the response itself.
  onDialogEvent = [&] { end(); };
  const auto forked = place("INVITE");
  bob.reply(forked, 180, {.toTag = "slow"});
  bob.reply(forked, 180, {.toTag = "slower"});
  // A third tag answers and leaves two forks waiting, but just one event of that kind may come, as
  // the connection ends inside it.
  bob.reply(forked, 200);
  bob.drain(5min);

  // With refresher=uas the peer has to refresh the session within 90 seconds. Bob never does, so
  // the session expires during the drain.
  bob.reply(place("INVITE", {{"Supported", "timer"}}), 200, {.headers = {"Session-Expires: 90;refresher=uas"}});
  bob.drain(5min);
  ASSERT_EQ(dialogEvents.size(), 2u);
  EXPECT_EQ(dialogEvents[0].event, kFinalResponseWaitExpiredEvent);
  EXPECT_EQ(dialogEvents[1].event, kSessionExpiredEvent);
}

INSTANTIATE_TEST_SUITE_P(, CallerEnding,
                         testing::Values(Ending::kClose, Ending::kCloseTwice, Ending::kDelete,
                                         Ending::kReceiveThenDelete, Ending::kDeleteNotifier));

}  // namespace
}  // namespace vesk::test
