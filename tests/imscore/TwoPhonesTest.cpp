// Whole calls between two phones that use nothing but the exported services.

#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using Outcome = Call::Outcome;
using Settings = rzSessionTimerConfigParams;

// The extra line makes this offer differ from kPhoneSdp, so a test can tell from a body which of
// the two arrived.
const std::string kHold = std::string(kPhoneSdp) + "a=sendonly\r\n";

// Two complete phones in one virtual world, with time that moves only when a test runs it. The
// order of the members matters: the world and the wire record must exist before the handsets that
// use them, and the references alice and bob after the handsets. The leak check comes first and is
// therefore destroyed last, when everything else is gone.
class TwoPhones : public testing::Test {
 protected:
  TwoPhones() {
    // Only alice's dispatcher is watched, so each message is recorded once, from her side. Setting
    // VESK_TEST_LOG in the environment prints the messages as well.
    m_alice.dispatcher.observers().onMessage = [this](auto direction, const host::Path&, std::string_view text) {
      if (std::getenv("VESK_TEST_LOG")) std::printf("%s\n", std::string(text).c_str());
      wire.push_back({SipText{std::string(text)}, direction == host::Dispatcher::Direction::kSent});
    };
    world.settle();
  }

  ~TwoPhones() override {
    // The closing check of every test here. Ten minutes let the timers of all transactions run
    // out; after that no dialog may have a state record left and neither task may have work
    // pending.
    alice.closeCalls();
    bob.closeCalls();
    world.runFor(10min);
    for (Handset* handset : {&m_alice, &m_bob}) {
      EXPECT_EQ(handset->phone.processor().sessionStateCount(), 0u);
      expectIdle(handset->task, handset->dispatcher);
    }
  }

  // Alice calls, and what it took is forgotten.
  void establish(const std::function<void(SessionService&)>& prepare = {}) {
    // Leaves an established call in caller and callee, with the records empty so that later checks
    // start from zero. prepare can change the session before its INVITE goes out.
    bob.habits.answersInvite = 200;
    caller = alice.call(bob.uri(), kPhoneSdp, prepare);
    world.settle();
    callee = bob.incoming;
    // A failed ASSERT leaves only this function. A test that must not go on without a call has to
    // wrap establish in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(caller->isEstablished && callee && callee->isEstablished);
    forget();
  }

  void forget() {
    alice.heard.clear();
    bob.heard.clear();
    wire.clear();
  }

  // The messages since the last call, as alice sees them: "> INVITE", "< 200". There is no 100 among them.
  std::vector<std::string> takeFlow() {
    world.settle();
    std::vector<std::string> flow;
    // Takes the whole record, so the next call starts empty. The status is 0 for a request, which
    // is then shown by its method.
    for (const auto& [message, isSent] : std::exchange(wire, {})) {
      const int status = message.status();
      if (status != 100) flow.push_back((isSent ? "> " : "< ") + (status ? std::to_string(status) : message.method()));
    }
    return flow;
  }

  SipText first(std::string_view method) {
    // Looks without taking, so it has to be called before takeFlow, which empties the record.
    // Without a match the result is an empty message.
    world.settle();
    for (const auto& [message, isSent] : wire) {
      if (message.method() == method) return message;
    }
    return {};
  }

  // Loses the datagrams that begin with `start`, until the weather is changed.
  void lose(std::string start) {
    // The rule outlives this call, so it holds its own copy of start. An empty list of delays
    // loses the datagram, and a single 0ms delivers it once, at once. Responses begin with
    // "SIP/2.0", so lose("UPDATE") does not touch the 200 to an UPDATE. A new rule replaces the
    // one before.
    world.wire().setWeather([start](const auto&, const auto&, std::string_view datagram) {
      return datagram.starts_with(start) ? std::vector<host::Millis>() : std::vector{0ms};
    });
  }
  void loseNothing() { world.wire().setWeather({}); }

