// A call from its INVITE to its end.

#include <functional>

#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Session = SessionFlow;

// A case plays one response to one request and compares the whole list of reports, so an extra
// code fails it as much as a missing one. "re-INVITE" is the table's own word for an INVITE inside
// an established call. An empty list, as for its 100, means that the listener hears nothing.
TEST_F(Session, EachResponseHasItsCode) {
  const struct {
    std::string method;
    int status;
    std::vector<rzErrorCodes> codes;
  } cases[] = {
      {"INVITE", 181, {kCcForwarded}},
      {"INVITE", 182, {kCcOtherProvisional}},
      {"INVITE", 204, {kCcInviteFailed}},
      {"INVITE", 302, {kCcInviteFailed}},
      {"INVITE", 403, {kCcSessionForbidden}},
      {"INVITE", 408, {kCcTimedOut}},
      {"INVITE", 487, {kCcInviteTerminated}},
      {"INVITE", 504, {kCcInviteFailed}},
      {"re-INVITE", 100, {}},
      {"re-INVITE", 180, {kCcReInviteRinging}},
      {"re-INVITE", 408, {kCcRefreshTimedOut}},
      {"re-INVITE", 491, {kCcReInviteFailed}},
      {"UPDATE", 403, {kCcUpdateFailed}},
      {"UPDATE", 408, {kCcTransactionTimedOut}},
      {"REFER", 202, {kCcReferAccepted}},
      {"REFER", 403, {kCcReferForbidden}},
      {"MESSAGE", 200, {kCcMessageOk}},
      {"MESSAGE", 202, {kCcMessageOk}},
      {"NOTIFY", 481, {kCcNotifyFailed}},
      {"NOTIFY", 202, {kCcNotifyOk}},
      {"NOTIFY", 483, {kCcNotifyFailed}},
      {"INFO", 204, {kCcInfoOk}},
      {"INFO", 483, {kCcOtherResponse}},
      {"UPDATE", 202, {kCcUpdateOk}},
      {"OPTIONS", 200, {kCcRequestOk}},
      {"FOO", 202, {kCcRequestOk}},
      {"OPTIONS", 404, {kCcOtherResponse}},
      // A refusal of a request other than INVITE is that request's failure.
      {"INFO", 403, {kCcOtherResponse}},
      {"INFO", 504, {kCcOtherResponse}},
      {"UPDATE", 504, {kCcUpdateFailed}},
      {"NOTIFY", 403, {kCcNotifyFailed}},
      {"NOTIFY", 504, {kCcNotifyFailed}},
      {"BYE", 202, {kCcByeOk}},
      {"BYE", 500, {kCcOtherResponse}},
  };
  for (const auto& [method, status, codes] : cases) {
    // The choice below asks whether reInvite is set, so one left from an earlier case would make,
    // say, the UPDATE with 403 wait for an INVITE that nobody sends.
    reInvite.reset();
    if (method != "INVITE") establish();
    if (method == "re-INVITE") sendReInvite();
    bob.reply(method == "INVITE" ? call() : reInvite ? bob.expect("INVITE") : send(method), status);
    EXPECT_EQ(above.reports, codes) << method << " " << status;
  }
}

// Cancel() is about the INVITE: every other request of the call that is under way is still told how its answer ended
// it.
TEST_F(Session, ACancelLeavesEveryOtherRequestItsOutcome) {
  // The first request of a method runs without a cancel and its reports become the yardstick. The
  // second has Cancel() between request and answer and must give the same reports.
  for (const char* method : {"UPDATE", "INFO", "REFER", "MESSAGE", "NOTIFY", "FOO"}) {
    SCOPED_TRACE(method);
    establish();
    bob.reply(send(method), 200);
    const std::vector<rzErrorCodes> told = above.takeReports();
    const SipText request = send(method);
    session->Cancel();
    bob.reply(request, 200);
    EXPECT_EQ(above.takeReports(), told);
  }
}

