// The responses that a session answers by sending its request again: 401, 407, 422 and 483.

#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

Extras minimumInterval(int seconds) { return {.headers = {"Min-SE: " + std::to_string(seconds)}}; }

// Brings any method of the table below to its first request in a fresh call, so that one test body
// can serve them all.
class SessionResend : public SessionFlow {
 protected:
  // The first request of this method in a new call.
  SipText first(const std::string& method) {
    // Drops the sender of an earlier round. A test can then tell from this pointer whether the
    // current request is a re-INVITE.
    reInvite.reset();
    if (method == "INVITE") return call();
    if (method == "PRACK") {
      // A PRACK needs a reliable provisional response to acknowledge, so the call is left ringing.
      // The report of that 183 is dropped, which lets tests expect the result of the PRACK alone.
      bob.reply(call(), 183, reliable(1));
      above.reports.clear();
    } else {
      establish();
    }
    // Apart from BYE, the requests carry the offer, so provokeResend() has a body to compare.
    if (method != "re-INVITE") return send(method, method == "BYE" ? "" : kOffer);
    sendReInvite();
    return bob.expect("INVITE");
  }
};

// Pairs a method with the codes reported when it finally succeeds or fails.
struct MethodCodes {
  const char* method;
  rzErrorCodes accepted;
  rzErrorCodes failed;
};

// The name re-INVITE is known to first() only; on the wire it is an INVITE. INFO, REFER and BYE
// share the general code for other responses as their failure.
constexpr MethodCodes kMethods[] = {
    {"INVITE", kCcInviteOk, kCcInviteFailed}, {"re-INVITE", CC_REINVITE_OK, kCcReInviteFailed},
    {"PRACK", kCcPrackOk, kCcPrackFailed},    {"UPDATE", kCcUpdateOk, kCcUpdateFailed},
    {"INFO", kCcInfoOk, kCcOtherResponse},    {"REFER", kCcReferAccepted, kCcOtherResponse},
    {"NOTIFY", kCcNotifyOk, kCcNotifyFailed}, {"BYE", kCcByeOk, kCcOtherResponse},
};

// The component that asks for the re-send after a 422 hears whether it went out.
TEST_F(SessionResend, ARaisedIntervalThatIsNotSentIsAFailure) {
  timer.m_nSessionExpires = 90;
  call();
  // With the status at 0 nothing may be sent. The 422 is nevertheless remembered, since the same
  // call to Process422Response() succeeds once the status is 1 again.
  session->SetSipRegistrationStatus(0, kMirelNormal);
  refuse(invite, 422, minimumInterval(600));
  EXPECT_EQ(SipCoreSessionTimer::Process422Response(session.get()), 0);
  bob.expectSilence();

  session->SetSipRegistrationStatus(1, kMirelNormal);
  EXPECT_EQ(SipCoreSessionTimer::Process422Response(session.get()), 1);
  EXPECT_EQ(bob.expect("INVITE").header("Session-Expires"), "600;refresher=uac");
}

