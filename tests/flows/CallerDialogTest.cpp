// The dialogs of a client connection: forks, route sets, requests within them, and how long they live.

#include "tests/flows/CallerFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// These tests play a caller against a scripted peer, bob, and check which dialogs his responses
// make, which routes the requests inside them take and when they end. CallerFlow notes the status
// of each response it is notified of and points parent at that response's connection, so dialog()
// and acknowledge() work on the fork heard from last. The order of bob's replies therefore decides
// which dialog a later line means, and a test that needs an earlier one keeps its own reference.
// The fixture adds a NOTIFY that overtakes the answer to its SUBSCRIBE.
class CallerDialog : public CallerFlow {
 protected:
  void notifyBeforeTheAnswer(const SipText& subscribe) {
    SipText answered = subscribe;
    // The inner find stops at the line break before To, and the 2 steps over it; without that the
    // outer find would return the same break and put the tag at the end of the preceding header.
    answered.text.insert(answered.text.find("\r\n", answered.text.find("\r\nTo:") + 2), ";tag=bob-tag");
    bob.requestInDialog(subscribe, answered, "NOTIFY", {.headers = {"Event: reg", "Subscription-State: active"}});
    bob.expect(200);
  }
};

// A provisional response is reliable when it requires 100rel and carries an RSeq (RFC 3262), so
// reliable(7) adds "RSeq: 7".
Extras reliable(int rseq) { return {.headers = {"Require: 100rel", "RSeq: " + std::to_string(rseq)}}; }

// Two forks ring and the second answers. The ACK and BYE must go to that one, while the first ends
// without a request of its own.
TEST_F(CallerDialog, ForkThatAnswersGetsAckAndByeWhileTheOtherRunsOut) {
  const auto invite = place("INVITE");
  bob.reply(invite, 180, {.toTag = "desk"});
  const DialogRef desk = dialog();
  bob.reply(invite, 180, {.toTag = "mobile"});
  // The view copies nothing. Comparing its data() after the answer checks that the dialog still
  // hands out the same buffer, not just equal text.
  const std::string_view id = dialog()->getDialogID();
  EXPECT_EQ(call->forkCount(), 2u);

  // The caller reverses Record-Route, so far, near becomes the Route near, far.
  const auto ok = bob.reply(invite, 200, {.headers = {"Record-Route: <sip:far;lr>, <sip:near;lr>"}, .toTag = "mobile"});
  const auto ack = acknowledge();
  EXPECT_NE(ack.branch(), invite.branch());
  EXPECT_EQ(ack.cseq(), invite.cseq());
  EXPECT_EQ(dialog()->getDialogID(), id.data());
  EXPECT_EQ(id, invite.callId() + invite.fromTag() + "mobile");

  bob.expectSilence(5min);
  // The wait for other forks runs for 64 * T1 from the 200, which is 32 s when T1 is 500 ms. Its
  // end terminates the desk dialog and raises one event.
  EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{kFinalResponseWaitExpiredEvent, ok.time + 64 * t1()}));
  EXPECT_TRUE(desk->isTerminated());

  const auto bye = sendIn(*dialog(), "BYE");
  EXPECT_EQ(bye.cseq(), invite.cseq() + 1);
  for (const SipText& request : {ack, bye}) {
    EXPECT_THAT(request.values("Route"), ElementsAre("<sip:near;lr>", "<sip:far;lr>"));
    EXPECT_EQ(request.requestUri(), bob.contact());
    EXPECT_EQ(request.toTag(), "mobile");
    // The two values are joined, so the result is empty only if both headers are absent.
    EXPECT_EQ(request.header("Contact") + request.header("Record-Route"), "");
  }
  bob.reply(bye, 200);
  EXPECT_TRUE(dialog()->isTerminated());
}