// Only 200 accepts an INVITE, but any 2xx makes a dialog, which has its ACK and then ends.
TEST_F(Session, A2xxOtherThan200IsAcknowledgedAndEnded) {
  for (const int status : {202, 204}) {
    SCOPED_TRACE(status);
    ok = bob.reply(call(), status, {.headers = {"Record-Route: " + kFarProxy + ", " + kNearProxy}});
    const SipText ack = bob.expect("ACK");
    // The ACK of a 2xx is a transaction of its own and so needs a new branch, yet it keeps the
    // CSeq number of the INVITE it confirms. For a refusal such as 487 the ACK shares the INVITE's
    // branch instead.
    EXPECT_NE(ack.branch(), invite.branch());
    EXPECT_EQ(ack.cseq(), invite.cseq());
    expectInDialog(ack);
    const SipText bye = bob.expect("BYE");
    expectInDialog(bye);
    EXPECT_EQ(above.takeReports(), std::vector{kCcInviteFailed});

    // A peer sends its 2xx again until an ACK reaches it, so the copy has to be acknowledged
    // although the BYE is already out.
    bob.repeat(ok);
    EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
    // The BYE is the stack's own: the listener has heard all there is of the call.
    bob.reply(bye, 200);
    bob.expectSilence(1min);
    EXPECT_THAT(above.takeReports(), IsEmpty());
    EXPECT_EQ(session->InviteEx(), 0);
  }
}

// What the stack sends for itself waits, like any request, for the name of its next hop to be resolved.
TEST_F(Session, TheStacksOwnAckAndByeWaitForTheirNextHop) {
  world.wire().addName("ims.example.com", kBobIp);
  world.wire().addName("dave.example.com", "192.0.2.4");
  // The delay makes sending outlast the handling of the response, so the ACK and the BYE must keep
  // what they need while the name is looked up. Without an outbound proxy their next hop comes
  // from the Contact, which names dave's host and port 5080.
  world.wire().setResolveDelay(200ms);
  task.device().config.normal.outboundProxy = "";
  Peer dave{world, host::makeAddress("192.0.2.4", 5080), host::makeAddress(kAliceIp, kSipPort)};

  // Also when the layer above closes the session as soon as it hears that the call failed.
  for (const bool closesAtTheFailure : {false, true}) {
    SCOPED_TRACE(closesAtTheFailure);
    above.onReport = [&](SipCommonComponentsBase& service, rzErrorCodes code) {
      if (closesAtTheFailure && code == kCcInviteFailed) service.Close();
    };
    bob.reply(call(), 202, {.headers = {"Contact: <sip:dave@dave.example.com:5080>"}});
    const SipText ack = dave.expect("ACK");
    EXPECT_EQ(ack.cseq(), invite.cseq());
    const SipText bye = dave.expect("BYE");
    dave.reply(bye, 200);
    dave.expectSilence(1min);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcInviteFailed));
  }
}

// The layer above may hang up and be gone at once: the BYE leaves when the name of its next hop is known, and marks a
// dialog that is still there.
TEST_F(Session, AByeLeavesAfterItsSessionIsGone) {
  world.wire().addName("dave.example.com", "192.0.2.4");
  world.wire().setResolveDelay(200ms);
  task.device().config.normal.outboundProxy = "";
  Peer dave{world, host::makeAddress("192.0.2.4", 5080), host::makeAddress(kAliceIp, kSipPort)};
  world.wire().addName("ims.example.com", kBobIp);
  ok = bob.reply(call(), 200, {.headers = {"Contact: <sip:dave@dave.example.com:5080>"}});
  dialogId = session->GetDialogID();
  session->Receive();
  ASSERT_EQ(session->Ack(id()), 0);
  dave.expect("ACK");

  ASSERT_EQ(session->Bye(nullptr), 0);
  // Neither the peer nor the clock gets a turn between Bye() and this line, so the session is
  // destroyed with the BYE still waiting to leave.
  session.reset();
  dave.reply(dave.expect("BYE"), 200);
  dave.expectSilence(1min);
}

TEST_F(Session, ReInviteAcceptedWithout200IsAcknowledgedAndFails) {
  establish();
  sendReInvite();
  const SipText reInviteText = bob.expect("INVITE");
  above.reports.clear();
  bob.reply(reInviteText, 202);
  const SipText ack = bob.expect("ACK");
  EXPECT_NE(ack.branch(), reInviteText.branch());
  EXPECT_EQ(ack.cseq(), reInviteText.cseq());
  expectInDialog(ack);
  // Unlike a first INVITE answered with 202, this one is followed by no BYE: a failed change does
  // not end the established call.
  bob.expectSilence(1s);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcReInviteFailed));
}

