/*
 * Checks how SipSubscribeService starts, refreshes and ends a subscription, seen from both ends:
 * the messages that bob gets, and the reports and requests that `above` records. A test usually
 * opens a service through subscribeAnew(), answers its SUBSCRIBE, and then runs on to the next
 * message, silence or report. accept() keeps its answer in `ok`, from which later in-dialog
 * requests are built and delays are measured, so it has to come before them. Reports and requests
 * are compared as whole lists, so an extra one fails a test as a missing one does.
 */
#include "imscore/sipcore/inc/SipSubscribeService.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The 10 seconds named here are shorter than the grants in the tests that send it (100 or 3600),
// so a refresh timed by the NOTIFY would miss the 50 s expected in the first test.
const Extras kNotification{.headers = {"Event: presence", "Subscription-State: active;expires=10"}};

Extras granting(const std::string& seconds) { return {.headers = {"Expires: " + seconds}}; }

class Subscription : public SessionFlow {
 protected:
  Subscription() { start(); }

  SipText subscribe() {
    EXPECT_EQ(service->Subscribe(bob.uri().c_str(), "presence"), 0);
    return bob.expect("SUBSCRIBE");
  }

  // The new service is open before the assignment destroys the old one, and the reports are
  // cleared only after that, so nothing from an earlier round counts in the next.
  SipText subscribeAnew() {
    service = open<SipSubscribeService>(nullptr);
    above.reports.clear();
    return subscribe();
  }

  SipText unsubscribe() {
    EXPECT_EQ(service->UnSubscribe(bob.uri().c_str(), "presence"), 0);
    const SipText request = bob.expect("SUBSCRIBE");
    EXPECT_THAT(request.values("Expires"), ElementsAre("0"));
    return request;
  }

  // The phone sent the SUBSCRIBE, so its route set is this Record-Route read backwards: kNearProxy
  // first, then kFarProxy.
  SipText accept(const SipText& request, const std::string& seconds) {
    return ok = bob.reply(request, 200,
                          {.headers = {"Expires: " + seconds, "Record-Route: " + kFarProxy + ", " + kNearProxy}});
  }

  std::unique_ptr<SipSubscribeService> service;
};

TEST_F(Subscription, LivesThroughARefreshAndTheLossOfItsDialog) {
  for (const int loss : {481, 503}) {
    SCOPED_TRACE(loss);
    SipText request = subscribeAnew();
    EXPECT_EQ(request.header("Expires"), "600000");
    // Min-Expires has to replace the time asked for, and the later refresh still asks for 700000,
    // not for the 100 granted.
    request = provokeResend(request, 423, {.headers = {"Min-Expires: 700000"}});
    EXPECT_THAT(request.values("Expires"), ElementsAre("700000"));
    bob.reply(request, 183);
    accept(request, "100");

    bob.requestInDialog(request, ok, "NOTIFY", kNotification);
    bob.expect(200);
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcNotifyReceived));
    above.closeHandlers();

    const SipText refresh = bob.expect("SUBSCRIBE", 1h);
    EXPECT_EQ(refresh.time - ok.time, 50s);
    expectInDialog(refresh);
    EXPECT_EQ(refresh.cseq(), request.cseq() + 1);
    EXPECT_EQ(refresh.header("Expires"), "700000");
    bob.reply(refresh, loss);
    bob.expectSilence(1min);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcSubscribeOk, kCcSubscribeFailed, CC_GENERIC_CLEANUP));

    // Nothing of the lost dialog may pass into the new request: it needs a new Call-ID, no To tag,
    // bob's own URI as its target, and no route through kFarProxy.
    request = subscribe();
    EXPECT_NE(request.callId(), refresh.callId());
    EXPECT_EQ(request.toTag(), "");
    EXPECT_EQ(request.requestUri(), bob.uri());
    EXPECT_THAT(request.values("Route"), testing::Not(testing::Contains(kFarProxy)));
    accept(request, "100");

    const SipText last = provokeResend(unsubscribe(), 407, proxy.challenge());
    expectInDialog(last);
    EXPECT_TRUE(proxy.accepts(last));
    EXPECT_EQ(last.header("Expires"), "0");
    bob.reply(last, 200);
    // The closing NOTIFY comes after the 200 to the unsubscription, so the dialog has to outlast
    // that answer.
    bob.requestInDialog(request, ok, "NOTIFY", {.headers = {"Event: presence", "Subscription-State: terminated"}});
    bob.expect(200);
    bob.expectSilence(1h);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcSubscribeOk, kCcUnsubscribeOk));
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcNotifyReceived));
  }
}

