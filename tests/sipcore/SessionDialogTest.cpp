// An established call: the peer's requests, re-INVITEs and session refreshes.

#include "host/kel/Memory.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Settings = rzSessionTimerConfigParams;
using EstablishedCall = SessionFlow;

// The interval may bring parameters of its own, as in "700;refresher=uac".
Extras offering(const std::string& interval) {
  return {.headers = {"Supported: timer", "Session-Expires: " + interval}};
}

TEST_F(EstablishedCall, EachReceivedMethodHasItsCode) {
  // BYE has to stay last, because it ends the dialog that the other requests arrive in.
  const std::pair<const char*, rzErrorCodes> cases[] = {
      {"MESSAGE", kCcMessageReceived}, {"OPTIONS", kCcOptionsReceived}, {"INFO", kCcInfoReceived},
      {"UPDATE", kCcUpdateReceived},   {"REFER", kCcReferReceived},     {"INVITE", kCcReInviteReceived},
      {"BYE", kCcByeReceived},
  };
  establish();
  for (const auto& [method, code] : cases) {
    // Refer-To matters to REFER alone, but sending it with each method keeps the loop uniform.
    bob.requestInDialog(invite, ok, method, {.headers = {"Refer-To: <sip:carol@ims.example.com>"}});
    // Taking the requests also empties the list, so one code is expected in each round and not a
    // growing series.
    ASSERT_THAT(above.takeRequests(), ElementsAre(code)) << method;
    EXPECT_STREQ(above.lastHandler()->getSipDialogID(), id());
  }
}

TEST_F(EstablishedCall, RequestsThatTheListenerNeverSeesAreClosed) {
  timer = {.m_nSessionExpires = 1800, .m_nMinSE = 600};
  establish({"Session-Expires: 1800;refresher=uas"});
  // 100 seconds is below the configured minimum of 600, so the stack answers 422 by itself and
  // names the minimum.
  bob.requestInDialog(invite, ok, "UPDATE", offering("100"));
  EXPECT_EQ(bob.expect(422).header("Min-SE"), "600");
  bob.requestInDialog(invite, ok, "PUBLISH");
  // The minute gives both server transactions time to end, so that a connection object still
  // allocated afterwards is one that nobody closed.
  bob.drain(1min);
  EXPECT_THAT(above.requests, IsEmpty());
  EXPECT_THAT(host::liveAllocations(), testing::Each(testing::Not(HasSubstr("T = SipServerConnection"))));

  // 700 seconds is above the minimum, so this UPDATE does reach the listener, which has to answer
  // it itself.
  bob.requestInDialog(invite, ok, "UPDATE", offering("700;refresher=uac"));
  EXPECT_THAT(above.requests, ElementsAre(kCcUpdateReceived));
  EXPECT_EQ(answer(above.lastHandler(), 200), 1);
  EXPECT_EQ(bob.expect(200).header("Session-Expires"), "700;refresher=uac");
  // Bob sent the UPDATE, so refresher=uac leaves the refreshing to him. He stays silent, and the
  // session expires after the new 700 seconds, not the 1800 agreed at first.
  bob.expectSilence(700s);
  EXPECT_THAT(above.reports, ElementsAre(kCcSessionExpired));
}