  void expectConfirmed() {
    EXPECT_EQ(alice.processor().GetCurrentSessionState(caller->dialogId.c_str()), RZE_SESS_CONFIRMED);
    EXPECT_EQ(bob.processor().GetCurrentSessionState(callee->dialogId.c_str()), RZE_SESS_CONFIRMED);
  }

  LeakCheck leakCheck;
  std::optional<LogCapture> log{std::in_place};
  host::VirtualWorld world;
  std::vector<std::pair<SipText, bool>> wire;

 private:
  Handset m_alice{world, phoneAt(kAliceIp, "alice", kBobIp)};
  Handset m_bob{world, phoneAt(kBobIp, "bob", kAliceIp)};

 protected:
  Phone& alice = m_alice.phone;
  Phone& bob = m_bob.phone;
  CallPtr caller;
  CallPtr callee;
};

TEST_F(TwoPhones, CallWithPreconditions) {
  // The precondition settings have to be in place before the INVITE is built, so they go in
  // through the prepare callback.
  caller = alice.call(bob.uri(), kPhoneSdp, [](SessionService& session) {
    session.SetQoSMode(kQoSIetfPreconditions);
    session.SetHeader("Supported", "100rel");
    session.SetHeader("Require", "precondition");
  });
  const SipText invite = first("INVITE");
  EXPECT_EQ(invite.header("P-Preferred-Identity"), "<sip:alice@ims.example.com>");
  EXPECT_THAT(invite.values("Allow"), ElementsAre("INVITE", "ACK", "CANCEL", "BYE", "UPDATE", "PRACK", "MESSAGE"));
  callee = bob.incoming;
  ASSERT_TRUE(callee);
  EXPECT_EQ(bob.heard.at(0).body, kPhoneSdp);

  EXPECT_TRUE(callee->answer(183, kHold));
  // The 200 here answers the PRACK, not the INVITE: the 183 was sent reliably and needs its own
  // acknowledgement. The call is still being set up.
  EXPECT_THAT(takeFlow(), ElementsAre("> INVITE", "< 183", "> PRACK", "< 200"));
  // Entry 0 is the 100 and entry 1 the 183 with bob's description.
  EXPECT_EQ(alice.heard.at(1).body, kHold);
  // An UPDATE can change the offer before the call is answered, which a re-INVITE could not do.
  EXPECT_TRUE(caller->update(kHold));
  EXPECT_THAT(takeFlow(), ElementsAre("> UPDATE", "< 200"));
  EXPECT_EQ(bob.heard.back().body, kHold);
  EXPECT_TRUE(callee->answer(180));
  EXPECT_THAT(takeFlow(), ElementsAre("< 180", "> PRACK", "< 200"));
  EXPECT_TRUE(callee->answer(200));
  EXPECT_THAT(takeFlow(), ElementsAre("< 200", "> ACK"));
  expectConfirmed();

  EXPECT_TRUE(caller->hangUp());
  EXPECT_THAT(takeFlow(), ElementsAre("> BYE", "< 200"));
  EXPECT_THAT(alice.takeEvents(),
              ElementsAre(kEventTrying, kEventProgress, kEventPrackAccepted, kEventUpdateAccepted, kEventRinging,
                          kEventPrackAccepted, kEventEstablished, kEventCallerEnded));
  EXPECT_THAT(bob.takeEvents(), ElementsAre(kEventInvite, kEventPrack, kEventCalleeUpdate, kEventPrack, kEventAck,
                                            kEventCalleeTerminated));
}