// The expected delays are half of the granted time, in whole seconds, below 1200 s, and the
// granted time less 600 s from there on: 1199 gives 599, and 7200 gives 6600. Half of 1 would
// round down to 0, so the delay is 1 s there. The largest grant is held to UINT32_MAX
// milliseconds. Without a usable time in the answer, the 600000 s asked for count, which gives
// 599400.
TEST_F(Subscription, TheRefreshFollowsTheGrantedTime) {
  const auto contact = [&](const char* end) { return Extras{.headers = {"Contact: <" + bob.contact() + ">" + end}}; };
  const std::pair<Extras, host::Millis> cases[] = {
      {granting("1"), 1s},
      {granting("1199"), 599s},
      {granting("1200"), 600s},
      {granting("4294967295"), host::Millis(UINT32_MAX)},
      {contact(";expires=7200"), 6600s},
      {contact(";expires"), 599'400s},
      {{}, 599'400s},
  };
  for (const auto& [extras, delay] : cases) {
    ok = bob.reply(subscribeAnew(), 202, extras);
    const SipText refresh = bob.expect("SUBSCRIBE", delay + 1s);
    EXPECT_EQ(refresh.time - ok.time, delay) << ok;
    bob.reply(refresh, 200);
  }
  // A grant of 0 is still reported as a success, but no refresh follows it.
  accept(subscribeAnew(), "0");
  bob.expectSilence(1h);
  EXPECT_THAT(above.reports, ElementsAre(kCcSubscribeOk));
}

// The first request does not count as a resend: with a bound of N, bob sees N + 1 requests, and
// only the refusal of the last one is reported.
TEST_F(Subscription, ResendsAreBounded) {
  const std::pair<int, Extras> cases[] = {{401, server.challenge()}, {423, {.headers = {"Min-Expires: 1"}}}};
  for (const auto& [status, extras] : cases) {
    SipText request = subscribeAnew();
    for (int round = 0; round < KeptRequest::kMaxNegotiatedResends; ++round) {
      request = provokeResend(request, status, extras);
    }
    bob.reply(request, status, extras);
    bob.expectSilence(1s);
    EXPECT_THAT(above.reports, ElementsAre(kCcSubscribeFailed)) << status;
  }
}

// A challenge that cannot be answered ends the request at once, as any other refusal does.
TEST_F(Subscription, ChallengeOfAnUnknownAlgorithmIsAFailure) {
  const Extras unknown{.headers = {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-1024"}};
  bob.reply(subscribeAnew(), 401, unknown);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcSubscribeFailed));

  accept(subscribeAnew(), "100");
  above.reports.clear();
  bob.reply(unsubscribe(), 401, unknown);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcUnsubscribeFailed));
}

TEST_F(Subscription, AkaIsAnsweredOnlyWithAResult) {
  task.device().sim.answerDelayMs = 6000;  // longer than the challenged transaction lasts
  SipText request = provokeResend(subscribeAnew(), 401, server.akaChallenge("AKAv1-MD5", 10));
  EXPECT_TRUE(server.accepts(request));
  accept(request, "100");
  // The card takes a challenge only if its sequence number is new, so the numbers rise through
  // this test, and the 1 further down is the stale one.
  request = provokeResend(bob.expect("SUBSCRIBE", 1h), 407, proxy.akaChallenge("AKAv2-MD5", 11));
  EXPECT_TRUE(proxy.accepts(request));
  expectInDialog(request);
  accept(request, "100");

  // The card has seen this sequence number, and asks for resynchronisation.
  bob.reply(unsubscribe(), 401, server.akaChallenge("AKAv1-MD5", 1));
  bob.expectSilence(1min);
  EXPECT_THAT(above.reports, ElementsAre(kCcSubscribeOk, kCcSubscribeOk, kCcUnsubscribeFailed));

  sim().script({kKelAuthNetworkRejected, std::vector<uint8_t>()});
  bob.reply(subscribeAnew(), 401, server.akaChallenge("AKAv1-MD5", 12));
  bob.expectSilence(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcSubscribeFailed));

  // The service goes while the card is still working; the late result must neither be reported nor
  // cause a request.
  bob.reply(subscribe(), 401, server.akaChallenge("AKAv1-MD5", 13));
  EXPECT_EQ(sim().pendingRequests(), 1u);
  service.reset();
  bob.expectSilence(1min);
  EXPECT_THAT(above.reports, IsEmpty());
}

TEST_F(Subscription, TheListenerMayDeleteItInAnyReport) {
  // The service is destroyed inside its own report, so it must not touch its members once the
  // listener returns.
  above.onReport = [&](auto&, rzErrorCodes) { service.reset(); };
  // Status 0 means that bob never answers, and the drain lets the transaction time out. The 401
  // carries no challenge, so there is nothing to resend with.
  const std::pair<int, rzErrorCodes> cases[] = {{200, kCcSubscribeOk},
                                                {204, kCcSubscribeOk},
                                                {401, kCcSubscribeFailed},
                                                {404, kCcSubscribeFailed},
                                                {0, kCcSubscribeFailed}};
  for (const auto& [status, code] : cases) {
    const SipText request = subscribeAnew();
    if (status != 0) bob.reply(request, status);
    bob.drain(5min);
    EXPECT_THAT(above.reports, ElementsAre(code)) << status;
  }
}