// Both forks answer with a 200, and each ACK must take the route of its own answer, not of the
// latest one.
TEST_F(CallerDialog, EachAnsweringForkHasItsOwnRouteSet) {
  const auto invite = place("INVITE");
  const auto first = bob.reply(invite, 200, {.headers = {"Record-Route: <sip:a;lr>"}, .toTag = "first"});
  // The first answer is acknowledged through call itself; the later ones go through parent.
  call->initAck();
  EXPECT_EQ(transmit(*call).header("Route"), "<sip:a;lr>");

  bob.reply(invite, 200, {.headers = {"Record-Route: <sip:b;lr>"}, .toTag = "second"});
  EXPECT_EQ(acknowledge().header("Route"), "<sip:b;lr>");
  // The repeated 200 is reported again and moves parent back to the first fork, so the next ACK
  // must return to route a.
  bob.repeat(first);
  EXPECT_EQ(acknowledge().header("Route"), "<sip:a;lr>");
  EXPECT_THAT(statuses, ElementsAre(200, 200, 200));
}

// Ten forks may ring at once. A place becomes free when the connection of a fork is deleted, and
// one final failure ends every fork, whichever tag it carries.
TEST_F(CallerDialog, ForksAreLimitedAndAFailureEndsThemAll) {
  const auto invite = place("INVITE");
  // Without a Contact the response gives no remote target, so it makes no fork.
  bob.reply(invite, 180, {.without = {"Contact"}});
  EXPECT_EQ(call->forkCount(), 0u);

  std::vector<Weak<SipClientConnection>> forks;
  const auto ring = [&](int fork) { bob.reply(invite, 180, {.toTag = "fork" + std::to_string(fork)}); };
  for (int fork = 0; fork < 10; ++fork) {
    ring(fork);
    forks.push_back(parent);
  }
  // Twelve responses have come by now but ten were reported: the one without Contact and this
  // eleventh tag are dropped.
  ring(10);
  EXPECT_EQ(statuses.size(), 10u);
  // Deleting the last connection frees its place, so the same tag that was just dropped is now
  // taken.
  delete forks.back().get();
  ring(10);
  forks.back() = parent;
  EXPECT_EQ(statuses.size(), 11u);

  bob.reply(invite, 486, {.toTag = "stranger"});
  EXPECT_EQ(bob.expect("ACK").toTag(), "stranger");
  // A failure with an unknown tag belongs to no fork and is reported through the connection of the
  // first.
  EXPECT_EQ(parent.get(), forks.front().get());
  for (const auto& fork : forks) EXPECT_TRUE(fork->rzSipGetActiveDialog()->isTerminated());
}

// The limit of ten holds back ringing forks, not an answer: the 200 with an eleventh tag is
// reported and its dialog can send a BYE.
TEST_F(CallerDialog, AnswerIsTakenAlsoWhenTheForksAreAllInUse) {
  const auto invite = place("INVITE");
  for (int fork = 0; fork < 10; ++fork) bob.reply(invite, 180, {.toTag = "fork" + std::to_string(fork)});
  bob.reply(invite, 200, {.toTag = "late"});
  // If the 200 were dropped, parent would still be a ringing fork and acknowledge() would work on
  // the wrong connection, so the test stops here.
  ASSERT_EQ(statuses.back(), 200);
  EXPECT_EQ(acknowledge().toTag(), "late");
  bob.reply(sendIn(*dialog(), "BYE"), 200);
}

// One answer beyond the forks' limit is taken; the stack acknowledges any further one and ends it.
TEST_F(CallerDialog, AnswersBeyondTheBoundAreAcknowledgedAndEnded) {
  const auto invite = place("INVITE");
  const auto tag = [](int fork) { return "fork" + std::to_string(fork); };
  // Tags 0 to 10 make eleven answers, the ten forks and the one beyond, and the caller
  // acknowledges each.
  for (int fork = 0; fork < 11; ++fork) {
    bob.reply(invite, 200, {.toTag = tag(fork)});
    EXPECT_EQ(acknowledge().toTag(), tag(fork));
  }
  // For these three the listener hears nothing. The stack itself sends the ACK and then the BYE,
  // both along the route of that answer.
  for (int fork = 11; fork < 14; ++fork) {
    const auto ok = bob.reply(invite, 200, {.headers = {"Record-Route: <sip:p;lr>"}, .toTag = tag(fork)});
    const auto ack = bob.expect("ACK");
    const auto bye = bob.expect("BYE");
    for (const SipText& request : {ack, bye}) {
      EXPECT_EQ(request.toTag(), tag(fork));
      EXPECT_EQ(request.header("Route"), "<sip:p;lr>");
      EXPECT_EQ(request.requestUri(), bob.contact());
    }
    EXPECT_EQ(ack.cseq(), invite.cseq());
    EXPECT_EQ(bye.cseq(), invite.cseq() + 1);
    // The peer repeats its 200 when an ACK is lost, so the stack must still be able to acknowledge
    // an answer it has already ended.
    bob.repeat(ok);
    EXPECT_EQ(bob.expect("ACK").toTag(), tag(fork));
    bob.reply(bye, 200);
  }
  bob.expectSilence(5min);
  // Bob sent 17 answers, 11 + 3 + 3 repeats, and the listener heard 11.
  EXPECT_EQ(statuses.size(), 11u);
  EXPECT_EQ(call->forkCount(), 11u);
}