TEST_F(TwoPhones, RefusedAndCancelledCalls) {
  // Keeping ended calls open leaves bob.incoming usable, so the late answer at the end of this
  // test can be tried.
  bob.habits = {.answersInvite = 486, .closesEndedCalls = false};
  caller = alice.call(bob.uri());
  EXPECT_THAT(takeFlow(), ElementsAre("> INVITE", "< 486", "> ACK"));
  EXPECT_EQ(alice.heard.back().status, 486);
  EXPECT_THAT(alice.takeEvents(), ElementsAre(kEventTrying, kEventFailed));
  EXPECT_THAT(bob.takeEvents(), ElementsAre(kEventInvite, kEventCalleeTerminated));

  bob.habits.answersInvite = 180;
  caller = alice.call(bob.uri());
  world.settle();
  EXPECT_TRUE(caller->cancel());
  EXPECT_THAT(takeFlow(), ElementsAre("> INVITE", "< 180", "> CANCEL", "< 200", "< 487", "> ACK"));
  // The 200 to the CANCEL says nothing of the call; the 487 ends it.
  EXPECT_THAT(alice.takeEvents(), ElementsAre(kEventTrying, kEventRinging, kEventCallerEnded));
  EXPECT_THAT(bob.takeEvents(), ElementsAre(kEventInvite, kEventCalleeTerminated, kEventCalleeTerminated));
  // After the CANCEL bob's answer is refused, and nothing goes out.
  EXPECT_FALSE(bob.incoming->answer(200));
  EXPECT_THAT(takeFlow(), IsEmpty());
}

TEST_F(TwoPhones, CalleesByeWaitsForTheAck) {
  // With automatic ACKs off, the test decides when alice acknowledges.
  alice.habits.acknowledges = false;
  bob.habits.answersInvite = 200;
  caller = alice.call(bob.uri());
  world.settle();
  // A callee may not send BYE before it has the ACK to its 200, so the request is accepted but
  // held back. In 600ms the unacknowledged 200 is repeated once, after 500ms, which is the second
  // "< 200" below.
  EXPECT_TRUE(bob.incoming->hangUp());
  world.runFor(600ms);
  EXPECT_THAT(takeFlow(), ElementsAre("> INVITE", "< 200", "< 200"));

  // The ACK releases the waiting BYE without another call from bob.
  EXPECT_TRUE(caller->ack());
  EXPECT_THAT(takeFlow(), ElementsAre("> ACK", "< BYE", "> 200"));
  EXPECT_THAT(alice.takeEvents(), ElementsAre(kEventTrying, kEventEstablished, kEventCallerTerminated));
  EXPECT_THAT(bob.takeEvents(), ElementsAre(kEventInvite, kEventCalleeByeAccepted));
}

TEST_F(TwoPhones, CallersByeMayComeBeforeItsAck) {
  alice.habits.acknowledges = false;
  bob.habits.answersInvite = 200;
  caller = alice.call(bob.uri());
  world.settle();
  // The caller is not bound to wait. Bob takes the BYE for a call he has no ACK for, and no second
  // 200 to the INVITE follows in the minute after it.
  EXPECT_TRUE(caller->hangUp());
  world.runFor(1min);
  EXPECT_THAT(takeFlow(), ElementsAre("> INVITE", "< 200", "> BYE", "< 200"));
  EXPECT_EQ(caller->outcome, Outcome::kHungUp);
  EXPECT_EQ(bob.incoming->outcome, Outcome::kPeerHungUp);
}

TEST_F(TwoPhones, LostAckIsRepeatedWhateverHasBegunSince) {
  lose("ACK");
  bob.habits.answersInvite = 200;
  caller = alice.call(bob.uri());
  world.settle();
  // Replaces the rule for ACK: from here ACKs arrive and UPDATEs are lost. When bob repeats his
  // 200 after 500ms, alice must send her ACK again although an UPDATE of hers is under way.
  lose("UPDATE");
  EXPECT_TRUE(caller->update(kHold));
  world.runFor(600ms);
  EXPECT_TRUE(bob.incoming->isEstablished);
  // The repeated ACK has not disturbed the state of the pending UPDATE.
  EXPECT_EQ(alice.processor().GetCurrentSessionState(caller->dialogId.c_str()), RZE_SESS_UPDATE_INITIATED);

  loseNothing();
  // Long enough for a repeat of the UPDATE to get through and be answered.
  world.runFor(2s);
  EXPECT_THAT(alice.takeEvents(), ElementsAre(kEventTrying, kEventEstablished, kEventUpdateAccepted));
}