TEST_F(SessionResend, ACallGetsThroughChallengesAndARaisedInterval) {
  timer.m_nSessionExpires = 90;
  call();
  bob.expectSilence(100ms);
  SipText request = provokeResend(invite, 407, proxy.challenge("auth-int"));
  EXPECT_TRUE(proxy.accepts(request));
  // Outside a dialog, a request sent again starts with a new From tag. Later checks therefore
  // compare with the latest request and not with invite.
  EXPECT_NE(request.fromTag(), invite.fromTag());
  EXPECT_NE(request.header("Contact"), "");

  // The 422 brings no challenge, so the proxy's credentials have to be carried over into the
  // request with the longer interval.
  request = provokeResend(request, 422, minimumInterval(600));
  EXPECT_TRUE(proxy.accepts(request));
  request = provokeResend(request, 407, proxy.challenge());
  EXPECT_TRUE(proxy.accepts(request));
  request = provokeResend(request, 401, server.challenge());
  // A second proxy challenge replaces the proxy's credentials and must leave those for the server
  // in place, as the two checks below confirm.
  request = provokeResend(request, 407, proxy.challenge());
  EXPECT_TRUE(proxy.accepts(request));
  EXPECT_TRUE(server.accepts(request));
  // The interval was raised from 90 to 600, and the later challenges must not bring back the old
  // value.
  EXPECT_THAT(request.values("Session-Expires"), ElementsAre(StartsWith("600")));
  EXPECT_THAT(request.values("Min-SE"), ElementsAre("600"));
  EXPECT_EQ(request.body(), kOffer);

  bob.reply(request, 183, reliable(7));
  const SipText prack = send("PRACK");
  // RAck joins the RSeq of the response to the CSeq of the INVITE. With a CSeq of "6 INVITE" it
  // would read "7 6 INVITE".
  EXPECT_EQ(prack.header("RAck"), "7 " + request.header("CSeq"));
  EXPECT_EQ(prack.header("RSeq") + prack.header("Require"), "");
  EXPECT_TRUE(proxy.accepts(prack));
  bob.reply(prack, 200);

  bob.reply(request, 200, {.headers = {"Session-Expires: 600;refresher=uas"}});
  ASSERT_EQ(session->Ack(nullptr), 0);
  EXPECT_EQ(bob.expect("ACK").cseq(), request.cseq());

  // The transactions of the refused INVITEs end unnoticed.
  bob.expectSilence(3min);
  const SipText bye = send("BYE");
  // The ACK in between reuses the INVITE's number, so the BYE directly follows the PRACK.
  EXPECT_EQ(bye.cseq(), prack.cseq() + 1);
  EXPECT_EQ(bye.fromTag(), request.fromTag());
  EXPECT_TRUE(proxy.accepts(bye));
  bob.reply(bye, 200);
  world.runFor(1min);
  // None of the five refusals appears here: the listener hears about the outcome, not about the
  // attempts.
  EXPECT_THAT(above.reports, ElementsAre(kCcSessionProgress, kCcPrackOk, kCcInviteOk, kCcByeOk, CC_GENERIC_CLEANUP));
  for (const SipText& sent : {request, bye}) {
    EXPECT_FALSE(log.contains(sent.authParameter("Proxy-Authorization", "response")));
  }
}

// The initial authorization names the other header, and the credentials are longer than most.
TEST_F(SessionResend, EveryRequestAnswersBothAuthorities) {
  task.device().config.sip.initialAuth = kInitialAuthAuthorization;
  for (const auto& [method, accepted, failed] : kMethods) {
    SCOPED_TRACE(method);
    // The nonce of 200 characters is repeated in the credentials, which makes the header long.
    SipText request = provokeResend(first(method), 407, proxy.challenge("auth-int", std::string(200, 'n')));
    EXPECT_TRUE(proxy.accepts(request));
    request = provokeResend(request, 401, server.challenge());
    // The proxy's credentials must still be there and still be valid after the server's have been
    // added.
    EXPECT_TRUE(proxy.accepts(request));
    EXPECT_TRUE(server.accepts(request));
    bob.reply(request, 200);
    EXPECT_THAT(above.reports, ElementsAre(accepted));
  }
}

TEST_F(SessionResend, AWrongPasswordEndsInTheFailureCode) {
  for (const auto& [method, accepted, failed] : kMethods) {
    SCOPED_TRACE(method);
    SipText request = first(method);
    // The allowance counts requests sent again, so with a limit of n bob sees n + 1 requests, and
    // the last refusal below is final.
    for (int round = 0; round < KeptRequest::kMaxNegotiatedResends; ++round) {
      request = provokeResend(request, 401, server.challenge());
    }
    refuse(request, 401, server.challenge());
    // Shows that the last refusal draws no further request.
    bob.expectSilence(100ms);
    EXPECT_THAT(above.reports, ElementsAre(failed));
  }
}