TEST_F(Session, InDialogRequestThatGetsNoAnswerFails) {
  const std::pair<const char*, rzErrorCodes> cases[] = {
      {"INFO", kCcOtherResponse},  {"REFER", kCcOtherResponse},   {"MESSAGE", kCcOtherResponse},
      {"NOTIFY", kCcNotifyFailed}, {"OPTIONS", kCcOtherResponse}, {"BYE", CC_GENERIC_CLEANUP},
  };
  // One call serves all the cases, so the BYE, which ends it, has to stay last in the table.
  establish();
  for (const auto& [method, code] : cases) {
    send(method);
    bob.drain(1min);
    EXPECT_THAT(above.takeReports(), ElementsAre(code)) << method;
  }
}

// A 408 is kCcTimedOut; Timer B's expiry is the transaction's own time-out.
TEST_F(Session, InviteThatGetsNoFinalResponseTimesOutAsATransaction) {
  call();
  bob.drain(5min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcTransactionTimedOut));
}

TEST_F(Session, InDialogRequestOfAnotherMethodIsRefused) {
  establish();
  bob.requestInDialog(invite, ok, "PUBLISH");
  const SipText refusal = bob.expect(405);
  EXPECT_THAT(refusal.values("Allow"), testing::Contains("INFO"));
  EXPECT_THAT(above.takeRequests(), IsEmpty());
}

TEST_F(Session, OneForkAnswersAndTheOtherEnds) {
  call();
  EXPECT_EQ(session->InviteEx(), kRequestInProgress);
  // The pointers are the session's own, and have to stay good.
  std::vector<const char*> ids;
  for (const char* tag : {"a", "b"}) {
    // The tag's character doubles as the RSeq number: 'a' is 97 and 'b' is 98, so with a CSeq of
    // "1 INVITE" the PRACK of fork a must carry "97 1 INVITE" in its RAck.
    bob.reply(invite, 183, reliable(tag[0], tag));
    session->Receive();
  }
  session->SetNextDialogIdOnClose();
  while (const char* next = session->GetNextDialogIdOnClose()) ids.push_back(next);
  ASSERT_EQ(ids.size(), 2u);
  // Two early dialogs exist and neither is established, so there is no dialog for the session to
  // give, nor one that a null id could stand for.
  EXPECT_EQ(session->GetDialogID(), nullptr);
  EXPECT_EQ(session->PrackEx(nullptr, 0), kRequestFailed);

  for (const char* tag : {"a", "b"}) {
    const char* fork = ids[tag[0] - 'a'];
    ASSERT_EQ(session->PrackEx(fork, 0) + session->PrackExSend(nullptr, 0, fork, 0), 0);
    const SipText prack = bob.expect("PRACK");
    EXPECT_EQ(prack.toTag(), tag);
    EXPECT_EQ(prack.header("RAck"), std::to_string(tag[0]) + " " + invite.header("CSeq"));
    bob.reply(prack, 200);
    session->Receive();
  }

  above.reports.clear();
  // A copy, because fork a ends during the long wait below and its id is still compared after
  // that.
  const std::string early = ids[0];
  bob.reply(invite, 200, {.toTag = "b"});
  EXPECT_STREQ(session->getSipDialogID(), ids[1]);
  session->Receive();
  ASSERT_EQ(session->Ack(ids[1]), 0);
  EXPECT_EQ(bob.expect("ACK").toTag(), "b");
  EXPECT_EQ(session->sipGetDialogState(ids[0]), RZ_SIP_DIALOG_EARLY_STATE);

  bob.expectSilence(5min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcInviteOk, kCcEarlyDialogEnded));
  // The two getters part here: getSipDialogID() follows the dialog of the latest report, now the
  // early one that ended, while GetDialogID() stays with the established one. The BYE has to go to
  // the latter.
  EXPECT_EQ(session->getSipDialogID(), early);
  EXPECT_STREQ(session->GetDialogID(), ids[1]);
  EXPECT_EQ(send("BYE").toTag(), "b");
}