TEST_F(TwoPhones, CallWithoutAckIsHungUp) {
  lose("ACK");
  bob.habits.answersInvite = 200;
  caller = alice.call(bob.uri());
  // Bob repeats his 200 for 64 times 500ms, 32 seconds, and then gives up; 33 is just past that.
  // He ends the call himself, so alice sees it as hung up by her peer.
  world.runFor(33s);
  EXPECT_THAT(bob.takeEvents(), ElementsAre(kEventInvite, kEventAckTimedOut));
  EXPECT_EQ(caller->outcome, Outcome::kPeerHungUp);
}

TEST_F(TwoPhones, ThousandCallsLeaveNoState) {
  // Stops capturing the log, which would otherwise grow over a thousand calls.
  log.reset();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_NO_FATAL_FAILURE(establish()) << "call " << i;
    // The remainder by 3 chooses who hangs up: 0 the callee, 1 the caller, 2 both at once, so that
    // their BYEs cross. Every seventh call is also closed by the caller without waiting; call 7,
    // for example, is hung up and closed by the caller alone.
    if (i % 3 != 0) caller->hangUp();
    if (i % 3 != 1) callee->hangUp();
    if (i % 7 == 0) caller->close();
    world.runFor(1s);
    ASSERT_EQ(alice.openCalls() + bob.openCalls(), 0u) << "call " << i;
    ASSERT_EQ(alice.processor().sessionStateCount() + bob.processor().sessionStateCount(), 0u) << "call " << i;
  }
}

// Either end of an established call does the same to the other.
class EitherSide : public TwoPhones, public testing::WithParamInterface<bool> {
 protected:
  // True makes alice, the caller, the acting side. own and phone belong to that side, other and
  // peer to the opposite one, and a test written with them runs once in each direction.
  bool byCaller() const { return GetParam(); }
  Phone& phone() { return byCaller() ? alice : bob; }
  Phone& peer() { return byCaller() ? bob : alice; }
  Call& own() { return byCaller() ? *caller : *callee; }
  Call& other() { return byCaller() ? *callee : *caller; }
  // Picks the event by which side acts, not by which phone listens. For what the peer hears, the
  // arguments are therefore given the other way round, as in SendsInfoAndRefers.
  RzeSipSessionEventType role(RzeSipSessionEventType caller, RzeSipSessionEventType callee) const {
    return byCaller() ? caller : callee;
  }

  // With ">" for the acting side.
  std::vector<std::string> takeOwnFlow() {
    std::vector<std::string> flow = takeFlow();
    for (std::string& step : flow) {
      // takeFlow tells the story from alice's side, so the arrows turn round when bob acts.
      if (!byCaller()) step[0] = step[0] == '>' ? '<' : '>';
    }
    return flow;
  }

  // The acting side refreshes, every 45 seconds.
  void establishWithTimer(uint32_t method) {
    // A refresh is due at half of the 90 seconds. Alice sends the INVITE, so she is the UAC and
    // bob the UAS. Both phones need the settings before the call begins, and each gets them within
    // its own task.
    const Settings settings{90, 90, byCaller() ? Settings::kRefresherUac : Settings::kRefresherUas, method};
    for (Phone* each : {&alice, &bob}) each->task().run([&] { each->processor().EnableSessionTimer(&settings); });
    establish();
  }

  void expectOffersStillWork() {
    world.settle();
    // A failed offer must leave no trace in the state of either dialog. An offer then goes each
    // way, an UPDATE from the acting side and a re-INVITE from the other, because one still
    // pending would get in the way of the next. The habits go back to their defaults first, or the
    // refusals set by the test would still apply.
    expectConfirmed();
    peer().habits = phone().habits = {};
    forget();
    EXPECT_TRUE(own().update(kHold));
    EXPECT_THAT(takeOwnFlow(), ElementsAre("> UPDATE", "< 200"));
    EXPECT_TRUE(other().reInvite(kHold));
    EXPECT_THAT(takeOwnFlow(), ElementsAre("< INVITE", "> 200", "< ACK"));
  }