TEST_F(CallerDialog, TaglessResponsesTakeNoForkAndTheirAnswerMakesADialog) {
  for (const bool answerHasTag : {true, false}) {
    SCOPED_TRACE(answerHasTag);
    statuses.clear();
    const auto invite = place("INVITE");
    // Eleven copies are one more than the fork limit, so the last would be dropped if tagless
    // responses took places.
    for (int copy = 0; copy < 11; ++copy) bob.reply(invite, 183, {.toTag = ""});
    EXPECT_EQ(call->forkCount(), 0u);
    EXPECT_EQ(statuses.size(), 11u);

    const auto ok = bob.reply(invite, 200, {.headers = {"Record-Route: <sip:p;lr>"}, .toTag = answerHasTag ? "t" : ""});
    ASSERT_EQ(statuses.back(), 200);
    // A tagless answer must make a dialog too, and the lines below dereference it.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isConfirmed());
    const auto ack = acknowledge();
    EXPECT_EQ(ack.toTag(), answerHasTag ? "t" : "");
    EXPECT_EQ(ack.header("Route"), "<sip:p;lr>");
    EXPECT_EQ(ack.requestUri(), bob.contact());

    bob.repeat(ok);
    EXPECT_EQ(statuses.back(), 200);
    EXPECT_EQ(acknowledge().cseq(), invite.cseq());
    const auto bye = sendIn(*dialog(), "BYE");
    // The BYE returns the To of the answer exactly, so no tag is made up when the peer gave none.
    EXPECT_EQ(bye.header("To"), ok.header("To"));
    bob.reply(bye, 200);
    EXPECT_TRUE(dialog()->isTerminated());
  }
}

TEST_F(CallerDialog, RouteSetFollowsTheAnswer) {
  const std::string target = "<" + bob.contact() + ">";
  // The rows probe what counts as lr: LR does, while lr=off, lrx and an lr outside the angle
  // brackets do not. For far;lr, near;lr=off the request goes to near with Route far, target. The
  // last row has a comma inside a URI, which must not split the entry, and escapes that must stay
  // escaped.
  const struct {
    std::string early;
    std::string answer;
    std::string requestUri;
    std::vector<std::string> route;
  } cases[] = {
      {"", "<sip:strict>", "sip:strict", {target}},
      {"", "<sip:far;lr>,<sip:near;lr=off>", "sip:near;lr=off", {"<sip:far;lr>", target}},
      {"<sip:strict>", "<sip:loose;lr>", bob.contact(), {"<sip:loose;lr>"}},
      {"<sip:strict>", "", bob.contact(), {}},
      {"", "<sip:near;lrx>", "sip:near;lrx", {target}},
      {"", "<sip:near>;lr", "sip:near", {target}},
      {"", "<sip:near;flr=off;LR>", bob.contact(), {"<sip:near;flr=off;LR>"}},
      {"",
       "<sip:a,b@far;lr>,<sip:near;lr;x=%41%0D%0A>",
       bob.contact(),
       {"<sip:near;lr;x=%41%0D%0A>", "<sip:a,b@far;lr>"}},
  };
  // An empty string means no header at all, not a Record-Route with an empty value.
  const auto recordRoute = [](const std::string& routes) {
    return routes.empty() ? Extras() : Extras{.headers = {"Record-Route: " + routes}};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto invite = place("INVITE");
    bob.reply(invite, 180, recordRoute(c.early));
    bob.reply(invite, 200, recordRoute(c.answer));
    const auto ack = acknowledge();
    const auto bye = sendIn(*dialog(), "BYE");
    bob.reply(bye, 200);
    for (const SipText& request : {ack, bye}) {
      EXPECT_EQ(request.requestUri(), c.requestUri);
      EXPECT_THAT(request.values("Route"), ElementsAreArray(c.route));
    }
  }
}