// A PRACK or UPDATE that the callee refuses while it rings leaves the early dialog as it was (RFC 3261, 12.2.1.2; RFC
// 3311, 5.2), so the 200 that follows is the call.
TEST_F(Session, ARefusedRequestInAnEarlyDialogLeavesTheCallToTheAnswer) {
  for (const char* method : {"PRACK", "UPDATE"}) {
    for (const int status : {488, 491, 500}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
      call();
      bob.reply(invite, 183, reliable(1));
      const bool isUpdate = std::string_view(method) == "UPDATE";
      // The UPDATE case completes the PRACK first, so that the UPDATE is the one request refused;
      // in the other case it is the PRACK itself.
      if (isUpdate) bob.reply(send("PRACK"), 200);
      bob.reply(send(method, isUpdate ? kOffer : ""), status);
      above.reports.clear();

      ok = bob.reply(invite, 200);
      EXPECT_THAT(above.takeReports(), ElementsAre(kCcInviteOk));
      dialogId = session->GetDialogID();
      session->Receive();
      ASSERT_EQ(session->Ack(id()), 0);
      bob.expect("ACK");
      const SipText bye = send("BYE");
      EXPECT_EQ(bye.toTag(), "bob-tag");
      bob.reply(bye, 200);
      bob.expectSilence(1min);
    }
  }
}

TEST_F(Session, AnswerWithoutToTagMakesTheSessionsDialog) {
  call();
  // The copies all lack the tag and so belong to one dialog. Taking each as a new fork would leave
  // Ack(nullptr) below without a clear target.
  for (int copy = 0; copy < 11; ++copy) bob.reply(invite, 183, {.toTag = ""});
  above.reports.clear();
  ok = bob.reply(invite, 200, {.toTag = ""});
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcInviteOk));
  session->Receive();
  ASSERT_EQ(session->Ack(nullptr), 0);
  const SipText ack = bob.expect("ACK");
  EXPECT_EQ(ack.header("To"), ok.header("To"));
  EXPECT_EQ(ack.cseq(), invite.cseq());

  const SipText bye = send("BYE");
  EXPECT_EQ(bye.header("To"), ok.header("To"));
  EXPECT_EQ(bye.fromTag(), invite.fromTag());
  bob.reply(bye, 200);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcByeOk));
}

TEST_F(Session, TwoForksThatAnswerAreEachAcknowledged) {
  call();
  // The id is read inside the report because getSipDialogID() then names the fork whose answer is
  // being reported, and the Ack() goes to that fork. After the loop dialogId belongs to b, which
  // is why the BYE goes there.
  above.onReport = [&](auto&, rzErrorCodes code) {
    dialogId = session->getSipDialogID();
    session->Receive();
    if (code == kCcInviteOk) {
      EXPECT_EQ(session->Ack(id()), 0);
    }
  };
  for (const char* tag : {"a", "b"}) {
    bob.reply(invite, 200, {.toTag = tag});
    EXPECT_EQ(bob.expect("ACK").toTag(), tag);
  }
  ASSERT_EQ(session->Bye(id()), 0);
  const SipText bye = bob.expect("BYE");
  EXPECT_EQ(bye.toTag(), "b");
  bob.reply(bye, 200);
  EXPECT_THAT(above.reports, ElementsAre(kCcInviteOk, kCcInviteOk, kCcByeOk));
}

TEST_F(Session, ACancelEndsTheInviteOrLosesToIts200) {
  bob.reply(call(), 180);
  // The result 1 means that the CANCEL leaves at once, which the 180 allows. Before a provisional
  // response Cancel() returns 0 and the CANCEL waits.
  ASSERT_EQ(session->Cancel(), 1);
  const SipText cancel = bob.expect("CANCEL");
  EXPECT_EQ(cancel.branch(), invite.branch());
  // Neither this second cancel nor the late 183 may add a report to the three that are expected
  // below.
  session->Cancel();
  bob.drain();
  bob.reply(invite, 183);
  bob.reply(cancel, 200);
  refuse(invite, 487);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcRinging, kCcCancelOk, kCcInviteCancelled));
  world.runFor(5min);
  EXPECT_THAT(above.reports, testing::Contains(CC_GENERIC_CLEANUP));

  bob.reply(call(), 180);
  ASSERT_EQ(session->Cancel(), 1);
  // Here the 200 overtakes the CANCEL, which is then answered with 481. The call stands, so it
  // needs its ACK and takes a BYE to end.
  bob.reply(invite, 200);
  bob.reply(bob.expect("CANCEL"), 481);
  ASSERT_EQ(session->Ack(nullptr), 0);
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  bob.reply(send("BYE"), 200);
  EXPECT_THAT(above.reports, ElementsAre(kCcRinging, kCcInviteOk, kCcOtherResponse, kCcByeOk));
}