// The additional headers reach every later request, but not what a request was given for itself.
TEST_F(EstablishedCall, EachRequestCarriesOnlyWhatIsMeantForLaterRequestsToo) {
  // The call is set up by hand and not by establish(), whose Record-Route headers would put a
  // Route into the later requests and hide one wrongly kept from the INVITE.
  start();
  session = open<SipSessionService>();
  const Settings settings{
      .m_nSessionExpires = 1800, .m_nMinSE = 90, .m_eRefreshMethod = Settings::kRefreshByUpdate, .m_bRequireHeader = 1};
  ASSERT_EQ(session->EnableSessionTimer(&settings), 1);
  ASSERT_EQ(session->InviteEx(), 0);
  session->SetHeader("Route", kNearProxy.c_str(), nullptr);
  session->SetHeader("Content-Type", "application/sdp", nullptr);
  session->SetHeader("X-Call-Tag", "1", nullptr);
  ASSERT_EQ(session->InviteExSend(kOffer.c_str(), std::to_string(kOffer.size()).c_str()), 0);
  invite = bob.expect("INVITE");
  EXPECT_THAT(invite.values("Route"), ElementsAre(kNearProxy));
  ok = bob.reply(invite, 200, offering("1800;refresher=uac"));
  dialogId = session->GetDialogID();
  session->Receive();
  ASSERT_EQ(session->Ack(id()), 0);
  const SipText ack = bob.expect("ACK");

  ASSERT_EQ(session->ReferEx("<sip:carol@ims.example.com>", id()), 0);
  ASSERT_EQ(session->ReferExSend(nullptr, 0, id()), 0);
  // The REFER is challenged so that its Refer-To is also checked on the request sent again.
  const SipText refer = provokeResend(bob.expect("REFER"), 407, proxy.challenge());
  EXPECT_EQ(refer.header("Refer-To"), "<sip:carol@ims.example.com>");
  bob.reply(refer, 202);
  ASSERT_EQ(session->InfoEx(id()), 0);
  // This type belongs to the INFO. The UPDATE and BYE that follow must show neither it nor the
  // type given to the INVITE.
  session->SetHeader("Content-Type", "application/dtmf", id());
  ASSERT_EQ(session->InfoExSend("5", 1, id()), 0);
  EXPECT_EQ(bob.expect("INFO").header("Content-Type"), "application/dtmf");
  ASSERT_EQ(session->UpdateEx(id()), 0);
  ASSERT_EQ(session->UpdateExSend(nullptr, 0, id()), 0);
  const SipText update = bob.expect("UPDATE");
  EXPECT_EQ(update.header("Session-Expires"), "1800;refresher=uac");
  EXPECT_EQ(update.header("Require"), "timer");
  ASSERT_EQ(session->Bye(id()), 0);
  const SipText bye = bob.expect("BYE");

  for (const SipText* request : {&ack, &update, &bye}) {
    EXPECT_THAT(request->values("Route"), IsEmpty()) << *request;
    // Joining the two values checks in one step that both headers are absent.
    EXPECT_EQ(request->header("Content-Type") + request->header("Refer-To"), "") << *request;
    EXPECT_EQ(request->header("X-Call-Tag"), "1") << *request;
  }
  // The timer headers belong on requests that can refresh a session, so the UPDATE above has them
  // while BYE and REFER do not.
  EXPECT_EQ(bye.header("Session-Expires") + bye.header("Require") + refer.header("Require"), "");
}

TEST_F(EstablishedCall, ANotifyTimesTheCleanUpOfAReferral) {
  // An expiry of 600 seconds is followed by a clean-up after 300, and one of 3600 after 3000,
  // which is 600 seconds early. For 4295568, taking off 600 seconds leaves 4294968000
  // milliseconds, just over the 32-bit maximum of 4294967295; a wrapped value would fire after 704
  // milliseconds. The last two states give no usable expiry, and no clean-up is expected.
  const std::pair<std::string, std::optional<host::Millis>> cases[] = {
      {"active;expires=600", 300s}, {"active;expires=3600", 3000s},    {"active;expires=4295568", {}},
      {"active;expires", {}},       {"terminated;reason=expires", {}},
  };
  for (const auto& [state, delay] : cases) {
    establish();
    const SipText refer = send("REFER");
    EXPECT_EQ(refer.header("Refer-To"), "<sip:carol@ims.example.com>");
    EXPECT_NE(refer.header("Contact"), "");
    bob.reply(refer, 202);
    session->Receive();
    // Drops the reports about the REFER itself, so that the clean-up is the first one the wait
    // below can see.
    above.reports.clear();
    const SipText notify =
        bob.requestInDialog(invite, ok, "NOTIFY", {.headers = {"Event: refer", "Subscription-State: " + state}});
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcNotifyReceived)) << state;
    // The wait tells whether a report came at all. Two hours is well beyond the longest expected
    // delay of 3000 seconds.
    EXPECT_EQ(world.runUntil([&] { return !above.reports.empty(); }, 2h), delay.has_value()) << state;
    if (!delay) continue;
    EXPECT_EQ(world.now() - notify.time, *delay);
    EXPECT_THAT(above.reports, ElementsAre(CC_GENERIC_CLEANUP));
  }
}