  void expectPeersByeIsHeard() {
    // Ends the call, so it comes last in a test. Only the wire is cleared; what the phones heard
    // is kept.
    wire.clear();
    EXPECT_TRUE(other().hangUp());
    EXPECT_THAT(takeOwnFlow(), ElementsAre("< BYE", "> 200"));
    EXPECT_EQ(own().outcome, Outcome::kPeerHungUp);
    EXPECT_EQ(other().outcome, Outcome::kHungUp);
  }
};

// The names put Caller or Callee at the end of each test, so a failure shows which side was
// acting.
INSTANTIATE_TEST_SUITE_P(, EitherSide, testing::Bool(),
                         [](const auto& side) { return side.param ? "Caller" : "Callee"; });

TEST_P(EitherSide, HoldsAndResumes) {
  establish();
  for (const std::string& offer : {kHold, std::string(kPhoneSdp)}) {
    EXPECT_TRUE(own().reInvite(offer));
    EXPECT_THAT(takeOwnFlow(), ElementsAre("> INVITE", "< 200", "> ACK"));
    // takeEvents has emptied the lists in the round before, so entry 0 is again the message of
    // this round.
    EXPECT_EQ(peer().heard.at(0).body, offer);
    EXPECT_EQ(phone().heard.at(0).body, kPhoneSdp);
    EXPECT_THAT(peer().takeEvents(), ElementsAre(kEventReInvite, kEventReInviteAck));
    // The clean-up report comes only when the transaction has run out, after 32 seconds. The
    // callee gets the same event for a re-INVITE of its own.
    world.runFor(33s);
    EXPECT_THAT(phone().takeEvents(), ElementsAre(kEventReInviteAccepted, kEventCallerCleanUp));
  }
  expectOffersStillWork();
  expectPeersByeIsHeard();
}

TEST_P(EitherSide, SendsInfoAndRefers) {
  establish();
  EXPECT_TRUE(own().info("Signal=5"));
  EXPECT_THAT(takeOwnFlow(), ElementsAre("> INFO", "< 200"));
  EXPECT_EQ(peer().heard.at(0).body, "Signal=5");

  EXPECT_TRUE(own().refer("<sip:carol@ims.example.com>"));
  EXPECT_EQ(first("REFER").header("Refer-To"), "<sip:carol@ims.example.com>");
  EXPECT_EQ(first("REFER").header("Privacy"), "none");
  EXPECT_TRUE(other().notifyProgress("SIP/2.0 200 OK", "terminated;reason=noresource"));
  // Read before takeOwnFlow clears the record.
  const SipText notify = first("NOTIFY");
  EXPECT_EQ(notify.header("Event"), "refer");
  EXPECT_EQ(notify.header("Content-Type"), "message/sipfrag;version=2.0");
  EXPECT_EQ(notify.header("Subscription-State"), "terminated;reason=noresource");
  EXPECT_THAT(takeOwnFlow(), ElementsAre("> REFER", "< 202", "< NOTIFY", "> 200"));
  // The line break is added to the text that was passed in.
  EXPECT_EQ(phone().heard.back().body, "SIP/2.0 200 OK\r\n");

  EXPECT_THAT(phone().takeEvents(),
              ElementsAre(role(kEventCallerInfoAccepted, kEventCalleeInfoAccepted),
                          role(kEventCallerReferAccepted, kEventCalleeReferAccepted), kEventNotify));
  EXPECT_THAT(peer().takeEvents(), ElementsAre(role(kEventCalleeInfo, kEventCallerInfo),
                                               role(kEventCalleeRefer, kEventCallerRefer), kEventNotifyAccepted));
  // INFO and REFER must not count as offers: the peer can still send one right after them.
  EXPECT_TRUE(other().update(kHold));
  EXPECT_THAT(takeOwnFlow(), ElementsAre("< UPDATE", "> 200"));
  EXPECT_THAT(phone().takeEvents(), ElementsAre(role(kEventCallerUpdate, kEventCalleeUpdate)));
  expectPeersByeIsHeard();
}