// A proxy that the request passes twice records itself twice, and each entry is a hop (RFC 3261, 12.1.2 and 16.6).
TEST_F(CallerDialog, RouteSetHasEveryRecordedHopAsItWasWritten) {
  const auto invite = place("INVITE");
  // Three header lines read far, p, far, p in order, so Route is p, far, p, far. The %2C must stay
  // escaped, as a raw comma could be taken for the end of an entry.
  bob.reply(invite, 200,
            {.headers = {"Record-Route: <sip:far;lr>", "Record-Route: <sip:st%3Dab%2C1@p;lr>, <sip:far;lr>",
                         "Record-Route: <sip:st%3Dab%2C1@p;lr>"}});
  const auto ack = acknowledge();
  const auto bye = sendIn(*dialog(), "BYE");
  for (const SipText& request : {ack, bye}) {
    EXPECT_THAT(request.values("Route"),
                ElementsAre("<sip:st%3Dab%2C1@p;lr>", "<sip:far;lr>", "<sip:st%3Dab%2C1@p;lr>", "<sip:far;lr>"));
  }
}

// Behind a strict router the Request-URI names the router, so a target changed by the UPDATE shows
// only in the last Route entry.
TEST_F(CallerDialog, NewTargetTravelsBehindAStrictRouter) {
  bob.reply(place("INVITE"), 200, {.headers = {"Record-Route: <sip:strict>"}});
  acknowledge();
  bob.reply(sendIn(*dialog(), "UPDATE"), 200, {.headers = {"Contact: <sip:bob@moved>"}});
  EXPECT_EQ(sendIn(*dialog(), "BYE").header("Route"), "<sip:bob@moved>");
}

// The space in this Contact would break the request line. The 200 is still reported, but initAck()
// leaves an error, send() fails, and the dialog returns null instead of a request.
TEST_F(CallerDialog, UnusableTargetFailsAckAndRequests) {
  bob.reply(place("INVITE"), 200, {.headers = {"Contact: <sips:bob@host SIP/2.0>"}});
  ASSERT_THAT(statuses, ElementsAre(200));
  parent->initAck();
  EXPECT_EQ(parent->GetLastErrorCode(), kErrGeneral);
  EXPECT_EQ(parent->send(), kSendFailed);
  EXPECT_EQ(prepareIn(*dialog(), "BYE"), nullptr);
  EXPECT_EQ(dialog()->GetLastErrorCode(), kErrGeneral);
}