TEST_F(SessionResend, EveryRequestGoesThroughAkaAndAResynchronisation) {
  task.device().sim.answerDelayMs = 6000;  // longer than the challenged transaction lasts
  uint64_t sequence = 0;
  for (const auto& [method, accepted, failed] : kMethods) {
    SCOPED_TRACE(method);
    // The sequence grows by 100 per method, so the algorithms alternate: 0 picks AKAv2, 100 picks
    // AKAv1, 200 picks AKAv2 again. The choice is made before the next line raises the number.
    const char* algorithm = sequence % 200 ? "AKAv1-MD5" : "AKAv2-MD5";
    task.device().sim.sequenceNumber = sequence += 100;
    // Sequence 1 lies behind the SIM's, which is 100 in the first round. The answer therefore asks
    // for a resynchronisation and tells the proxy that number, and the next challenge uses 101.
    SipText request = provokeResend(first(method), 407, proxy.akaChallenge(algorithm, 1));
    EXPECT_EQ(proxy.resynchronisation(request), sequence) << request;
    request = provokeResend(request, 407, proxy.akaChallenge(algorithm, sequence + 1));
    EXPECT_TRUE(proxy.accepts(request));
    bob.reply(request, 200);
    EXPECT_THAT(above.reports, ElementsAre(accepted));
    // Else the call would ring on into the next one's, until the stack cancels it.
    if (method == std::string_view("PRACK")) refuse(invite, 486);
  }
}

TEST_F(SessionResend, TheSimMayRejectOrFail) {
  // INVITE and UPDATE stand for a request that opens a dialog and one sent inside it.
  for (const auto& [method, accepted, failed] : {kMethods[0], kMethods[3]}) {
    SCOPED_TRACE(method);
    SipText request = first(method);
    // When the SIM rejects the network, the request still goes out again, naming the user but with
    // an empty response.
    sim().script({kKelAuthNetworkRejected, std::vector<uint8_t>()});
    request = provokeResend(request, 401, server.akaChallenge("AKAv1-MD5", 1));
    EXPECT_THAT(request.values("Authorization"), testing::Contains(StartsWith("response=")).Times(1));
    EXPECT_EQ(request.authParameter("Authorization", "response"), "");
    EXPECT_NE(request.authParameter("Authorization", "username"), "");

    // A plain failure of the SIM also leads to another request. The 401 after that one is final.
    sim().script({kKelAuthFailed, std::vector<uint8_t>()});
    request = provokeResend(request, 401, server.akaChallenge("AKAv1-MD5", 1));
    refuse(request, 401, server.akaChallenge("AKAv1-MD5", 1));
    EXPECT_THAT(above.reports, ElementsAre(kCcAkaFailed, failed));

    request = first(method);
    // The SIM reports success here but supplies no data, which ends the request at once without
    // another attempt.
    sim().script({kKelAuthResponse});
    refuse(request, 401, server.akaChallenge("AKAv1-MD5", 1));
    bob.expectSilence(1s);
    EXPECT_THAT(above.reports, ElementsAre(failed));
  }
}

TEST_F(SessionResend, ClosingCancelsEveryComputation) {
  // The delay keeps the SIM's answers outstanding long enough for the session to be closed before
  // they arrive.
  task.device().sim.answerDelayMs = 1000;
  establish();
  const SipText info = send("INFO");
  // The two challenges come from different authorities and concern different requests, so two
  // computations are pending at the same time.
  bob.reply(send("BYE"), 407, proxy.akaChallenge("AKAv1-MD5", 1));
  bob.reply(info, 401, server.akaChallenge("AKAv1-MD5", 2));
  EXPECT_EQ(sim().pendingRequests(), 2u);
  session->Close();
  EXPECT_EQ(sim().pendingRequests(), 0u);

  refuse(call(), 401, server.akaChallenge("AKAv1-MD5", 3));
  // Here the session is destroyed without Close(). The minute that follows is far longer than the
  // SIM's delay, so a late answer would show as a request or a report.
  session.reset();
  bob.expectSilence(1min);
  EXPECT_THAT(above.reports, IsEmpty());
}