TEST_F(Subscription, NotifyGoesToTheListenerAndNothingElseIsKept) {
  const SipText request = subscribeAnew();
  accept(request, "3600");
  // With 0 the NOTIFY waits for the listener, and the silence shows that no answer goes out before
  // its 489.
  service->SetSendFinalResponse(0);
  bob.requestInDialog(request, ok, "NOTIFY", kNotification);
  bob.expectSilence();
  EXPECT_EQ(answer(above.lastHandler(), 489), 1);
  bob.expect(489);
  above.lastHandler()->Close();

  bob.requestInDialog(request, ok, "INFO");
  bob.drain();

  const auto unheard = make<SipSubscribeService>(processor.get(), nullptr);
  ASSERT_EQ(unheard->Open(setupUri().c_str(), kCcClientConnection), 0);
  ASSERT_EQ(unheard->Subscribe(bob.uri().c_str(), "presence"), 0);
  const SipText second = bob.expect("SUBSCRIBE");
  bob.requestInDialog(second, accept(second, "3600"), "NOTIFY", kNotification);
  unheard->Close();
  service->Close();
  world.runFor(1min);
  EXPECT_THAT(above.requests, ElementsAre(kCcNotifyReceived));
  expectIdle(task, dispatcher);
}

TEST_F(Subscription, CallsOutOfTurnSendNothing) {
  service = open<SipSubscribeService>(nullptr);
  EXPECT_EQ(service->Subscribe(bob.uri().c_str(), ""), kRequestFailed);
  EXPECT_EQ(service->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(service->ReSubscribe(bob.uri().c_str()), kRequestFailed);
  EXPECT_EQ(service->UnSubscribe(bob.uri().c_str(), "presence"), kRequestFailed);

  // From here on a subscription exists, and the calls fail because the address or the event
  // differs from it.
  accept(subscribe(), "3600");
  EXPECT_EQ(service->ReSubscribe("sip:carol@ims.example.com"), kRequestFailed);
  EXPECT_EQ(service->UnSubscribe(bob.uri().c_str(), "reg"), kRequestFailed);
  EXPECT_EQ(service->GetLastErrorCode(), kErrGeneral);
  loseRegistration();
  EXPECT_EQ(service->ReSubscribe(bob.uri().c_str()), kRequestNotRegistered);
  bob.expectSilence(1s);
}

TEST_F(Subscription, SharesTheDialogOfACall) {
  struct Owner : DialogOwner {
    SipDialog* ownedDialog(const char* dialogId) override {
      SipDialog* dialog = nullptr;
      session->CheckandReturnSipDialogInList(dialogId, &dialog);
      return dialog;
    }
    SipSessionService* session = nullptr;
  } owner;
  establish();
  owner.session = session.get();
  service = open<SipSubscribeService>(std::string(dialogId).c_str());
  service->SetSessionObject(&owner);

  const SipText request = provokeResend(subscribe(), 407, proxy.challenge());
  expectInDialog(request);
  // This answer is not stored in `ok`, which has to keep the answer to the INVITE for bob's NOTIFY
  // and BYE.
  bob.reply(request, 200, granting("100"));
  const SipText info = send("INFO");
  // Call and subscription share one CSeq count, so the INFO takes the number after the SUBSCRIBE,
  // and the refresh the one after the INFO.
  EXPECT_EQ(info.cseq(), request.cseq() + 1);
  bob.reply(info, 200);
  bob.requestInDialog(invite, ok, "NOTIFY", kNotification);
  bob.expect(200);

  const SipText refresh = bob.expect("SUBSCRIBE", 1h);
  expectInDialog(refresh);
  EXPECT_EQ(refresh.cseq(), info.cseq() + 1);
  bob.reply(refresh, 200, granting("100"));
  bob.requestInDialog(invite, ok, "BYE");
  bob.expect(200);
  EXPECT_THAT(above.requests, ElementsAre(kCcNotifyReceived, kCcByeReceived));
  above.closeHandlers();
  session.reset();

  // The BYE ended only the call; the subscription goes on in the same dialog, even without the
  // session object.
  const SipText last = unsubscribe();
  expectInDialog(last);
  EXPECT_GT(last.cseq(), refresh.cseq());
  bob.reply(last, 200);
  EXPECT_THAT(above.reports, ElementsAre(kCcSubscribeOk, kCcInfoOk, kCcSubscribeOk, kCcUnsubscribeOk));
}

}  // namespace
}  // namespace vesk::test