TEST_F(CallerDialog, PrackAndUpdateAreBuiltFromTheDialogAndKeepNothingOfThePeers) {
  // The notifier must exist before its mode is set. The start() inside prepare() then does
  // nothing, because the connector is already there.
  start();
  notifier->SetRegistrationMode(RZE_IMS);
  config().SetSecurityVerify("ipsec-3gpp;alg=hmac-md5-96", kMirelNormal);
  prepare("INVITE");
  call->rzSetPrivacyHeader("id");
  const auto invite = transmit(*call);
  const std::vector<std::string> peers = {"P-Asserted-Identity: <sip:bob@ims.example.com>",
                                          "Server: far/1",
                                          R"(Proxy-Authorization: Digest username="bob")",
                                          "User-Agent: far/1",
                                          "Supported: 100rel",
                                          "Require: 100rel",
                                          "Subject: a%250D%250AEvil:b",
                                          "Record-Route: <sip:p;lr>",
                                          "Route: <sip:old;lr>"};
  Extras early{.headers = peers, .body = "v=0"};
  // The compact v adds a second Via, and the RSeq together with Require: 100rel makes the 183
  // reliable, so that a PRACK has something to acknowledge.
  early.headers.insert(early.headers.end(), {"v: " + invite.header("Via"), "RSeq: 1"});
  bob.reply(invite, 183, early);

  for (const char* method : {"PRACK", "UPDATE"}) {
    SCOPED_TRACE(method);
    const auto request = sendIn(*dialog(), method);
    EXPECT_EQ(request.values("Via").size(), 1u);
    EXPECT_NE(request.branch(), invite.branch());
    // The route comes from Record-Route; the Route header that the peer put into its response is
    // ignored.
    EXPECT_THAT(request.values("Route"), ElementsAre("<sip:p;lr>"));
    EXPECT_EQ(request.requestUri(), bob.contact());
    EXPECT_EQ(request.header("From"), invite.header("From"));
    EXPECT_EQ(request.toTag(), "bob-tag");
    EXPECT_EQ(request.callId(), invite.callId());
    EXPECT_EQ(request.cseqMethod(), method);
    EXPECT_EQ(request.header("Max-Forwards"), "70");
    EXPECT_EQ(request.header("Privacy"), "id");
    EXPECT_EQ(request.header("Security-Verify"), "ipsec-3gpp;alg=hmac-md5-96");
    // An UPDATE can change the target and needs a Contact, a PRACK carries none.
    EXPECT_EQ(request.header("Contact").empty(), std::string(method) == "PRACK");
    // Evil is in the list because the Subject holds a line break escaped twice: decoding it two
    // times would turn its tail into a header of that name.
    for (const char* name : {"P-Asserted-Identity", "Server", "Proxy-Authorization", "User-Agent", "Supported",
                             "Require", "Subject", "Evil", "RSeq", "Record-Route", "Content-Type"}) {
      EXPECT_EQ(request.header(name), "") << name;
    }
    // What the dialog saw last is now the peer's answer to this request.
    bob.reply(request, 200, {.headers = peers});
  }
}

// Once a security agreement stands, requests of the protected services carry its Security-Verify (RFC 3329, 2.3.1).
TEST_F(CallerDialog, RequestsOfProtectedServicesInTheDialogCarrySecurityVerify) {
  start();
  notifier->SetRegistrationMode(RZE_IMS);
  config().SetSecurityVerify("ipsec-3gpp;alg=hmac-md5-96", kMirelNormal);
  bob.reply(place("INVITE"), 200);
  acknowledge();
  for (const char* method : {"INFO", "REFER", "INVITE", "NOTIFY", "BYE"}) {
    SCOPED_TRACE(method);
    const auto request = sendIn(*dialog(), method);
    // NOTIFY is the one method here that goes without the header.
    EXPECT_EQ(request.header("Security-Verify"), std::string(method) == "NOTIFY" ? "" : "ipsec-3gpp;alg=hmac-md5-96");
    bob.reply(request, 488);
    // Only the refused INVITE brings an ACK, which bob takes before the next method is sent.
    if (std::string(method) == "INVITE") bob.expect("ACK");
  }
}

TEST_F(CallerDialog, ReliableResponsesAreTakenOnceAndInOrderForEachInvite) {
  const auto invite = place("INVITE");
  // 7 sets the start and 8 follows it. The second 8 is a repeat, 10 leaves out 9, and the last 7
  // is old, so two of the five are reported and the count stays at 8.
  for (const int rseq : {7, 8, 8, 10, 7}) bob.reply(invite, 183, reliable(rseq));
  bob.reply(invite, 200);
  acknowledge();
  EXPECT_THAT(statuses, ElementsAre(183, 183, 200));
  EXPECT_EQ(dialog()->previousRSeq(), 8u);

  // The count belongs to one INVITE: after 8, a re-INVITE must accept 1 again, also when an
  // unreliable 180 came first.
  for (const bool ringsFirst : {false, true}) {
    statuses.clear();
    const auto reInvite = sendIn(*dialog(), "INVITE");
    if (ringsFirst) bob.reply(reInvite, 180);
    for (const int rseq : {1, 1}) bob.reply(reInvite, 183, reliable(rseq));
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 183), 1);
    EXPECT_EQ(dialog()->previousRSeq(), 1u);
    EXPECT_EQ(dialog()->previousCSeq(), reInvite.header("CSeq"));
    bob.reply(reInvite, 200);
    acknowledge();
  }
}