// The CANCEL's Timer F takes its INVITE as ended too (RFC 3261, 9.1), which the listener hears of once, as a timeout.
TEST_F(Session, AnUnansweredCancelEndsItsInviteOnce) {
  // This mode stops Timer B at a provisional response, so that only the CANCEL's timer is left.
  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_PRESA_MODE;
  bob.reply(call(), 180);
  ASSERT_EQ(session->Cancel(), 1);
  bob.expect("CANCEL");
  bob.drain(5min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcRinging, kCcTransactionTimedOut));
  // The peer sent no 408: the stack sets this status itself when it takes the INVITE as ended.
  EXPECT_EQ(session->mainConnection()->rzSipGetStatusCode(), 408);
  EXPECT_TRUE(session->mainConnection()->transactions().empty());
}

// An INVITE whose CANCEL was answered but which never gets its own final response is taken as ended 64 x T1 later
// (RFC 3261, 9.1), whether a CANCEL that waited for the provisional response or the mode had stopped its Timer B.
TEST_F(Session, AnAnsweredCancelEndsItsInviteThatGetsNoFinalResponseOnce) {
  struct Case {
    const char* name;
    bool isEarly;
    std::vector<rzErrorCodes> reports;
  };
  const Case cases[] = {
      {"cancelled before a provisional response", true, {kCcCancelOk, kCcTransactionTimedOut}},
      {"Timer B stopped by the mode", false, {kCcRinging, kCcCancelOk, kCcTransactionTimedOut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing in the loop puts the mode back, so the case that relies on the mode as it was has to
    // come first.
    if (!c.isEarly) task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_PRESA_MODE;
    const SipText sent = call();
    // With no provisional response yet the CANCEL is held back, and the 180 below releases it.
    // That 180 is not reported as ringing, so kCcRinging is absent from this case's list.
    if (c.isEarly) ASSERT_EQ(session->Cancel(), 0);
    bob.reply(sent, 180);
    if (!c.isEarly) ASSERT_EQ(session->Cancel(), 1);
    bob.reply(bob.expect("CANCEL"), 200);
    bob.drain(5min);
    EXPECT_EQ(above.takeReports(), c.reports);
    EXPECT_TRUE(session->mainConnection()->transactions().empty());
  }
}

// The session may close at once: the stack still waits 64 x T1 for the INVITE's final response, and acknowledges it,
// whether the mode's Timer B runs on or stopped at the provisional response.
TEST_F(Session, ACancelledCallEndsAtThePeerWhateverTheSessionCloses) {
  for (const int mode : {RZ_CONFIG_IMS_OPRT_GENERAL_MODE, RZ_CONFIG_IMS_OPRT_PRESA_MODE}) {
    SCOPED_TRACE(mode);
    task.device().config.operationMode = mode;
    bob.reply(call(), 180);
    ASSERT_EQ(session->Cancel(), 1);
    session->Close();
    bob.reply(bob.expect("CANCEL"), 200);
    // The 487 comes after 40 s and still has to get its ACK, so the wait must outlast the 32 s
    // that 64 x T1 makes with RFC 3261's default T1 of 500 ms.
    bob.expectSilence(40s);
    bob.reply(invite, 487);
    EXPECT_EQ(bob.expect("ACK").branch(), invite.branch());
    bob.expectSilence(5min);
    EXPECT_THAT(above.takeReports(), ElementsAre(kCcRinging));
  }
}

TEST_F(Session, TheAckBelongsToTheInviteWhateverCameBetween) {
  const SipText early = bob.reply(call(), 183, reliable(1));
  bob.requestInDialog(invite, early, "INFO");
  bob.reply(send("PRACK"), 200);
  ok = bob.reply(invite, 200);
  bob.requestInDialog(invite, ok, "INFO");

  // Other requests move the call's CSeq on. If the INVITE has 1, the PRACK takes 2 and the INFO of
  // the first round 3, yet the ACK of both rounds must carry 1, with the peer's Contact as its
  // target and no body.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(session->Ack(nullptr), 0);
    const SipText ack = bob.expect("ACK");
    EXPECT_EQ(ack.cseq(), invite.cseq());
    EXPECT_EQ(ack.requestUri(), bob.contact());
    EXPECT_EQ(ack.body(), "");
    bob.reply(send("INFO"), 200);
    bob.requestInDialog(invite, ok, "INFO");
    above.reports.clear();
    // A repeated 200 tells that the peer has no ACK yet, so it is reported again and the layer
    // above can send another, as the second round does.
    bob.repeat(ok);
    EXPECT_THAT(above.reports, ElementsAre(kCcInviteOk));
  }
}

TEST_F(Session, AFailedCallCanBePlacedAgain) {
  bob.reply(call(), 180);
  refuse(invite, 486);
  ASSERT_EQ(session->InviteEx(), 0);
  session->SetHeader("Subject", "again", nullptr);
  ASSERT_EQ(session->InviteExSend(nullptr, nullptr), 0);
  const SipText again = bob.expect("INVITE");
  EXPECT_EQ(again.header("Subject"), "again");
  // Both strings must be empty: a To tag would place the INVITE inside a dialog, and the refused
  // call has left none to continue.
  EXPECT_EQ(again.toTag() + again.body(), "");
  bob.reply(again, 200, {.toTag = "second"});
  dialogId = session->getSipDialogID();
  ASSERT_EQ(session->Ack(id()), 0);
  EXPECT_EQ(bob.expect("ACK").toTag(), "second");
}

// The peer goes on with its part. Whatever it gets back, the fixture finds nothing left over.
TEST_F(Session, MayEndAtEveryStageAndInEveryReport) {
  SipText request;
  // Draining first makes the next message the one that the operation sends. If the session is gone
  // or the operation fails, request keeps the earlier message, and the stack has to bear the
  // peer's reply to that.
  const auto sendNext = [&](const std::function<int()>& operation) {
    bob.drain();
    if (session && operation() == 0) request = bob.next(0s);
  };
  // The reliable 183 comes after the 180 of the other fork, so that the dialog id read next, and
  // used by the later steps, is that of the 183.
  const std::function<void()> steps[] = {
      [&] { bob.reply(invite, 100); },
      [&] { bob.reply(invite, 180, {.toTag = "other"}); },
      [&] { ok = bob.reply(invite, 183, reliable(1)); },
      [&] { dialogId = session ? session->getSipDialogID() : ""; },
      [&] { sendNext([&] { return session->PrackEx(id(), 0) + session->PrackExSend(nullptr, 0, id(), 0); }); },
      [&] { bob.reply(request, 200); },
      [&] { ok = bob.reply(invite, 200); },
      [&] { sendNext([&] { return session->Ack(id()); }); },
      [&] { bob.requestInDialog(invite, ok, "INFO"); },
      [&] { world.runFor(3min); },
      [&] { sendNext([&] { return session->Bye(id()); }); },
      [&] { bob.reply(request, 200); },
      [&] { world.runFor(1min); },
  };
  for (const bool endsInReport : {false, true}) {
    for (std::size_t last = 0; last < std::size(steps); ++last) {
      SCOPED_TRACE(testing::Message() << endsInReport << " " << last);
      // The hook of the previous round destroys the session at a report, so it has to go before
      // the next call is placed.
      above.onReport = nullptr;
      request = call();
      for (std::size_t step = 0; step < std::size(steps); ++step) {
        // Without endsInReport the session goes just before the step numbered last. Otherwise it
        // goes in the first report from that step on, so with last = 12 a report still has to come
        // in the closing minute, or the check after the loop fails.
        if (step == last && !endsInReport) session.reset();
        if (step == last) above.onReport = [&](auto&, rzErrorCodes) { session.reset(); };
        steps[step]();
      }
      EXPECT_EQ(session, nullptr);
      above.closeHandlers();
      world.runFor(10min);
      expectIdle(task, dispatcher);
    }
  }
}

TEST_F(Session, MilestonesGoToTheEventLog) {
  bob.reply(call(), 180);
  bob.reply(invite, 200);
  bob.reply(send("UPDATE"), 488);
  send("BYE");

  std::vector<SessionMilestone> milestones;
  for (const host::LogEntry& entry : log.entries()) {
    const SessionMilestone milestone{entry.code};
    // An entry belongs to this call when its text is the Call-ID. The comparison with kFailure
    // then drops the events whose codes are greater.
    const bool isOfCall = entry.kind == host::LogEntry::Kind::kEvent && entry.text == invite.callId();
    if (isOfCall && milestone <= SessionMilestone::kFailure) milestones.push_back(milestone);
  }
  EXPECT_THAT(milestones,
              ElementsAre(SessionMilestone::kStart, SessionMilestone::kRinging, SessionMilestone::kEstablished,
                          SessionMilestone::kFailure, SessionMilestone::kTerminated));
}

TEST_F(Session, AnUnregisteredEmergencyCallAsksForRport) {
  task.device().config.sip.keepAlive = 1;
  task.start();
  processor = make<SipRequestProcessor>();
  processor->setRegistration(kMirelEmergency, 0, nullptr);
  ASSERT_EQ(processor->Open("sip:5060", 0, nullptr), 0u);
  processor->SetRegistrationMode(kImsWithoutSecurePorts);
  RzStructAppConfigParams identity{};
  identity.publicUserId = task.device().identity.publicUserId;
  processor->SetConfigurationParams(&identity);

  // The rport parameter asks the peer to answer to the port that the request came from (RFC 3581).
  // The two rounds differ in the registration status alone, so that status must decide whether it
  // is there.
  for (const bool isRegistered : {true, false}) {
    MirelConfig_SO::Instance()->SetSipRegistrationStatus(isRegistered, kMirelEmergency);
    EXPECT_EQ(contains(call().header("Via"), ";rport"), !isRegistered) << invite;
  }
}

TEST_F(Session, CallsOutOfTurnSendNothing) {
  start();
  session = open<SipSessionService>();
  // No INVITE has been begun that could take the header, and the failure is read through
  // GetLastErrorCode().
  session->SetHeader("Subject", "too early", nullptr);
  EXPECT_EQ(session->GetLastErrorCode(), kErrGeneral);
  EXPECT_EQ(session->Bye(nullptr), kRequestFailed);
  EXPECT_EQ(session->Ack(nullptr), kRequestFailed);
  EXPECT_EQ(session->Cancel(), 0);
  session = open<SipSessionService>();
  EXPECT_EQ(session->Invite("no type", "7"), kRequestFailed);
  bob.expectSilence();

  establish();
  EXPECT_EQ(session->PrackEx(id(), 0), kRequestFailed);
  EXPECT_EQ(session->ByeExSend(id()), kRequestFailed);
  EXPECT_EQ(session->UpdateEx("no such dialog"), kRequestFailed);
  EXPECT_EQ(session->GenericMessageEx("", id()), kRequestFailed);
  EXPECT_EQ(session->GetLastErrorCode(id()), kErrInvalidArgument);
  loseRegistration();
  // Without a registration the INFO can still be prepared; the refusal comes when it is to be
  // sent.
  ASSERT_EQ(session->InfoEx(id()), 0);
  EXPECT_EQ(session->InfoExSend(nullptr, 0, id()), kRequestNotRegistered);
  bob.expectSilence(1s);
}

TEST_F(Session, TheListenerReadsBodiesAndParameters) {
  constexpr int kParts = 255;  // as many as the parser takes
  std::string body;
  // A part has no headers, just the boundary, an empty line and "x", 10 bytes with the line ends.
  // 255 of them and the closing boundary of 7 make a body of 2557 bytes.
  for (int part = 0; part < kParts; ++part) body += "--b\r\n\r\nx\r\n";
  bob.reply(provokeResend(call(), 401, server.challenge()), 200,
            {.headers = {"Content-Type: multipart/mixed;boundary=b"}, .body = body + "--b--\r\n"});

  // A null follows the last part, here at index 255, and a second reading must give as complete a
  // list as the first.
  for (int round = 0; round < 2; ++round) {
    SipMultipartMessageBody** parts = session->GetMultiPartContent(nullptr, kActiveResponse, nullptr, 0);
    ASSERT_NE(parts, nullptr);
    EXPECT_NE(parts[kParts - 1], nullptr);
    EXPECT_EQ(parts[kParts], nullptr);
  }
  char tooShort[8];
  // Content that does not fit gives 0 rather than its beginning: 8 bytes are offered for 2557.
  EXPECT_EQ(session->GetContent(tooShort, sizeof tooShort, kActiveResponse, nullptr), 0u);
  EXPECT_STREQ(session->getParameterValue("Reason", "SIP;text=\"a\"", "text", nullptr), "a");
  EXPECT_STREQ(session->getParameterValue("Reason", "SIP;text=b", "text", nullptr), "b");
}

}  // namespace
}  // namespace vesk::test