TEST_P(EitherSide, RefreshesByUpdate) {
  establishWithTimer(Settings::kRefreshByUpdate);
  // Four rounds are 180 seconds, twice the agreed interval, so the call would have expired if the
  // refreshes did not extend it.
  for (int round = 0; round < 4; ++round) {
    world.runFor(45s);
    EXPECT_THAT(first("UPDATE").header("Session-Expires"), HasSubstr("90"));
    EXPECT_THAT(takeOwnFlow(), ElementsAre("> UPDATE", "< 200"));
  }
  // The stack refreshes by itself and tells the component nothing while that succeeds.
  EXPECT_THAT(phone().takeEvents(), IsEmpty());
  expectConfirmed();

  // The peer of a refresher that has fallen silent ends the call.
  own().close();
  // One second more than the 90 that the last refresh granted.
  world.runFor(91s);
  EXPECT_THAT(peer().takeEvents(), testing::Contains(kEventSessionExpired));
}

TEST_P(EitherSide, RefreshesByReInvite) {
  establishWithTimer(Settings::kRefreshByInvite);
  for (int round = 0; round < 4; ++round) {
    world.runFor(45s);
    // A refresh offers the same description again, so the media do not change.
    EXPECT_EQ(first("INVITE").body(), kPhoneSdp);
    // The role is counted anew for each request: whoever sends the re-INVITE is its UAC, so this
    // reads "uac" even when the original callee refreshes.
    EXPECT_EQ(first("INVITE").header("Session-Expires"), "90;refresher=uac");
    EXPECT_EQ(first("ACK").header("Session-Expires"), "");
    EXPECT_THAT(takeOwnFlow(), ElementsAre("> INVITE", "< 200", "> ACK"));
    expectConfirmed();
  }
  EXPECT_THAT(phone().takeEvents(), IsEmpty());
  // The refresh's own session is still there, and the stack takes the BYE to it.
  expectPeersByeIsHeard();
}

TEST_P(EitherSide, HearsOfARefusedRefresh) {
  establishWithTimer(Settings::kRefreshByInvite);
  // The 500 fails the refresh but not the call. One report is given, and offers still pass both
  // ways afterwards.
  peer().habits.answersReInvite = 500;
  world.runFor(46s);
  EXPECT_THAT(phone().takeEvents(), ElementsAre(kEventRefreshFailed));
  expectOffersStillWork();
}

TEST_P(EitherSide, HearsOfARefreshThatCannotBeSent) {
  for (const uint32_t method : {Settings::kRefreshByUpdate, Settings::kRefreshByInvite}) {
    SCOPED_TRACE(method);
    establishWithTimer(method);
    const auto setRegistered = [&](int status) {
      // Outside the phone's own task the session may not be touched directly, so the scope enters
      // it first. An outgoing call has a session and an incoming one an invite, hence the choice.
      const host::Task::Scope scope(phone().task());
      own().session ? own().session->SetSipRegistrationStatus(status) : own().invite->SetSipRegistrationStatus(status);
    };
    setRegistered(0);
    world.runFor(46s);
    EXPECT_THAT(takeOwnFlow(), IsEmpty());
    EXPECT_THAT(phone().takeEvents(), ElementsAre(kEventRefreshFailed));
    // Registration returns before the calls are closed, and the second method then starts with a
    // new call.
    setRegistered(1);
    alice.closeCalls();
    bob.closeCalls();
  }
}