TEST_F(EstablishedCall, AReInviteLeavesTheDialogToTheCall) {
  establish();
  uint32_t cseq = invite.cseq();
  // Zero stands for no response at all, which leaves the re-INVITE to time out.
  for (const int status : {200, 488, 0}) {
    SCOPED_TRACE(status);
    sendReInvite();
    const SipText request = bob.expect("INVITE");
    expectInDialog(request);
    // The re-INVITE and the call draw on one numbering although two service objects send them. If
    // the INVITE had number n, the first re-INVITE has n + 1, the INFO after it n + 2, and the
    // next re-INVITE n + 3.
    EXPECT_EQ(request.cseq(), ++cseq);
    if (status == 200) {
      bob.reply(request, 200);
      ASSERT_EQ(reInvite->Ack(id()), 0);
      const SipText ack = bob.expect("ACK");
      expectInDialog(ack);
      // An ACK repeats the number of its INVITE, so cseq is not raised here.
      EXPECT_EQ(ack.cseq(), cseq);
    } else if (status != 0) {
      refuse(request, status);
    }
    // Three minutes are enough for the unanswered re-INVITE to be given up, and for the clean-up
    // after the other two.
    bob.drain(3min);
    // The object that sent the re-INVITE is destroyed before the call is used again, to show that
    // the dialog does not go with it.
    reInvite.reset();

    const SipText info = send("INFO");
    expectInDialog(info);
    EXPECT_EQ(info.cseq(), ++cseq);
    bob.reply(info, 200);
    bob.requestInDialog(invite, ok, "INFO");
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcInfoReceived));
  }
  // The accepted and the refused round leave three codes, and the unanswered one two, without a
  // clean-up.
  EXPECT_THAT(above.reports, ElementsAre(CC_REINVITE_OK, CC_GENERIC_CLEANUP, kCcInfoOk, kCcReInviteFailed,
                                         CC_GENERIC_CLEANUP, kCcInfoOk, kCcRefreshTimedOut, kCcInfoOk));

  // The call may go first.
  sendReInvite();
  // The session is destroyed while its re-INVITE is still unanswered. Nothing is compared
  // afterwards; the response and the ACK merely have to get through. The dialog ID remains valid
  // because the fixture holds its own copy.
  session.reset();
  bob.reply(bob.expect("INVITE"), 200);
  reInvite->Ack(id());
}

TEST_F(EstablishedCall, TheCalleeReInvitesWithTheRolesChanged) {
  start();
  // A callee keeps Record-Route in the order received, whereas a caller reverses it. The near
  // proxy is therefore named first here and last in establish(), and expectInDialog() can expect
  // the same Route in both cases.
  invite = bob.request("INVITE", {.headers = {"Record-Route: " + kNearProxy + ", " + kFarProxy}});
  SipRequestHandler* handler = above.lastHandler();
  ASSERT_EQ(answer(handler, 200, kOffer), 1);
  const SipText accepted = bob.expectAfterTrying(200);
  bob.ack(invite, accepted);

  reInvite = open<SipSessionService>();
  ASSERT_EQ(reInvite->ReInviteEx(handler), 0);
  ASSERT_EQ(reInvite->ReInviteExSend(nullptr, 0, nullptr), 0);
  const SipText request = provokeResend(bob.expect("INVITE"), 407, proxy.challenge());
  // ok must be set before expectInDialog(), which takes the expected Call-ID and tags from it.
  ok = bob.reply(request, 200);
  expectInDialog(request);
  EXPECT_EQ(request.callId(), invite.callId());
  // Alice was called, so her tag is the To tag of her own 200 and becomes the From tag now that
  // she sends the request.
  EXPECT_EQ(request.fromTag(), accepted.toTag());
  EXPECT_EQ(request.toTag(), invite.fromTag());
  ASSERT_EQ(reInvite->Ack(nullptr), 0);
  expectInDialog(bob.expect("ACK"));
  EXPECT_THAT(above.reports, ElementsAre(CC_REINVITE_OK));
}