TEST_F(SessionResend, OverlappingRequestsKeepTheirOwnBodies) {
  // The INVITE stays unanswered to the end, so its body has to be kept while four other requests
  // come and go.
  bob.reply(call(), 183, reliable(1));
  const SipText prack = send("PRACK", "v=0\r\n");
  SipText update = provokeResend(send("UPDATE", "v=1\r\n"), 407, proxy.challenge());
  // Much longer than the bodies before it, and sent while the UPDATE is still waiting for its
  // answer.
  const SipText longer = send("INFO", std::string(500, 'x'));
  bob.reply(prack, 200);
  bob.requestInDialog(invite, bob.reply(invite, 180), "INFO");

  // With auth-int the digest covers the body, so acceptance shows that the credentials were
  // computed over the UPDATE's own body. provokeResend() compares the text itself.
  update = provokeResend(update, 407, proxy.challenge("auth-int"));
  EXPECT_TRUE(proxy.accepts(update));
  EXPECT_TRUE(proxy.accepts(provokeResend(longer, 407, proxy.challenge("auth-int"))));
  // The oldest request is challenged last, when the others have had every chance to replace its
  // body.
  provokeResend(invite, 407, proxy.challenge());
}

TEST_F(SessionResend, TheAckNamesTheAttemptThatSucceeded) {
  for (const std::string method : {"INVITE", "re-INVITE"}) {
    SCOPED_TRACE(method);
    SipText request = first(method);
    // first() clears reInvite for a plain INVITE, so a set pointer means that the re-INVITE's own
    // service sent the request.
    SipSessionService& sender = reInvite ? *reInvite : *session;
    // The first attempt gets a provisional response before it is refused, so there is an earlier
    // state that the ACK could wrongly refer to.
    bob.reply(request, 183);
    bob.expectSilence(100ms);
    request = provokeResend(request, 407, proxy.challenge());
    bob.reply(request, 200);
    // Read from the sender after the 200, because the plain INVITE has not gone through
    // establish(), which would otherwise fill in the ID.
    dialogId = sender.getSipDialogID();
    ASSERT_EQ(sender.Ack(id()), 0);
    const SipText ack = bob.expect("ACK");
    EXPECT_EQ(ack.cseq(), request.cseq());
    EXPECT_EQ(ack.fromTag(), request.fromTag());
    // The ACK of a 200 is a request of its own and has to bring the same credentials as the
    // accepted INVITE.
    EXPECT_EQ(ack.header("Proxy-Authorization"), request.header("Proxy-Authorization"));
  }
}

TEST_F(SessionResend, TooManyHopsDoublesTheLimit) {
  SipText request = call();
  for (int round = 0; round < KeptRequest::kMaxNegotiatedResends; ++round) {
    request = provokeResend(request, 483);
    // 140 is twice the customary 70. The same value is expected in each round, so a further 483
    // does not make it 280.
    EXPECT_THAT(request.values("Max-Forwards"), ElementsAre("140"));
  }
  refuse(request, 483);
  EXPECT_THAT(above.reports, ElementsAre(kCcInviteFailed));
}