TEST_P(EitherSide, FailedUpdateLeavesRoomForTheNextOffer) {
  establish();
  for (const int status : {491, 488, 408, 504, 302}) {
    SCOPED_TRACE(status);
    peer().habits.answersOthers = status;
    EXPECT_TRUE(own().update(kHold));
    world.settle();
    // Exactly one report for each failed UPDATE, with the status that the peer sent.
    ASSERT_EQ(phone().heard.size(), 1u);
    EXPECT_EQ(phone().heard[0].status, status);
    expectOffersStillWork();
    // Lets the old transactions end, and then drops what they reported, so the next status is
    // counted from nothing.
    world.runFor(1min);
    forget();
  }

  lose("UPDATE");
  EXPECT_TRUE(own().update(kHold));
  world.runFor(33s);
  loseNothing();
  // With no answer at all the UPDATE times out after 32 seconds. The caller and the callee hear of
  // that by different events.
  EXPECT_THAT(phone().takeEvents(), testing::Contains(role(kEventTimedOut, kEventRequestFailed)));
  expectOffersStillWork();

  // Too long to be sent.
  EXPECT_FALSE(own().update(std::string(70'000, 'v')));
  // 70,000 bytes exceed the 65,535 that a UDP datagram can hold. The refusal comes at once and
  // must not leave the dialog waiting for an answer.
  expectOffersStillWork();
}

TEST_P(EitherSide, RefusedOrCancelledReInviteLeavesTheCallUp) {
  establish();
  // 0 leaves the re-INVITE without a final answer, so there is still something to cancel.
  peer().habits.answersReInvite = 0;
  EXPECT_TRUE(own().reInvite(kHold));
  world.settle();
  EXPECT_TRUE(own().cancelReInvite());
  // The 200 answers the CANCEL and the 487 the re-INVITE, which still needs its ACK. The call
  // itself goes on.
  EXPECT_THAT(takeOwnFlow(), ElementsAre("> INVITE", "> CANCEL", "< 200", "< 487", "> ACK"));
  EXPECT_THAT(peer().takeEvents(), ElementsAre(kEventReInvite, kEventReInviteCancel, kEventReInviteRefusalAck));
  EXPECT_THAT(phone().takeEvents(), testing::Contains(kEventReInviteFailed));
  expectOffersStillWork();

  for (const int status : {488, 491}) {
    // Now the acting side refuses, and both dialogs must return to confirmed each time.
    phone().habits.answersReInvite = status;
    EXPECT_TRUE(other().reInvite(kHold));
    EXPECT_THAT(takeOwnFlow(), ElementsAre("< INVITE", "> " + std::to_string(status), "< ACK"));
    expectConfirmed();
  }
  expectPeersByeIsHeard();
}

TEST_P(EitherSide, CrossingReInvitesBothFail) {
  establish();
  alice.habits.answersReInvite = bob.habits.answersReInvite = 491;
  // Nothing runs the world between the two calls, so each INVITE is on its way before the other
  // arrives.
  EXPECT_TRUE(own().reInvite(kHold));
  EXPECT_TRUE(other().reInvite(kHold));
  world.settle();
  EXPECT_THAT(alice.takeEvents(), testing::Contains(kEventReInviteFailed));
  EXPECT_THAT(bob.takeEvents(), testing::Contains(kEventReInviteFailed));
  expectOffersStillWork();
}

// Whatever the components would answer, each side refuses the other's re-INVITE (RFC 3261, 14.2).
TEST_P(EitherSide, CrossingReInvitesAreRefusedBeforeTheComponentHears) {
  establish();
  EXPECT_TRUE(own().reInvite(kHold));
  EXPECT_TRUE(other().reInvite(kHold));
  world.settle();
  for (Phone* each : {&alice, &bob}) {
    // There is no kEventReInvite in the list: the stack answers for the component, whose habits
    // are left at their defaults here.
    EXPECT_THAT(each->takeEvents(), ElementsAre(kEventReInviteFailed));
  }
  expectOffersStillWork();
}

TEST_P(EitherSide, HangsUpWhenAReInviteGetsNoAck) {
  establish();
  // Set after establish, whose own ACK must arrive.
  lose("ACK");
  EXPECT_TRUE(other().reInvite(kHold));
  world.runFor(33s);
  EXPECT_THAT(phone().takeEvents(), ElementsAre(kEventReInvite, kEventAckTimedOut));
  // The side that waited in vain for the ACK ends the whole call, not only the re-INVITE.
  EXPECT_EQ(other().outcome, Outcome::kPeerHungUp);
}

}  // namespace
}  // namespace vesk::test