TEST_F(CallerDialog, SurvivesACancelledReInviteButNotAFailedBye) {
  bob.reply(place("INVITE"), 200, {.headers = {"Record-Route: <sip:p;lr>"}});
  acknowledge();
  const DialogRef session = dialog();

  const auto reInvite = sendIn(*session, "INVITE");
  // A CANCEL may leave only after a provisional response, so the 100 must come before
  // initCancel().
  bob.reply(reInvite, 100);
  // sendIn() appends what it makes to requests, so the last one is the re-INVITE.
  requests.back()->initCancel();
  const auto cancel = bob.expect("CANCEL");
  bob.reply(cancel, 200);
  bob.reply(reInvite, 487);
  for (const SipText& request : {cancel, bob.expect("ACK")}) {
    EXPECT_EQ(request.toTag(), "bob-tag");
    EXPECT_EQ(request.header("Route"), "<sip:p;lr>");
  }
  EXPECT_TRUE(session->isConfirmed());

  // A 481 to the BYE says that the peer no longer knows the dialog, so it ends just as after a
  // 200.
  bob.reply(sendIn(*session, "BYE"), 481);
  EXPECT_TRUE(session->isTerminated());
}

TEST_F(CallerDialog, OutlivesItsConnectionsUntilTheLastHolderLetsGo) {
  const auto invite = place("INVITE");
  const auto ok = bob.reply(invite, 200);
  acknowledge();
  DialogRef held = dialog();
  // The weak reference shows when the dialog is really destroyed without keeping it alive.
  const Weak<SipDialog> watched = held.get();
  held->rzSipSetIsDialogGivenToApp(1);
  held->IncrementReferenceCount();
  connector->close(call.get());

  // The keep-alive connection matches this request, which then replaces it.
  bob.requestInDialog(invite, ok, "UPDATE");
  bob.expect(200);
  bob.drain(5min);
  const auto bye = sendIn(*held, "BYE");
  EXPECT_EQ(bye.fromTag(), invite.fromTag());
  EXPECT_EQ(bye.toTag(), "bob-tag");
  bob.reply(bye, 200);
  // This destroys the connection that sent the BYE, so that only the references taken above are
  // left.
  requests.clear();
  bob.drain(5min);

  held->Close();
  held->Close();
  // Two calls of Close() do not destroy the dialog while held still refers to it; the reset below
  // does.
  ASSERT_TRUE(watched);
  held.reset();
  EXPECT_FALSE(watched);
  world.settle();
  expectIdle(task, dispatcher);
}

TEST_F(CallerDialog, DialogThatAnEarlyNotifyMadeCountsOnFromTheSubscribe) {
  const auto subscribe = place("SUBSCRIBE", {{"Event", "reg"}});
  notifyBeforeTheAnswer(subscribe);
  bob.reply(subscribe, 200);

  // The dialog came from the NOTIFY, yet its next request must count on from the SUBSCRIBE, not
  // start a numbering of its own.
  const auto refresh = sendIn(*call->rzSipGetActiveDialog(), "SUBSCRIBE");
  EXPECT_EQ(refresh.cseq(), subscribe.cseq() + 1);
  EXPECT_EQ(refresh.requestUri(), bob.contact());
  EXPECT_EQ(refresh.toTag(), "bob-tag");
}

TEST_F(CallerDialog, SubscriptionLetsGoOfTheDialogThatAnEarlyNotifyMade) {
  const auto subscribe = place("SUBSCRIBE", {{"Event", "reg"}});
  notifyBeforeTheAnswer(subscribe);
  const Weak<SipDialog> early = call->rzSipGetActiveDialog();
  // Without this check the later EXPECT_FALSE would also pass if the NOTIFY had made no dialog.
  ASSERT_TRUE(early);

  // The Record-Route tells the two dialogs apart: the NOTIFY had none, so a refresh with this
  // Route comes from the dialog of the 200.
  bob.reply(subscribe, 200, {.headers = {"Record-Route: <sip:p;lr>"}});
  bob.drain(5min);
  EXPECT_FALSE(early);
  const auto refresh = sendIn(*dialog(), "SUBSCRIBE");
  EXPECT_EQ(refresh.header("Route"), "<sip:p;lr>");
  EXPECT_EQ(refresh.cseq(), subscribe.cseq() + 1);
}

}  // namespace
}  // namespace vesk::test