TEST_F(SessionResend, WhatCannotBeAnsweredIsAFailure) {
  // In turn: an interval without a timer, a status that is not negotiated, a 401 without a
  // challenge, an AKA challenge that cannot be used, and an algorithm that is not supported. In
  // each case the first refusal is final.
  const std::pair<int, Extras> cases[] = {
      {422, minimumInterval(600)},  // without a session timer
      {423, {}},
      {401, {}},
      {407, {.headers = {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"c2hvcnQ=\", algorithm=AKAv1-MD5"}}},
      {401, {.headers = {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"}}},
  };
  for (const auto& [status, extras] : cases) {
    refuse(call(), status, extras);
    bob.expectSilence(1s);
    EXPECT_THAT(above.reports, ElementsAre(kCcInviteFailed)) << status;
    // After a failure the session must still be able to prepare a new INVITE.
    EXPECT_EQ(session->InviteEx(), 0);
  }

  // The stack does not hand on a 422 that names no interval.
  timer.m_nSessionExpires = 90;
  refuse(call(), 422, minimumInterval(0));
  // The caller hears of a timeout and not of a refusal, since the 422 never reached the session.
  EXPECT_THAT(above.reports, ElementsAre(kCcTransactionTimedOut));

  call();
  // The same challenge would be answered while registered. Once the registration is lost, it ends
  // the call.
  loseRegistration();
  bob.reply(invite, 401, server.challenge());
  EXPECT_THAT(above.reports, ElementsAre(kCcInviteFailed));
}

TEST_F(SessionResend, ACancelledCallIsNotPlacedAgain) {
  timer.m_nSessionExpires = 90;
  task.device().sim.answerDelayMs = 100;
  // Each of these responses would normally make the session send its INVITE again.
  const std::pair<int, Extras> cases[] = {
      {407, proxy.challenge()}, {401, server.akaChallenge("AKAv1-MD5", 1)}, {422, minimumInterval(600)}, {483, {}}};
  for (const auto& [status, extras] : cases) {
    // A CANCEL may go out only after a provisional response, so the 100 comes first and Cancel()
    // gives 1.
    bob.reply(call(), 100);
    ASSERT_EQ(session->Cancel(), 1);
    bob.reply(bob.expect("CANCEL"), 200);
    refuse(invite, status, extras);
    // A second is ten times the SIM's delay, so an answer from the SIM that still led to an INVITE
    // would be seen.
    bob.expectSilence(1s);
    EXPECT_THAT(above.reports, ElementsAre(kCcTrying, kCcCancelOk, kCcInviteFailed)) << status;
  }

  // Before any response, and while the SIM is at work.
  for (const bool isChallenged : {false, true}) {
    call();
    if (isChallenged) refuse(invite, 401, server.akaChallenge("AKAv1-MD5", 2));
    // Without a provisional response, or with the INVITE already refused, there is nothing to send
    // a CANCEL for. Cancel() gives 0, and the call must still not be placed again.
    EXPECT_EQ(session->Cancel(), 0);
    if (!isChallenged) refuse(invite, 407, proxy.challenge());
    bob.expectSilence(1s);
    EXPECT_THAT(above.reports, ElementsAre(kCcInviteFailed));
  }
}

TEST_F(SessionResend, ARaisedIntervalInADialogKeepsTheRouteAndSurvivesAChallenge) {
  timer.m_nSessionExpires = 200;
  for (const bool usesUpdate : {true, false}) {
    SCOPED_TRACE(usesUpdate);
    establish({"Session-Expires: 200;refresher=uac"});
    if (!usesUpdate) sendReInvite();
    // The re-INVITE has already been sent by its own service, so it is collected here, whereas
    // send() both issues and collects the UPDATE.
    SipText request = usesUpdate ? send("UPDATE", kOffer) : bob.expect("INVITE");
    request = provokeResend(request, 422, minimumInterval(900));
    // The challenge comes after the interval was raised from 200 to 900, so the request sent again
    // must keep the 900 as well as the route.
    request = provokeResend(request, 407, proxy.challenge());
    expectInDialog(request);
    EXPECT_THAT(request.values("Session-Expires"), ElementsAre(StartsWith("900")));
    EXPECT_EQ(request.header("Min-SE"), "900");
    bob.reply(request, 200, {.headers = {"Session-Expires: 900;refresher=uac"}});
    EXPECT_THAT(above.reports, ElementsAre(usesUpdate ? kCcUpdateOk : CC_REINVITE_OK));
    // The session's numbering includes what was sent again, even when a separate service object
    // sent the re-INVITE.
    EXPECT_EQ(send("BYE").cseq(), request.cseq() + 1);
  }
}

}  // namespace
}  // namespace vesk::test