TEST_F(EstablishedCall, AnUpdateNamesOnlyTheAgreedInterval) {
  timer.m_nSessionExpires = 1800;
  establish({"Session-Expires: 600;refresher=uac"});
  // The second round shows that the answer to the first UPDATE neither changes the interval nor
  // adds another Session-Expires. The 1800 seconds first asked for must not come back either.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(session->UpdateEx(id()), 0);
    ASSERT_EQ(session->UpdateExSend(nullptr, 0, id()), 0);
    const SipText update = bob.expect("UPDATE");
    EXPECT_THAT(update.values("Session-Expires"), ElementsAre("600;refresher=uac"));
    bob.reply(update, 200, offering("600;refresher=uac"));
    session->Receive();
  }
}

TEST_F(EstablishedCall, RefreshesFollowTheRouteSetUntilOneFails) {
  // The handler plays the application: the stack only reports that a refresh is due, and the
  // listener has to send it and acknowledge an accepted re-INVITE.
  above.onReport = [&](auto&, rzErrorCodes code) {
    if (code == kCcRefreshByInviteDue) sendReInvite(true);
    if (code == CC_REINVITE_OK) {
      EXPECT_EQ(reInvite->Ack(id()), 0);
    }
    if (code != kCcRefreshByUpdateDue) return;
    ASSERT_EQ(session->UpdateEx(id()), 0);
    // The mark goes between preparing and sending, as in sendReInvite().
    session->SetAsSessionRefreshRequest(id());
    ASSERT_EQ(session->UpdateExSend(nullptr, 0, id()), 0);
  };
  const struct {
    uint32_t setting;
    std::string method;
    std::vector<rzErrorCodes> reports;
  } cases[] = {
      {Settings::kRefreshByUpdate, "UPDATE", {kCcRefreshByUpdateDue, kCcRefreshByUpdateDue, kCcRefreshTimedOut}},
      {Settings::kRefreshByInvite,
       "INVITE",
       {kCcRefreshByInviteDue, CC_REINVITE_OK, CC_GENERIC_CLEANUP, kCcRefreshByInviteDue, kCcRefreshTimedOut}},
  };
  for (const auto& [setting, method, reports] : cases) {
    SCOPED_TRACE(method);
    timer = {.m_nSessionExpires = 200, .m_eRefreshMethod = setting};
    establish({"Session-Expires: 200;refresher=uac"});

    SipText refresh = provokeResend(bob.expect(method, 1h), 407, proxy.challenge());
    // A refresh is due at half the interval, so 200 seconds give 100. The challenge and the
    // request sent again take no time on the test clock.
    EXPECT_EQ(refresh.time - ok.time, 100s);
    expectInDialog(refresh);
    EXPECT_THAT(refresh.values("Session-Expires"), ElementsAre("200;refresher=uac"));
    bob.reply(refresh, 200, offering("200;refresher=uac"));
    if (method == "INVITE") expectInDialog(bob.expect("ACK"));

    refresh = bob.expect(method, 1h);
    // The accepted refresh restarts the interval at 100 seconds, which puts the next one at 200
    // after the original response.
    EXPECT_EQ(refresh.time - ok.time, 200s);
    expectInDialog(refresh);
    refuse(refresh, 481);
    // The 481 is reported as a refresh that timed out, and neither method gets a further report
    // after it.
    EXPECT_EQ(above.reports, reports);
  }
}

}  // namespace
}  // namespace vesk::test
