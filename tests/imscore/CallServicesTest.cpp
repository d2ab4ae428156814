// The request processor, its handlers and the session service against a scripted peer.

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>

#include "base/Retire.h"
#include "base/SharedText.h"
#include "framework/mirel/RzImsCommonData.h"
#include "host/kel/Memory.h"
#include "imscore/sipcore/inc/ServiceTypes.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/SipUtils.h"
#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Settings = rzSessionTimerConfigParams;

// The fixture plays alice, the side under test, against bob, the scripted peer. start() comes
// first; placeCall() or receiveCall() then sets up a call and leaves its INVITE in `invite`, its
// 200 in `accepted` and the call in `call`. The helpers for requests inside the dialog read these
// members, so a test that overwrites one of them also changes which dialog those helpers speak in.
class CallServices : public FlowTest {
 protected:
  ~CallServices() override {
    // A test may have reset the phone itself, and then there is no processor left to look at.
    if (!alice) return;
    alice->closeCalls();
    // Ten minutes outlast the transactions and timers that closing leaves behind, so a session
    // record that is still counted afterwards has been leaked.
    world.runFor(10min);
    EXPECT_EQ(alice->processor().sessionStateCount(), 0u);
  }

  // Every call builds a new phone; emplace destroys an earlier one first. Device settings that a
  // test changes for the phone are therefore set before this.
  void start(RZ_SIP_MIREL_ID registration = kMirelNormal) {
    alice.emplace(task, registration);
    world.settle();
  }

  void placeCall(const std::function<void(SessionService&)>& prepare = {}, const Extras& answer = {}) {
    call = alice->call(bob.uri(), kPhoneSdp, prepare);
    invite = bob.expect("INVITE");
    accepted = bob.reply(invite, 200, answer);
    bob.expect("ACK");
    // The events of the setup are dropped, so that a test's list of events begins with what
    // happens once the call is up. receiveCall() does the same.
    alice->heard.clear();
  }

  void receiveCall() {
    // The habit outlives this call: a later INVITE in the same test is answered with 200 too,
    // unless the test sets it otherwise.
    alice->habits.answersInvite = 200;
    invite = bob.request("INVITE");
    accepted = bob.expectAfterTrying(200);
    bob.ack(invite, accepted);
    call = alice->incoming;
    alice->heard.clear();
  }

  // Built on `invite` and `accepted`, which must come from the same call: together they give the
  // dialog's tags and Call-ID.
  SipText inDialog(const std::string& method) { return bob.requestInDialog(invite, accepted, method); }

  // A call of 90 s whose refresher is alice, whichever side placed it.
  void startTimedCall(bool isCaller) {
    // Static, so that the address handed to EnableSessionTimer stays valid after this function has
    // returned.
    static const Settings settings{90, 90};
    if (isCaller) {
      return placeCall([&](SessionService& session) { session.EnableSessionTimer(&settings); },
                       {.headers = {"Session-Expires: 90;refresher=uac", "Require: timer"}});
    }
    // For a received call the timer is enabled on the processor, before the INVITE arrives. The
    // refresher is named by role: alice is the uas here, and the uac where she places the call.
    alice->processor().EnableSessionTimer(&settings);
    alice->habits.answersInvite = 200;
    invite = bob.request("INVITE", {.headers = {"Supported: timer", "Session-Expires: 90;refresher=uas"}});
    accepted = bob.expectAfterTrying(200);
    bob.ack(invite, accepted);
    call = alice->incoming;
    alice->heard.clear();
  }

  // The object that stands for `call`.
  SessionParty& party() const { return call->session ? static_cast<SessionParty&>(*call->session) : *call->invite; }

  // Bob refers alice to carol, and she calls her. Gives that INVITE.
  SipText followRefer() {
    bob.requestInDialog(invite, accepted, "REFER", {.headers = {"Refer-To: <sip:carol@ims.example.com>"}});
    bob.expect(202);
    // Drops the event of the REFER itself, so that the next events heard are those of the new call
    // and its progress.
    alice->heard.clear();
    // The link is made while the session is being prepared. It ties the new call to the object
    // that received the REFER, which is how that object hears of the new call's progress.
    follower = alice->call("sip:carol@ims.example.com", kPhoneSdp,
                           [&](SessionService& session) { session.SetReferParentObject(&party()); });
    return bob.expect("INVITE");
  }

  // Optional, so that a test can take the phone down and start another with different device
  // settings.
  std::optional<Phone> alice;
  CallPtr follower;
  CallPtr call;
  SipText invite;
  SipText accepted;
};

// A Require value that is not supported gives 420, and Unsupported lists just those values: for
// "foo, 100rel, bar" it is "foo,bar". The third row shows that case does not matter. "timer"
// counts as unknown until the session timer is enabled.
TEST_F(CallServices, InviteThatRequiresAnUnknownExtensionIsRefused) {
  const struct {
    const char* require;
    bool hasSessionTimer;
    const char* unsupported;
  } kCases[] = {
      {"foo, 100rel, bar", false, "foo,bar"},
      {"timer", false, "timer"},
      {"Replaces, PRECONDITION, answermode, alertmode, pref, sec-agree", false, ""},
      {"timer", true, ""},
  };
  start();
  // An INVITE that passes the check ends in 486, a status that cannot be mistaken for the 420 of
  // the check.
  alice->habits.answersInvite = 486;
  for (const auto& [require, hasSessionTimer, unsupported] : kCases) {
    SCOPED_TRACE(require);
    const Settings settings{1800, 90};
    // Nothing in the loop disables the timer again, so the row that needs it stands last; a row
    // after it that expects "timer" to be unknown would fail.
    if (hasSessionTimer) alice->processor().EnableSessionTimer(&settings);
    invite = bob.request("INVITE", {.headers = {std::string("Require: ") + require}});
    const SipText refusal = bob.expectAfterTrying(*unsupported ? 420 : 486);
    EXPECT_EQ(refusal.header("Unsupported"), unsupported);
    bob.ack(invite, refusal);
    // The component hears nothing of an INVITE refused with 420, and hears of the others.
    EXPECT_EQ(alice->takeEvents().empty(), *unsupported != 0);
  }
}

// Inside a dialog a request becomes an event of its call. Outside one, MESSAGE and OPTIONS get 200
// and SUBSCRIBE gets 403, none of them with a session event.
TEST_F(CallServices, RequestsFindTheirListener) {
  start();
  receiveCall();
  inDialog("MESSAGE");
  EXPECT_EQ(bob.expect(200).header("Contact"), "");
  bob.request("MESSAGE");
  bob.expect(200);
  bob.request("OPTIONS");
  bob.expect(200);
  bob.request("SUBSCRIBE", {.headers = {"Event: presence"}});
  bob.expect(403);
  // Four requests were sent and one event came: the MESSAGE inside the dialog.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventCalleeMessage));

  placeCall();
  for (const char* method : {"MESSAGE", "OPTIONS", "SUBSCRIBE"}) {
    bob.requestInDialog(invite, accepted, method, {.headers = {"Event: refer"}});
    bob.expect(200);
  }
  // MESSAGE and OPTIONS have event types that name the caller's side, while SUBSCRIBE has one type
  // without a role.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventCallerMessage, kEventCallerOptions, kEventSubscribe));
}

// Whether a request lists a value is read from its headers without copying them, by the rule of the copies that
// GetHeaders gives: any case, any header of the name, only the values that the copies hold.
TEST_F(CallServices, HeaderValueIsListedAsTheCopiesOfTheHeadersShowIt) {
  start();
  std::string nineteen;
  // Nineteen values with a trailing comma. "timer" after them is the twentieth and still listed;
  // with "x" between, it is the twenty-first and no longer found, since the copies stop at twenty.
  for (int tag = 1; tag <= 19; ++tag) nineteen += "tag" + std::to_string(tag) + ", ";
  const struct {
    std::vector<std::string> headers;
    bool isListed;
  } cases[] = {
      {{}, false},
      {{"Supported: timer"}, true},
      {{"Supported: TIMER"}, true},
      {{"Supported: 100rel, timer"}, true},
      {{"Supported: timers"}, false},
      {{"Supported: tim"}, false},
      {{"Supported: 100rel", "Supported: Timer"}, true},
      {{"Supported: " + nineteen + "timer"}, true},
      {{"Supported: " + nineteen + "x, timer"}, false},
      {{"Supported: 100rel"}, false},
  };
  for (const auto& [headers, isListed] : cases) {
    SCOPED_TRACE(headers.empty() ? "none" : headers.back());
    invite = bob.request("INVITE", {.headers = headers});
    ASSERT_TRUE(alice->incoming && alice->incoming->invite);
    SipRequestHandler& core = *alice->incoming->invite->GetSipRequestHandler();
    const char* const* copies = core.GetHeaders("Supported", kOwnMessage, nullptr);
    // Both ways are held to the same expectation: the search through the copies, and the direct
    // reading that makes none. A change to one has to keep the other in step.
    EXPECT_EQ(rzSipCheckIfHeaderValuePresent(copies, "timer", 1) == 1, isListed);
    EXPECT_EQ(core.listsHeaderValue("Supported", "timer", kOwnMessage), isListed);

    // Each case ends its own call, so that `incoming` belongs to the next INVITE when the loop
    // reads it.
    EXPECT_TRUE(alice->incoming->answer(486));
    bob.ack(invite, bob.expectAfterTrying(486));
  }
}

// Looking for the timer among a received request's Supported values traces, as any reading of its headers does, that
// it has none.
TEST_F(CallServices, ARequestThatSupportsNothingIsTracedWhenItsTimerIsLookedFor) {
  constexpr std::string_view kTrace = "SipConnection::getHeaders | Header = Supported not present";
  const Settings settings{1800, 90};
  start();
  alice->processor().EnableSessionTimer(&settings);
  const auto tracesOf = [&] {
    // The whole text has to match, so a reworded trace makes the first case fail, while the two
    // cases that expect no trace would go on passing.
    return std::count_if(log.entries().begin(), log.entries().end(),
                         [&](const host::LogEntry& entry) { return entry.text == kTrace; });
  };
  const struct {
    std::vector<std::string> headers;
    bool isTraced;
  } cases[] = {{{}, true}, {{"Supported: 100rel"}, false}, {{"Supported: timer"}, false}};
  for (const auto& [headers, isTraced] : cases) {
    SCOPED_TRACE(headers.empty() ? "none" : headers.back());
    // The count runs over the whole log, so the entries of the previous request must go before the
    // next one arrives.
    log.clear();
    invite = bob.request("INVITE", {.headers = headers});
    ASSERT_TRUE(alice->incoming && alice->incoming->invite);
    // Only whether the trace appears is checked, not how many times, as the header may be read
    // more than once for a request.
    EXPECT_EQ(tracesOf() > 0, isTraced);

    EXPECT_TRUE(alice->incoming->answer(486));
    bob.ack(invite, bob.expectAfterTrying(486));
  }
}

// The event log records the start and the end of a received call under the call's Call-ID, whichever way it ends.
TEST_F(CallServices, MilestonesOfAReceivedCallNameItsCallId) {
  start();
  const auto milestonesOf = [&](const std::string& callId) {
    std::vector<SessionMilestone> milestones;
    for (const host::LogEntry& entry : log.entries()) {
      const SessionMilestone milestone{entry.code};
      const bool isOfCall = entry.kind == host::LogEntry::Kind::kEvent && entry.text == callId;
      // Other milestones logged under the same Call-ID are left out, so the lists below hold only
      // the start and the end.
      const bool isOfRequest = milestone == SessionMilestone::kStart || milestone == SessionMilestone::kTerminated ||
                               milestone == SessionMilestone::kFailure;
      if (isOfCall && isOfRequest) milestones.push_back(milestone);
    }
    return milestones;
  };

  // A call cancelled before its answer is recorded as a failure. The first 200 answers the CANCEL;
  // the INVITE gets its own 487, which needs an ACK.
  invite = bob.request("INVITE");
  bob.cancel(invite);
  bob.expectAfterTrying(200);
  bob.ack(invite, bob.expect(487));
  EXPECT_THAT(milestonesOf(invite.callId()), ElementsAre(SessionMilestone::kStart, SessionMilestone::kFailure));

  // A call that was up and ends by BYE is recorded as terminated, not as a failure.
  receiveCall();
  inDialog("BYE");
  bob.expect(200);
  EXPECT_THAT(milestonesOf(invite.callId()), ElementsAre(SessionMilestone::kStart, SessionMilestone::kTerminated));
}

// Each event of a received call names the call's dialog, whether the id fits the room that the request's handler keeps
// for its event or takes memory of its own.
TEST_F(CallServices, EventsOfAReceivedCallNameItsDialogWhateverTheLengthOfItsId) {
  start();
  alice->habits.answersInvite = 200;
  // The lengths lie close together around 100 and farther apart elsewhere. For 8 the Call-ID is
  // "8cccccccc", nine characters; for 150 it is 153 characters. The dialog id that holds it is
  // longer still.
  for (const std::size_t length : {8, 60, 90, 100, 105, 110, 120, 150}) {
    SCOPED_TRACE(length);
    const std::string callId = std::to_string(length) + std::string(length, 'c');
    invite = bob.request("INVITE", {.headers = {"Call-ID: " + callId}});
    accepted = bob.expectAfterTrying(200);
    bob.ack(invite, accepted);
    inDialog("INFO");
    bob.expect(200);
    inDialog("BYE");
    bob.expect(200);

    const std::string dialogId = alice->incoming->dialogId;
    EXPECT_THAT(dialogId, HasSubstr(callId));
    // INVITE, ACK, INFO and BYE give one event each. The count is asserted first because the lines
    // below index into the list.
    ASSERT_EQ(alice->heard.size(), 4u);
    EXPECT_EQ(alice->heard[0].type, kEventInvite);
    // Begins at 1: the INVITE's event, the first in the list, is checked for its type only.
    for (std::size_t later = 1; later < alice->heard.size(); ++later) EXPECT_EQ(alice->heard[later].dialogId, dialogId);
    EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventInvite, kEventAck, kEventCalleeInfo, kEventCalleeTerminated));
  }
}

// An event is deleted once its listeners have heard it, also one that shares the memory of its request's handler, which
// lives on for the call: a listener that kept one would be caught reading memory that has been given back.
TEST_F(CallServices, AHeardEventIsGoneWhereverItLay) {
  // Keeps addresses and never reads through them, because the events are gone by the time the test
  // looks.
  struct Events : SipListener {
    void notifySessionEvent(SipSessionEvent& event) override { heard.push_back(&event); }
    std::vector<const void*> heard;
  } events;
  start();
  RequestProcessor& processor = alice->processor();
  processor.AddSipSessionListener(&events);
  receiveCall();
  inDialog("INFO");
  bob.expect(200);
  // The listener is a local object, but the fixture closes calls and runs the world after the test
  // body has ended. Left registered, it would be called after its destruction.
  processor.RemoveSessionListener(&events);

  ASSERT_THAT(events.heard, SizeIs(3));
  // Asks AddressSanitizer whether the address may still be read. Freed heap memory is poisoned by
  // itself, but an event inside a living handler is not freed, so it passes only if its bytes have
  // been poisoned explicitly.
  for (const void* event : events.heard) EXPECT_TRUE(__asan_address_is_poisoned(event)) << event;
}

// Every answer is built over the request, whose Contact is the peer's.
TEST_F(CallServices, AnswersCarryTheDevicesOwnContact) {
  // Checks a provisional answer, the 200 to the INVITE, and the 200 to an OPTIONS both outside and
  // inside the dialog. In each the Contact must hold alice's address, not the one copied from the
  // request.
  start();
  invite = bob.request("INVITE");
  call = alice->incoming;
  call->answer(180);
  EXPECT_THAT(bob.expectAfterTrying(180).header("Contact"), HasSubstr(kAliceIp));
  call->answer(200, kPhoneSdp);
  accepted = bob.expect(200);
  EXPECT_THAT(accepted.header("Contact"), HasSubstr(kAliceIp));
  bob.ack(invite, accepted);

  bob.request("OPTIONS");
  EXPECT_THAT(bob.expect(200).header("Contact"), HasSubstr(kAliceIp));
  inDialog("OPTIONS");
  EXPECT_THAT(bob.expect(200).header("Contact"), HasSubstr(kAliceIp));
}

// The component may give an answer a Contact of its own; what it reads of the answer then is what the peer got.
TEST_F(CallServices, AnswerKeepsTheContactThatTheComponentGaveIt) {
  start();
  invite = bob.request("INVITE");
  call = alice->incoming;
  RequestHandler& handler = *call->invite;
  const std::string own = "<sip:own@" + std::string(kAliceIp) + ">";
  // The response is initialised first, and headers and body are then set on it. RzSendMessage
  // reports success as 1, unlike the session's sending methods, where success is 0.
  handler.InitResponse(200);
  handler.SetHeader("Contact", own.c_str());
  handler.SetHeader("Content-Type", "application/sdp");
  handler.SetMessageBody(kPhoneSdp);
  ASSERT_EQ(handler.RzSendMessage(), 1);

  accepted = bob.expectAfterTrying(200);
  // Compared for equality, so neither a second Contact nor an added parameter goes unnoticed.
  EXPECT_EQ(accepted.header("Contact"), own);
  EXPECT_STREQ(handler.GetHeader("Contact"), own.c_str());
  bob.ack(invite, accepted);
}

TEST_F(CallServices, SessionThatIsOverRefusesRequestsButNeverAnswersAnAck) {
  start();
  receiveCall();
  // Keeps the phone from closing the call when it ends, since the test needs the ended session to
  // be there still when further requests arrive.
  alice->habits.closesEndedCalls = false;
  const SipText reInvite = inDialog("INVITE");
  const SipText reAccepted = bob.expectAfterTrying(200);
  // The state is moved by hand, without a BYE on the wire. The peer therefore still takes the
  // dialog as alive, with the ACK of its re-INVITE outstanding.
  alice->processor().CheckAndMoveSessionState(RZE_SESS_TRIG_BYE, call->dialogId.c_str());
  alice->heard.clear();

  // An ACK has no response in SIP, not even when its session is over, hence the silence. The
  // UPDATE after it is an ordinary request and gets 481.
  bob.ack(reInvite, reAccepted);
  bob.expectSilence(2s);
  inDialog("UPDATE");
  bob.expect(481);
  EXPECT_THAT(alice->takeEvents(), IsEmpty());
}

// RFC 3311, 5.2: the peer may send it again after the Retry-After. One that crosses this side's gets 491 (RFC 3261,
// 14.2).
TEST_F(CallServices, RequestThatTheStateRefusesWhileAnUpdateWaitsIsAnswered) {
  start();
  // Left unanswered, the peer's first UPDATE stays pending while the second request arrives.
  alice->habits.answersOthers = 0;
  for (const bool isCaller : {true, false}) {
    for (const bool isOurs : {false, true}) {
      for (const char* second : {"UPDATE", "INVITE"}) {
        SCOPED_TRACE(testing::Message() << isCaller << " " << isOurs << " " << second);
        isCaller ? placeCall() : receiveCall();
        SipText first;
        if (isOurs) {
          ASSERT_TRUE(call->update(kPhoneSdp));
          first = bob.expect("UPDATE");
        } else {
          inDialog("UPDATE");
        }
        const SipText crossing = inDialog(second);
        // The status depends on whose UPDATE is waiting: 491 when it is alice's own, 500 with a
        // Retry-After when it is the peer's.
        const int status = isOurs ? 491 : 500;
        const SipText refusal =
            std::string_view(second) == "INVITE" ? bob.expectAfterTrying(status) : bob.expect(status);
        if (!isOurs) EXPECT_LE(std::stoul(refusal.header("Retry-After")), kMaxPendingRetryAfter);
        if (std::string_view(second) == "INVITE") bob.ack(crossing, refusal);

        // The refusal must not disturb the request that was there first. It still completes with
        // its own result, and the component hears of that one alone.
        if (isOurs) {
          bob.reply(first, 200, {.body = kPhoneSdp});
          EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventUpdateAccepted));
        } else {
          EXPECT_THAT(alice->takeEvents(), ElementsAre(isCaller ? kEventCallerUpdate : kEventCalleeUpdate));
          ASSERT_TRUE(call->answerRequest(200));
          bob.expect(200);
        }
        alice->closeCalls();
        bob.drain(1min);
      }
    }
  }
}

TEST_F(CallServices, RequestsAfterCloseLeaveNoRecord) {
  start();
  for (const bool isCaller : {true, false}) {
    // The unanswered re-INVITE is what makes the later requests reach a dialog that the stack
    // still knows although the call is closed.
    isCaller ? placeCall() : receiveCall();
    // The transaction of an unanswered request keeps the dialog known to the stack.
    alice->habits.answersReInvite = 0;
    inDialog("INVITE");
    call->close();

    // Each of these could bring a record back for the closed dialog. The count of zero shows that
    // a late request creates none.
    for (const char* method : {"INVITE", "UPDATE", "BYE"}) inDialog(method);
    EXPECT_EQ(alice->processor().sessionStateCount(), 0u);
    bob.drain(2min);
  }
}

TEST_F(CallServices, NoCallIsPlacedBeyondTheLimitOfDialogs) {
  start();
  // Each placeCall() overwrites `call`, but the earlier calls stay open in the phone; the limit is
  // reached only because of that.
  for (size_t i = 0; i < SessionStateMachine::kMaxDialogs; ++i) placeCall();
  EXPECT_EQ(alice->call(bob.uri()), nullptr);
  // Closing the last call frees one place, and the call after it goes through.
  call->close();
  placeCall();
}

// Only a claimed dialog gets a record. The processor keeps its own copy of the id, which a second claim shares; once
// released, the dialog loses its record and gets none until it is claimed again.
TEST_F(CallServices, ADialogHasARecordOnlyWhileItIsClaimed) {
  // Follows one dialog id through claim, second claim, release and new claim, using the state
  // after a 1xx as the sign of a record: early where there is one, unknown where there is none.
  start();
  RequestProcessor& processor = alice->processor();
  const std::string dialogId = "call-1;from-tag=a;to-tag=b";
  // Passes a temporary string, so the text that the claim returns cannot be resting on the test's
  // own copy.
  const auto claim = [&] { return processor.claimDialog(std::string(dialogId)); };
  const auto earlyState = [&] {
    processor.moveSession(RZE_SESS_TRIG_1XX, dialogId.c_str());
    return processor.sessionState(dialogId.c_str());
  };

  EXPECT_EQ(earlyState(), kSessionUnknown);
  const SharedText first = claim();
  EXPECT_EQ(first.view(), dialogId);
  EXPECT_EQ(earlyState(), RZE_SESS_EARLY);
  // The same address, not just the same text: the second claim shares the first one's copy and
  // leaves the early state as it was.
  EXPECT_EQ(claim().data(), first.data());
  EXPECT_EQ(processor.sessionState(dialogId.c_str()), RZE_SESS_EARLY);

  // One release ends the record although the dialog was claimed twice. Claims are not counted.
  processor.releaseDialog(dialogId.c_str());
  EXPECT_EQ(earlyState(), kSessionUnknown);
  const SharedText again = claim();
  // A new address: claiming after the release makes a fresh copy rather than taking up the
  // released one.
  EXPECT_NE(again.data(), first.data());
  EXPECT_EQ(earlyState(), RZE_SESS_EARLY);
  processor.releaseDialog(dialogId.c_str());
}

TEST_F(CallServices, EachForkHasItsOwnState) {
  start();
  alice->habits.closesEndedCalls = false;
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  // The two tags make two early dialogs out of one INVITE, hence two records.
  for (const char* tag : {"one", "two"}) bob.reply(invite, 180, {.toTag = tag});
  EXPECT_EQ(alice->processor().sessionStateCount(), 2u);

  bob.reply(invite, 200, {.toTag = "two"});
  EXPECT_EQ(bob.expect("ACK").toTag(), "two");
  // The fork that stayed early is dropped 64 x T1 after the 200. With T1 at 500 ms that is 32 s,
  // and 33 s lets it pass, leaving the record of "two".
  world.runFor(33s);
  EXPECT_EQ(alice->processor().sessionStateCount(), 1u);
}

// Calls that share a Call-ID but not the caller's tag have an INVITE handler each: whichever of them closes first, each
// of the others is still found by its own dialog and still holds the Call-ID.
TEST_F(CallServices, InvitesOfOneCallIdAreFoundByTheirDialogWhicheverClosesFirst) {
  start();
  alice->habits.answersInvite = 180;
  RequestProcessor& processor = alice->processor();
  // Starts in ascending order, which std::next_permutation needs to go through all six orders
  // before it returns false.
  std::array<std::size_t, 3> closing{0, 1, 2};
  int round = 0;
  do {
    const std::string callId = "shared-" + std::to_string(++round) + "@ims.example.com";
    std::vector<CallPtr> calls;
    for (std::size_t caller = 0; caller < closing.size(); ++caller) {
      // The caller's tag is the one part of the dialog that tells the three calls apart, as they
      // share the Call-ID.
      const std::string from = "From: <" + bob.uri() + ">;tag=caller-" + std::to_string(caller);
      bob.request("INVITE", {.headers = {"Call-ID: " + callId, from}});
      bob.expectAfterTrying(180);
      calls.push_back(alice->incoming);
    }
    for (std::size_t closed = 0; closed < closing.size(); ++closed) {
      // Checks the calls that are still open, those from `closed` onwards in the closing order,
      // before the next one goes. In the order 2, 0, 1 the checks cover 2, 0, 1, then 0, 1, then
      // 1.
      for (std::size_t open = closed; open < closing.size(); ++open) {
        RequestHandler* invite = calls[closing[open]]->invite;
        EXPECT_EQ(processor.FindInviteRequestHandler(invite), invite)
            << "round " << round << ", call " << closing[open];
        EXPECT_EQ(invite->callId(), callId);
      }
      // Closed twice before it goes, it leaves the others as they were.
      {
        // The scope spans both closings, because the second one uses the handler again after the
        // first.
        const CallScope scope;
        RequestHandler* invite = calls[closing[closed]]->invite;
        calls[closing[closed]]->close();
        invite->Close();
      }
      bob.drain();
    }
  } while (std::next_permutation(closing.begin(), closing.end()));
}

// A re-INVITE's handler goes behind its call's INVITE handler: a search by their dialog finds the call's own.
TEST_F(CallServices, ReInviteOfAReceivedCallLeadsToTheCallsInvite) {
  struct ReInvites : SipListener {
    void notifySessionEvent(SipSessionEvent& event) override {
      // Keeps the handler of the re-INVITE, which stays open for the checks below because the
      // component leaves the request unanswered.
      if (event.type() == kEventReInvite) handler = event.handler();
    }
    RequestHandler* handler = nullptr;
  } reInvites;
  start();
  RequestProcessor& processor = alice->processor();
  processor.AddSipSessionListener(&reInvites);
  receiveCall();
  // Set only now, after the call is up. It concerns the re-INVITE alone, as the first INVITE has a
  // habit of its own.
  alice->habits.answersReInvite = 0;
  inDialog("INVITE");
  processor.RemoveSessionListener(&reInvites);

  ASSERT_NE(reInvites.handler, nullptr);
  // The search starts from the re-INVITE's handler and has to end at the handler of the call's
  // first INVITE, although both carry the same dialog.
  EXPECT_EQ(processor.FindInviteRequestHandler(reInvites.handler), call->invite);
  EXPECT_EQ(reInvites.handler->callId(), invite.callId());
}

// The handlers of the requests of a received call keep its Call-ID in the very text that the call's INVITE handler
// keeps, which the processor finds by the Call-ID: none of them makes a copy of its own, also one of a request that the
// stack has not answered yet, which has kept no copy of its own either.
TEST_F(CallServices, RequestsOfAReceivedCallShareItsCallId) {
  struct CallIds : SipListener {
    void notifySessionEvent(SipSessionEvent& event) override {
      // Heard after the phone, which has closed the handler of an ACK or a BYE already.
      if (event.handler()) heard.emplace_back(event.type(), event.handler()->callId().data());
    }
    // Keeps the address of the text, not the text: equal Call-IDs in separate copies must count as
    // different here.
    std::vector<std::pair<RzeSipSessionEventType, const char*>> heard;
  } callIds;
  start();
  RequestProcessor& processor = alice->processor();
  processor.AddSipSessionListener(&callIds);
  receiveCall();
  alice->habits.answersReInvite = 200;
  const SipText reInvite = inDialog("INVITE");
  bob.ack(reInvite, bob.expectAfterTrying(200));
  // The INFO stays without an answer, which covers a request whose handler has sent nothing yet.
  alice->habits.answersOthers = 0;
  inDialog("INFO");
  processor.RemoveSessionListener(&callIds);

  std::vector<RzeSipSessionEventType> types;
  for (const auto& [type, text] : callIds.heard) {
    types.push_back(type);
    // Both sides are plain pointers, so this compares addresses. A handler with its own copy of
    // the same Call-ID would fail.
    EXPECT_EQ(text, call->invite->callId().data()) << "event " << type;
  }
  // Guards the loop above, which would pass on an empty list: the three handlers must really have
  // been seen.
  EXPECT_THAT(types, ElementsAre(kEventInvite, kEventReInvite, kEventCalleeInfo));
}

TEST_F(CallServices, ServerTimeoutRestoresTheRegistrationOnlyWithAValidBody) {
  // Builds a 504 whose body differs only in the action. Its P-Asserted-Identity names the same URI
  // as the service route that is set below, before the phone starts.
  const auto timeout = [](const std::string& action) {
    return Extras{
        .headers = {"Content-Type: application/3gpp-ims+xml", "P-Asserted-Identity: <sip:scscf.example.com;lr>"},
        .body = "<ims-3gpp version=\"1\"><alternative-service><type>restoration</type><reason/><action>" + action +
                "</action></alternative-service></ims-3gpp>"};
  };
  const struct {
    const char* action;
    RzeSipSessionEventType ofInvite;
    RzeSipSessionEventType ofReInvite;
    RzeSipSessionEventType ofHandler;
  } kCases[] = {
      {"initial-registration", kEventRegistrationRestoration, kEventRegistrationRestoration,
       kEventRegistrationRestoration},
      {"emergency-registration", kEventFailed, kEventReInviteFailed, kEventUpdateFailed},
  };
  task.device().config.normal.serviceRoute = "<sip:scscf.example.com;lr>";
  start();
  // The same 504 is tried on a new INVITE, a re-INVITE and an UPDATE. With "initial-registration"
  // each gives the restoration event; with the other action each gives its own ordinary failure.
  for (const auto& [action, ofInvite, ofReInvite, ofHandler] : kCases) {
    SCOPED_TRACE(action);
    alice->call(bob.uri());
    bob.reply(bob.expect("INVITE"), 504, timeout(action));
    bob.expect("ACK");
    EXPECT_THAT(alice->takeEvents(), ElementsAre(ofInvite));

    receiveCall();
    call->reInvite(kPhoneSdp);
    bob.reply(bob.expect("INVITE"), 504, timeout(action));
    bob.expect("ACK");
    EXPECT_TRUE(call->update(kPhoneSdp));
    bob.reply(bob.expect("UPDATE"), 504, timeout(action));
    EXPECT_THAT(alice->takeEvents(), ElementsAre(ofReInvite, ofHandler));
    // Even where the registration has to be restored, the call that was up remains confirmed.
    EXPECT_EQ(alice->processor().GetCurrentSessionState(call->dialogId.c_str()), RZE_SESS_CONFIRMED);
  }
}

// What a request of the call gets back tells of that request alone: the call goes on.
TEST_F(CallServices, EachOutcomeIsItsRequestsOwn) {
  // The two rows with 504 have no body, so they count as plain failures of their request and do
  // not ask for a restoration.
  const struct {
    std::string method;
    int status;
    RzeSipSessionEventType event;
  } kCases[] = {
      {"OPTIONS", 200, kEventRequestAccepted}, {"FOO", 202, kEventRequestAccepted},
      {"OPTIONS", 404, kEventRequestFailed},   {"INFO", 403, kEventRequestFailed},
      {"INFO", 504, kEventRequestFailed},      {"UPDATE", 403, kEventUpdateFailed},
      {"UPDATE", 504, kEventUpdateFailed},
  };
  start();
  for (const bool isCaller : {true, false}) {
    isCaller ? placeCall() : receiveCall();
    for (const auto& [method, status, event] : kCases) {
      SCOPED_TRACE(method + " " + std::to_string(status) + (isCaller ? " of the caller" : " of the callee"));
      // INFO and UPDATE have methods of their own on the call; anything else goes through the
      // generic request, including the made-up FOO.
      const bool isSent = method == "INFO"     ? call->info("text")
                          : method == "UPDATE" ? call->update(kPhoneSdp)
                                               : call->request(method);
      ASSERT_TRUE(isSent);
      bob.reply(bob.expect(method), status);
      EXPECT_THAT(alice->takeEvents(), ElementsAre(event));
      // Checked after each response, so a failure that wrongly ended the call is blamed on the row
      // that caused it.
      EXPECT_EQ(call->outcome, Call::Outcome::kNone);
    }
    EXPECT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 200);
  }
}

TEST_F(CallServices, PreconditionModeHasItsOwnEventMap) {
  // With preconditions a 408 is reported as a time-out and a 403 is not reported at all, while 486
  // and 491 give the same failure in both modes.
  const struct {
    int status;
    std::vector<RzeSipSessionEventType> plain;
    std::vector<RzeSipSessionEventType> withPreconditions;
  } kCases[] = {
      {408, {kEventFailed}, {kEventTimedOut}},
      {403, {kEventFailed}, {}},
      {486, {kEventFailed}, {kEventFailed}},
      {491, {kEventFailed}, {kEventFailed}},
  };
  start();
  for (const auto& [status, plain, withPreconditions] : kCases) {
    // The mode is set on each session while it is prepared, so neither run influences the other.
    for (const RzeQoSProfileMode mode : {kQoSNone, kQoSIetfPreconditions}) {
      call = alice->call(bob.uri(), kPhoneSdp, [mode](SessionService& session) { session.SetQoSMode(mode); });
      invite = bob.expect("INVITE");
      bob.reply(invite, 180);
      // The 180 has events of its own; clearing them here leaves only what the final response
      // causes.
      alice->heard.clear();
      bob.reply(invite, status);
      bob.expect("ACK");
      EXPECT_EQ(alice->takeEvents(), mode == kQoSNone ? plain : withPreconditions) << status << " in mode " << mode;
    }
  }
}

// Only 200 accepts an INVITE.
TEST_F(CallServices, CallAcceptedWithout200IsAcknowledgedAndEnded) {
  start();
  alice->habits.closesEndedCalls = false;
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  accepted = bob.reply(invite, 202);
  // The ACK of a 2xx is a transaction of its own with a new branch, while the ACK of a failure
  // reuses the branch of the INVITE. The difference shows that the 202 was acknowledged as a 2xx.
  EXPECT_NE(bob.expect("ACK").branch(), invite.branch());
  const SipText bye = bob.expect("BYE");
  EXPECT_EQ(bye.toTag(), accepted.toTag());
  EXPECT_EQ(call->outcome, Call::Outcome::kFailed);
  // A 2xx is repeated until its ACK arrives, so each copy must be acknowledged again, also when
  // the BYE is already on its way.
  for (int repeat = 0; repeat < 6; ++repeat) {
    bob.repeat(accepted);
    EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  }
  bob.reply(bye, 200);
  // The dialog is over on alice's side, so a request in it gets 481 although the call object has
  // not been closed.
  inDialog("INFO");
  bob.expect(481);
  EXPECT_EQ(alice->processor().GetCurrentSessionState(call->dialogId.c_str()), RZE_SESS_TERMINATED);
  // Closing the failed call leaves the phone able to place another one.
  call->close();
  EXPECT_NE(alice->call(bob.uri()), nullptr);
  bob.expect("INVITE");
}

// The call that one fork's 200 has made stays up, whatever another fork answers.
TEST_F(CallServices, AnotherForksAnswerWithout200EndsOnlyItsOwnDialog) {
  start();
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  bob.reply(invite, 200, {.toTag = "kept"});
  EXPECT_EQ(bob.expect("ACK").toTag(), "kept");
  // Each 202 makes a dialog of its own, which is acknowledged and ended by its own tag. The BYE
  // belongs to that fork and does not touch "kept".
  for (const char* tag : {"second", "third"}) {
    bob.reply(invite, 202, {.toTag = tag});
    EXPECT_EQ(bob.expect("ACK").toTag(), tag);
    bob.reply(bob.expect("BYE"), 200);
  }
  bob.expectSilence(1s);
  // The unwanted forks are dealt with inside the library: the component hears only of the 200 that
  // made its call.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventEstablished));
  EXPECT_EQ(call->outcome, Call::Outcome::kNone);
  EXPECT_TRUE(call->hangUp());
  const SipText bye = bob.expect("BYE");
  // The tag proves that the call still points at the first fork's dialog after the other two have
  // come and gone.
  EXPECT_EQ(bye.toTag(), "kept");
  bob.reply(bye, 200);
}

// Each 2xx is its method's success (RFC 3261, 21.2), and a request without an answer fails; on either side.
TEST_F(CallServices, InDialogRequestsEndInTheirOwnOutcome) {
  start();
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    isCaller ? placeCall() : receiveCall();
    // Picks the event type by side. INFO and BYE have one for each role, while UPDATE, generic
    // requests and failures share one.
    const auto role = [&](RzeSipSessionEventType caller, RzeSipSessionEventType callee) {
      return isCaller ? caller : callee;
    };
    ASSERT_TRUE(call->info("a"));
    // 204 and the 202s below stand for any 2xx. Only for INVITE does a 2xx other than 200 count as
    // a failure.
    bob.reply(bob.expect("INFO"), 204);
    ASSERT_TRUE(call->update(kPhoneSdp));
    bob.reply(bob.expect("UPDATE"), 202);
    // A method without a success code of its own ends in its response, to be read.
    ASSERT_TRUE(call->request("OPTIONS"));
    bob.reply(bob.expect("OPTIONS"), 200);
    EXPECT_EQ(alice->heard.back().method, "OPTIONS");
    EXPECT_EQ(alice->heard.back().status, 200);
    // Never answered. The minute is longer than the 32 s after which a request without a response
    // times out, and that gives the failure at the end of the list.
    ASSERT_TRUE(call->info("b"));
    bob.drain(1min);
    EXPECT_THAT(alice->takeEvents(), ElementsAre(role(kEventCallerInfoAccepted, kEventCalleeInfoAccepted),
                                                 kEventUpdateAccepted, kEventRequestAccepted, kEventRequestFailed));
    ASSERT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 202);
    EXPECT_EQ(call->outcome, Call::Outcome::kHungUp);
    EXPECT_THAT(alice->takeEvents(), ElementsAre(role(kEventCallerEnded, kEventCalleeByeAccepted)));
  }
}

TEST_F(CallServices, ReInviteAcceptedWithout200IsAcknowledgedAndFails) {
  start();
  placeCall();
  ASSERT_TRUE(call->reInvite(kPhoneSdp));
  const SipText reInvite = bob.expect("INVITE");
  bob.reply(reInvite, 202);
  // As for a new call, the 2xx gets an ACK with its own branch. Here no BYE follows, because the
  // dialog existed before the re-INVITE and goes on without the change.
  EXPECT_NE(bob.expect("ACK").branch(), reInvite.branch());
  bob.expectSilence(1s);
  EXPECT_THAT(alice->takeEvents(), testing::Contains(kEventReInviteFailed));
  // The failed re-INVITE puts the session back to confirmed, which the hang-up below relies on.
  EXPECT_EQ(alice->processor().GetCurrentSessionState(call->dialogId.c_str()), RZE_SESS_CONFIRMED);
  EXPECT_TRUE(call->hangUp());
  bob.reply(bob.expect("BYE"), 200);
}

TEST_F(CallServices, ReInviteThatCrossesOursIsRefusedAndOursGoesOn) {
  start();
  placeCall();
  const auto state = [&] { return alice->processor().GetCurrentSessionState(call->dialogId.c_str()); };
  ASSERT_TRUE(call->reInvite(kPhoneSdp));
  const SipText ours = bob.expect("INVITE");
  const SipText theirs = inDialog("INVITE");
  // The peer's crossing INVITE is answered by the library; the component has no event of it and
  // nothing to decide.
  bob.ack(theirs, bob.expectAfterTrying(491));
  EXPECT_THAT(alice->takeEvents(), IsEmpty());
  // Refusing the peer's re-INVITE must not end the state of our own, which is still waiting for
  // its answer.
  EXPECT_EQ(state(), RZE_SESS_REINV_INITIATED);

  bob.reply(ours, 200);
  bob.expect("ACK");
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventReInviteAccepted));
}

// One INVITE at a time in a dialog, whichever side sent it (RFC 3261, 14.1). An UPDATE may go beside an INVITE, as an
// early dialog and preconditions need, but not beside another UPDATE with an offer (RFC 3311, 5.1).
TEST_F(CallServices, OwnOfferWaitsForTheRequestInProgress) {
  enum class Pending { kNone, kOurReInvite, kOurRefresh, kOurUpdate, kPeersReInvite, kPeersUpdate };
  enum class Request { kRefresh, kReInvite, kUpdate };
  struct Case {
    Request request;
    Pending pending;
    bool isSent;
  };
  // Every request is tried against every kind of pending one. A refresh goes out as a re-INVITE,
  // so both need a dialog with nothing pending. An UPDATE is held back only by another UPDATE,
  // from either side.
  constexpr Case kCases[] = {
      {Request::kRefresh, Pending::kNone, true},
      {Request::kRefresh, Pending::kOurReInvite, false},
      {Request::kRefresh, Pending::kOurRefresh, false},
      {Request::kRefresh, Pending::kOurUpdate, false},
      {Request::kRefresh, Pending::kPeersReInvite, false},
      {Request::kRefresh, Pending::kPeersUpdate, false},
      {Request::kReInvite, Pending::kNone, true},
      {Request::kReInvite, Pending::kOurReInvite, false},
      {Request::kReInvite, Pending::kOurRefresh, false},
      {Request::kReInvite, Pending::kOurUpdate, false},
      {Request::kReInvite, Pending::kPeersReInvite, false},
      {Request::kReInvite, Pending::kPeersUpdate, false},
      {Request::kUpdate, Pending::kNone, true},
      {Request::kUpdate, Pending::kOurReInvite, true},
      {Request::kUpdate, Pending::kOurRefresh, true},
      {Request::kUpdate, Pending::kOurUpdate, false},
      {Request::kUpdate, Pending::kPeersReInvite, true},
      {Request::kUpdate, Pending::kPeersUpdate, false},
  };
  const Extras offer{.body = kPhoneSdp};
  start();
  // With both habits at 0 the peer's requests stay pending until the test answers them by hand.
  alice->habits.answersReInvite = 0;
  alice->habits.answersOthers = 0;
  for (const bool isCaller : {true, false}) {
    for (const Case& test : kCases) {
      SCOPED_TRACE(testing::Message() << isCaller << " " << static_cast<int>(test.request) << " "
                                      << static_cast<int>(test.pending));
      isCaller ? placeCall() : receiveCall();
      const char* id = call->dialogId.c_str();
      SipText pending;
      if (test.pending == Pending::kOurReInvite) ASSERT_TRUE(call->reInvite(kPhoneSdp));
      // The refresh reports success as 0, the call's own helpers as true; the same difference
      // returns where `isTaken` is worked out.
      if (test.pending == Pending::kOurRefresh) ASSERT_EQ(party().SendSessionRefreshInvite(id), 0);
      if (test.pending == Pending::kOurUpdate) ASSERT_TRUE(call->update(kPhoneSdp));
      // The request is taken off the wire before the second one is tried, so what bob reads next
      // can only be the second one or nothing.
      if (test.pending == Pending::kOurReInvite || test.pending == Pending::kOurRefresh) pending = bob.expect("INVITE");
      if (test.pending == Pending::kOurUpdate) pending = bob.expect("UPDATE");
      if (test.pending == Pending::kPeersReInvite) pending = bob.requestInDialog(invite, accepted, "INVITE", offer);
      if (test.pending == Pending::kPeersUpdate) pending = bob.requestInDialog(invite, accepted, "UPDATE", offer);
      // The stack's 100 is consumed here; otherwise it would break the silence expected for a
      // request that is held back.
      if (test.pending == Pending::kPeersReInvite) bob.expect(100);

      const bool isTaken = test.request == Request::kRefresh    ? party().SendSessionRefreshInvite(id) == 0
                           : test.request == Request::kReInvite ? call->reInvite(kPhoneSdp)
                                                                : call->update(kPhoneSdp);
      EXPECT_EQ(isTaken, test.isSent);
      if (test.request == Request::kRefresh && !isTaken) {
        // A refused refresh leaves a general error, which a session keeps for each dialog and a
        // handler keeps for itself.
        EXPECT_EQ(call->session ? call->session->GetLastErrorCode(id) : call->invite->GetLastErrorCode(), kErrGeneral);
      }
      if (test.request == Request::kReInvite && !isTaken) {
        // Tries the refused re-INVITE once more by hand: ReInviteEx already fails with 1, so the
        // refusal comes while the request is prepared and not when it is sent.
        SessionService carrier(&alice->processor());
        carrier.Open(("???" + bob.uri()).c_str());
        EXPECT_EQ(call->session ? carrier.ReInviteEx(call->session.get(), id) : carrier.ReInviteEx(call->invite), 1);
        EXPECT_EQ(carrier.GetLastErrorCode(), kErrGeneral);
      }
      if (test.isSent) {
        const SipText sent = bob.expect(test.request == Request::kUpdate ? "UPDATE" : "INVITE");
        // Later requests in a dialog need a higher CSeq. For a received call `invite` is bob's,
        // whose numbers are a separate sequence, so there the comparison proves less.
        EXPECT_GT(sent.cseq(), invite.cseq());
        bob.reply(sent, 200, offer);
        if (sent.method() == "INVITE") bob.expect("ACK");
      } else {
        bob.expectSilence();
      }

      // The request that was pending first must still be able to finish, by bob's answer if it is
      // ours and by the component's if it is the peer's.
      if (test.pending == Pending::kOurReInvite || test.pending == Pending::kOurRefresh ||
          test.pending == Pending::kOurUpdate) {
        bob.reply(pending, 200, offer);
        if (pending.method() == "INVITE") bob.expect("ACK");
      } else if (test.pending != Pending::kNone) {
        ASSERT_TRUE(call->answerRequest(200, kPhoneSdp));
        const SipText answered = bob.expect(200);
        if (pending.method() == "INVITE") bob.ack(pending, answered);
      }
      alice->closeCalls();
      bob.drain(1min);
    }
  }
}

// RFC 3261, 14.2 and RFC 3311, 5.2. The peer may try again after the Retry-After of a 500.
TEST_F(CallServices, PeersOfferThatCrossesARequestInProgressIsRefused) {
  enum class Pending { kOurReInvite, kOurUpdate, kPeersReInvite, kPeersUpdate };
  struct Case {
    const char* method;
    Pending pending;
    int status;  // 0: it reaches the component
  };
  // An INVITE is refused beside anything pending: 491 if that is ours, 500 if it is the peer's. An
  // UPDATE is refused only beside another UPDATE, by the same rule, and reaches the component
  // beside a re-INVITE.
  constexpr Case kCases[] = {
      {"INVITE", Pending::kOurReInvite, 491},   {"INVITE", Pending::kOurUpdate, 491},
      {"INVITE", Pending::kPeersReInvite, 500}, {"INVITE", Pending::kPeersUpdate, 500},
      {"UPDATE", Pending::kOurReInvite, 0},     {"UPDATE", Pending::kOurUpdate, 491},
      {"UPDATE", Pending::kPeersReInvite, 0},   {"UPDATE", Pending::kPeersUpdate, 500},
  };
  const Extras offer{.body = kPhoneSdp};
  start();
  alice->habits.answersReInvite = 0;
  alice->habits.answersOthers = 0;
  for (const bool isCaller : {true, false}) {
    for (const Case& test : kCases) {
      SCOPED_TRACE(testing::Message() << isCaller << " " << test.method << " " << static_cast<int>(test.pending));
      isCaller ? placeCall() : receiveCall();
      SipText pending;
      if (test.pending == Pending::kOurReInvite) ASSERT_TRUE(call->reInvite(kPhoneSdp));
      if (test.pending == Pending::kOurUpdate) ASSERT_TRUE(call->update(kPhoneSdp));
      if (test.pending == Pending::kOurReInvite) pending = bob.expect("INVITE");
      if (test.pending == Pending::kOurUpdate) pending = bob.expect("UPDATE");
      if (test.pending == Pending::kPeersReInvite) pending = bob.requestInDialog(invite, accepted, "INVITE", offer);
      if (test.pending == Pending::kPeersUpdate) pending = bob.requestInDialog(invite, accepted, "UPDATE", offer);
      if (test.pending == Pending::kPeersReInvite) bob.expect(100);
      // A copy is no request of its own.
      if (test.pending == Pending::kPeersUpdate) bob.repeat(pending);
      bob.expectSilence();
      alice->heard.clear();

      const SipText crossing = bob.requestInDialog(invite, accepted, test.method, offer);
      if (test.status != 0) {
        const SipText refusal =
            std::string_view(test.method) == "INVITE" ? bob.expectAfterTrying(test.status) : bob.expect(test.status);
        const std::string retryAfter(refusal.header("Retry-After"));
        // A Retry-After belongs to the 500 alone: there the peer is told when to try again, while
        // after a 491 it chooses its own delay.
        if (test.status == 500) EXPECT_LE(std::stoul(retryAfter), kMaxPendingRetryAfter);
        if (test.status != 500) EXPECT_THAT(retryAfter, IsEmpty());
        if (std::string_view(test.method) == "INVITE") bob.ack(crossing, refusal);
        EXPECT_THAT(alice->takeEvents(), IsEmpty());
      } else {
        EXPECT_THAT(alice->takeEvents(), ElementsAre(testing::AnyOf(kEventCallerUpdate, kEventCalleeUpdate)));
        ASSERT_TRUE(call->answerRequest(200, kPhoneSdp));
        bob.expect(200);
      }

      // Finishes the pending request. One case takes neither branch: an UPDATE beside the peer's
      // re-INVITE, where the component's answer has gone to the UPDATE and the re-INVITE is left
      // for closeCalls() to end.
      if (test.pending == Pending::kOurReInvite || test.pending == Pending::kOurUpdate) {
        bob.reply(pending, 200, offer);
        if (pending.method() == "INVITE") bob.expect("ACK");
      } else if (test.status != 0) {
        ASSERT_TRUE(call->answerRequest(200, kPhoneSdp));
        const SipText answered = bob.expect(200);
        if (pending.method() == "INVITE") bob.ack(pending, answered);
      }
      bob.expectSilence();
      alice->closeCalls();
      bob.drain(1min);
    }
  }
}

// A request that has ended, however it ended, stands in the way of no later offer (RFC 3261, 14.1; RFC 3311, 5.1). A
// re-INVITE that times out ends its call (RFC 3261, 12.2.1.2), and so leaves nothing to offer in.
TEST_F(CallServices, OfferGoesOnceTheRequestBeforeItHasEnded) {
  enum class End { kAnswered, kTimedOut, kCancelled };
  struct Case {
    const char* method;
    bool isOurs;
    End end;
  };
  // Pairs each method and side with ways for the request to end. Our own re-INVITE has no time-out
  // here, since that would end the call and leave no dialog for the offers that follow.
  constexpr Case kCases[] = {
      {"UPDATE", true, End::kAnswered},   {"UPDATE", true, End::kTimedOut},  {"INVITE", true, End::kAnswered},
      {"INVITE", true, End::kCancelled},  {"UPDATE", false, End::kAnswered}, {"INVITE", false, End::kAnswered},
      {"INVITE", false, End::kCancelled},
  };
  const Extras offer{.body = kPhoneSdp};
  start();
  alice->habits.answersReInvite = 0;
  alice->habits.answersOthers = 0;
  for (const bool isCaller : {true, false}) {
    for (const auto& [method, isOurs, end] : kCases) {
      SCOPED_TRACE(testing::Message() << isCaller << " " << method << " " << isOurs << " " << static_cast<int>(end));
      const bool isInvite = std::string_view(method) == "INVITE";
      isCaller ? placeCall() : receiveCall();
      if (isOurs) {
        ASSERT_TRUE(isInvite ? call->reInvite(kPhoneSdp) : call->update(kPhoneSdp));
        const SipText pending = bob.expect(method);
        // The answer is a refusal in both cases, so the later offers show that a failed request
        // frees the dialog as well.
        if (end == End::kAnswered) bob.reply(pending, isInvite ? 491 : 500, {.headers = {"Retry-After: 1"}});
        if (end == End::kCancelled) {
          // A CANCEL may go only once a provisional response has come, so the 180 precedes it.
          bob.reply(pending, 180);
          ASSERT_TRUE(call->cancelReInvite());
          bob.reply(bob.expect("CANCEL"), 200);
          bob.reply(pending, 487);
        }
        // Answered or cancelled, a re-INVITE ends in a final response that alice acknowledges; an
        // UPDATE has no ACK.
        if (isInvite && end != End::kTimedOut) bob.expect("ACK");
        if (end == End::kTimedOut) bob.drain(1min);
      } else {
        const SipText pending = bob.requestInDialog(invite, accepted, method, offer);
        if (isInvite) bob.expect(100);
        SipText refusal;
        if (end == End::kAnswered) {
          ASSERT_TRUE(call->answerRequest(488));
          refusal = bob.expect(488);
        } else {
          // The CANCEL gets its own 200, then the cancelled request gets 487.
          bob.cancel(pending);
          bob.expect(200);
          refusal = bob.expect(487);
        }
        if (isInvite) bob.ack(pending, refusal);
      }
      bob.drain(1s);
      alice->heard.clear();

      // Tries both kinds of offer, one after the other. An entry left over from the earlier
      // request would stop at least one of them.
      ASSERT_TRUE(call->update(kPhoneSdp));
      bob.reply(bob.expect("UPDATE"), 200, offer);
      ASSERT_TRUE(call->reInvite(kPhoneSdp));
      bob.reply(bob.expect("INVITE"), 200, offer);
      bob.expect("ACK");
      alice->closeCalls();
      bob.drain(1min);
    }
  }
}

TEST_F(CallServices, SessionExpiresAlthoughAnOlderResponseWaits) {
  start();
  // Alice places the call, so the uas that is to refresh is bob. He never does, and it falls to
  // alice to notice that the session has run out.
  const Settings settings{90, 90, Settings::kRefresherUas};
  alice->processor().EnableSessionTimer(&settings);
  placeCall({}, {.headers = {"Session-Expires: 90;refresher=uas", "Require: timer"}});
  // The UPDATE's answer renews the interval of 90 s. Its BYE must come neither in the first 30 s
  // nor later than a minute after those.
  call->update(kPhoneSdp);
  bob.reply(bob.expect("UPDATE"), 200, {.headers = {"Session-Expires: 90;refresher=uas", "Require: timer"}});
  bob.expectSilence(30s);
  bob.expect("BYE", 1min);
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventUpdateAccepted, kEventSessionExpired));
}

// After a 491 the refresh is tried again after a random time, longer for the side that chose the Call-ID (RFC 3261,
// 14.1). A session that no refresh keeps up ends when its interval runs out (RFC 4028, 10).
TEST_F(CallServices, RefreshRefusedWith491IsTriedAgainUntilTheSessionExpires) {
  start();
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    startTimedCall(isCaller);

    const SipText refresh = bob.expect("INVITE", 1min);
    const auto refuse = [&](const SipText& request) {
      bob.reply(request, 491);
      bob.expect("ACK");
    };
    refuse(refresh);
    // The caller chose the Call-ID and has to wait longer than 2 s, up to 4 s. The callee retries
    // within 2 s, and the extra 10 ms allow for a wait at the very end of its range.
    if (isCaller) bob.expectSilence(2s);
    const SipText retry = bob.expect("INVITE", isCaller ? 2s : 2s + 10ms);
    EXPECT_GT(retry.cseq(), refresh.cseq());
    // The component hears nothing of a refresh that is refused and tried again; this is the
    // library's own affair.
    EXPECT_THAT(alice->takeEvents(), IsEmpty());

    // Every refresh is refused from now on.
    refuse(retry);
    SipText next = bob.next(1min);
    // The number of retries depends on random waits, so the loop takes INVITEs until something
    // else comes. That has to be the BYE that ends the expired session.
    for (; next.method() == "INVITE"; next = bob.next(1min)) refuse(next);
    ASSERT_EQ(next.method(), "BYE");
    bob.reply(next, 200);
    // Then that the call has ended.
    EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventSessionExpired, testing::_));
    alice->closeCalls();
    bob.drain(1min);
  }
}

// A refresh that waits to be tried again after a 491 goes nowhere once the component has closed its call.
TEST_F(CallServices, RefreshWaitingAfter491EndsWithItsCall) {
  start();
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    startTimedCall(isCaller);
    const SipText refresh = bob.expect("INVITE", 1min);
    bob.reply(refresh, 491);
    bob.expect("ACK");
    // Closed while the wait after the 491 is running. A timer that survived the call would send
    // another INVITE in the minute below.
    call->close();
    // Only an INVITE is ruled out; closing a call that is up may send other requests.
    for (const SipText& message : bob.drain(1min)) EXPECT_NE(message.method(), "INVITE");
    EXPECT_THAT(alice->takeEvents(), IsEmpty());
  }
}

// The session only expires when no refresh has succeeded in its interval.
TEST_F(CallServices, SuccessfulRefreshesKeepTheSessionUp) {
  start();
  const Extras timed{.headers = {"Session-Expires: 90;refresher=uac", "Require: timer"}};
  for (const std::uint32_t method : {Settings::kRefreshByInvite, Settings::kRefreshByUpdate}) {
    SCOPED_TRACE(method);
    const Settings settings{.m_nSessionExpires = 90, .m_nMinSE = 90, .m_eRefreshMethod = method};
    placeCall([&](SessionService& session) { session.EnableSessionTimer(&settings); }, timed);
    // A refresh falls due around the middle of the 90 s. Four of them in a row reach far beyond
    // one interval, so the session would have expired if a success did not start the interval
    // anew.
    for (int round = 0; round < 4; ++round) {
      const SipText refresh = bob.expect(method == Settings::kRefreshByUpdate ? "UPDATE" : "INVITE", 1min);
      bob.reply(refresh, 200, timed);
      if (refresh.method() == "INVITE") bob.expect("ACK");
    }
    EXPECT_THAT(alice->takeEvents(), IsEmpty());
    alice->closeCalls();
    bob.drain(1min);
  }
}

// One INVITE at a time in a dialog (RFC 3261, 14.1): the refresh goes once the peer's re-INVITE has its answer.
TEST_F(CallServices, RefreshThatFallsDueDuringThePeersReInviteFollowsIt) {
  start();
  alice->habits.answersReInvite = 0;
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    startTimedCall(isCaller);
    // The refresh is not due for the first 40 s. The peer's re-INVITE then holds the dialog for
    // the next 10 s, in which the refresh does fall due and must not be sent.
    bob.expectSilence(40s);
    const SipText reInvite = bob.requestInDialog(invite, accepted, "INVITE", {.body = kPhoneSdp});
    bob.expect(100);
    bob.expectSilence(10s);
    EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventReInvite));

    ASSERT_TRUE(call->answerRequest(200, kPhoneSdp));
    bob.ack(reInvite, bob.expect(200));
    // Four seconds are far less than another half interval, so this is the refresh that was held
    // back and not the next regular one.
    const SipText refresh = bob.expect("INVITE", 4s);
    // Echoes the interval and refresher that alice proposed, which keeps her in charge of the
    // refreshes.
    bob.reply(refresh, 200, {.headers = {"Session-Expires: " + refresh.header("Session-Expires")}});
    bob.expect("ACK");
    // The component sees the end of the peer's re-INVITE but not the refresh that followed it.
    EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventReInviteAck));
    alice->closeCalls();
    bob.drain(1min);
  }
}

TEST_F(CallServices, RefreshByReInviteRepeatsItsAckAndEndsWithItsCall) {
  start();
  const Settings settings{90, 90};
  const Extras timed{.headers = {"Session-Expires: 90;refresher=uac", "Require: timer"}};
  placeCall([&](SessionService& session) { session.EnableSessionTimer(&settings); }, timed);
  const SipText refresh = bob.expect("INVITE", 1min);
  EXPECT_EQ(refresh.header("Session-Expires"), "90;refresher=uac");
  // The refresh carries the session description that the call was placed with, although the
  // component takes no part in sending it.
  EXPECT_EQ(refresh.body(), kPhoneSdp);
  const SipText refreshed = bob.reply(refresh, 200, timed);
  bob.expect("ACK");
  // The copy of the 200 stands for a lost ACK. The refresh must still be able to answer it with an
  // ACK of the same CSeq.
  bob.repeat(refreshed);
  EXPECT_EQ(bob.expect("ACK").cseq(), refresh.cseq());

  const SipText next = bob.expect("INVITE", 1min);
  // Closes the call between a refresh and its answer; the 481 then finds no call, and the
  // component must hear nothing of it.
  call->close();
  bob.reply(next, 481);
  EXPECT_THAT(alice->takeEvents(), IsEmpty());
}

TEST_F(CallServices, LaterRefreshThatFailsOrLosesItsSessionLeavesNothingBehind) {
  start();
  const Settings settings{90, 90};
  const Extras timed{.headers = {"Session-Expires: 90;refresher=uac", "Require: timer"}};
  placeCall([&](SessionService& session) { session.EnableSessionTimer(&settings); }, timed);
  const SipText refreshed = bob.reply(bob.expect("INVITE", 1min), 200, timed);
  bob.expect("ACK");

  // The earlier refresh stays at its post.
  EXPECT_EQ(call->session->SendSessionRefreshInvite("no such dialog"), 1);
  call->session->SetSipRegistrationStatus(0);
  EXPECT_EQ(call->session->SendSessionRefreshInvite(call->dialogId.c_str()), 1);
  call->session->SetSipRegistrationStatus(1);
  // The failed attempts must not have replaced the refresh that succeeded, which still
  // acknowledges a repeated 200.
  bob.repeat(refreshed);
  bob.expect("ACK");

  const SipText next = bob.expect("INVITE", 1min);
  bob.reply(next, 180);
  // Deleted without Close.
  call->session = std::make_unique<SessionService>(nullptr);
  bob.reply(next, 200, timed);
  EXPECT_EQ(alice->processor().sessionStateCount(), 0u);
  bob.drain(2min);
  EXPECT_THAT(alice->takeEvents(), IsEmpty());
}

// One INVITE transaction at a time in a dialog (RFC 3261, 14.1); an earlier refresh finishes on its own.
TEST_F(CallServices, RefreshWaitsForTheEarlierOneWhichFinishesOnItsOwn) {
  start();
  placeCall();
  const char* id = call->dialogId.c_str();
  const auto state = [&] { return alice->processor().GetCurrentSessionState(id); };
  ASSERT_EQ(call->session->SendSessionRefreshInvite(id), 0);
  const SipText first = bob.expect("INVITE");
  EXPECT_EQ(call->session->SendSessionRefreshInvite(id), 1);
  // The same CSeq shows that this INVITE is the first refresh sent again, not the second one that
  // was refused above.
  EXPECT_EQ(bob.expect("INVITE").cseq(), first.cseq());
  const SipText accepted = bob.reply(first, 200);
  bob.expect("ACK");
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);

  ASSERT_EQ(call->session->SendSessionRefreshInvite(id), 0);
  const SipText second = bob.expect("INVITE");
  EXPECT_GT(second.cseq(), first.cseq());
  // A late copy of the first 200 arrives while the second refresh is pending. It is acknowledged
  // with the first CSeq and must not be taken for the second refresh's answer, so the state stays
  // as it is.
  bob.repeat(accepted);
  EXPECT_EQ(bob.expect("ACK").cseq(), first.cseq());
  EXPECT_EQ(state(), RZE_SESS_REINV_INITIATED);
  bob.reply(second, 200);
  EXPECT_EQ(bob.expect("ACK").cseq(), second.cseq());
  bob.drain(1min);
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);
  EXPECT_THAT(alice->takeEvents(), IsEmpty());
}

TEST_F(CallServices, RefreshWaitsForTheComponentsReInvite) {
  start();
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    isCaller ? placeCall() : receiveCall();
    ASSERT_TRUE(call->reInvite(kPhoneSdp));
    const SipText reInvite = bob.expect("INVITE");
    // The refresh is refused with 1 while the component's re-INVITE is open and is not queued: the
    // test has to ask for it again afterwards.
    EXPECT_EQ(party().SendSessionRefreshInvite(call->dialogId.c_str()), 1);
    bob.expectSilence();
    bob.reply(reInvite, 200);
    bob.expect("ACK");
    EXPECT_EQ(party().SendSessionRefreshInvite(call->dialogId.c_str()), 0);
    bob.reply(bob.expect("INVITE"), 200);
    bob.expect("ACK");
    alice->closeCalls();
    bob.drain(1min);
  }
}

TEST_F(CallServices, RefreshRepeatsTheLatestOffer) {
  // Differs from the description that the call was set up with, so a refresh that fell back on the
  // first offer would be noticed.
  const std::string hold = std::string(kPhoneSdp) + "a=sendonly\r\n";
  const auto length = static_cast<unsigned int>(hold.size());
  // Answers the request sent before, then asks for a refresh and compares its body with the latest
  // offer. For an INFO this shows that a body which is no offer does not replace the one
  // remembered.
  const auto expectHoldInRefresh = [&](const char* method) {
    bob.reply(bob.expect(method), 200);
    bob.drain();
    ASSERT_EQ(party().SendSessionRefreshInvite(call->dialogId.c_str()), 0);
    const SipText refresh = bob.expect("INVITE");
    EXPECT_EQ(refresh.header("Content-Type"), "application/sdp");
    EXPECT_EQ(refresh.body(), hold);
    bob.reply(refresh, 200);
    bob.expect("ACK");
  };
  start();

  // A session that names no dialog.
  placeCall();
  call->session->UpdateEx();
  call->session->UpdateExSend(hold.c_str(), length);
  expectHoldInRefresh("UPDATE");

  placeCall();
  SessionService carrier(&alice->processor());
  carrier.Open(("???" + bob.uri()).c_str());
  // The re-INVITE goes out through a session of its own. The offer nevertheless has to be
  // remembered for the call that it changes.
  carrier.ReInviteEx(call->session.get(), nullptr);
  carrier.SetHeader("Content-Type", "application/sdp");
  carrier.ReInviteExSend(hold.c_str(), length);
  bob.reply(bob.expect("INVITE"), 200);
  carrier.Ack();
  bob.expect("ACK");
  call->info("text");
  expectHoldInRefresh("INFO");

  // A handler, whose INFO is no offer.
  receiveCall();
  call->update(hold);
  bob.reply(bob.expect("UPDATE"), 200);
  call->invite->InfoEx();
  call->invite->SetHeader("Content-Type", "application/dtmf-relay");
  call->invite->SetMessageBody("Signal=5");
  call->invite->InfoExSend(nullptr, 0);
  expectHoldInRefresh("INFO");
}

TEST_F(CallServices, ReInviteThatIsGivenUpLeavesTheCallUp) {
  start();
  receiveCall();
  const auto state = [&] { return alice->processor().GetCurrentSessionState(call->dialogId.c_str()); };
  SessionService carrier(&alice->processor());
  const auto prepare = [&] {
    carrier.Open(("???" + bob.uri()).c_str());
    return carrier.ReInviteEx(call->invite);
  };

  // Without Open() the carrier cannot prepare a re-INVITE, and the failure must leave the call's
  // state untouched.
  EXPECT_EQ(carrier.ReInviteEx(call->invite), 1) << "not opened";
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);

  ASSERT_EQ(prepare(), 0);
  // Lost between preparing and sending. The prepared re-INVITE has to be taken back, or the state
  // would not return to confirmed.
  carrier.SetSipRegistrationStatus(0);
  EXPECT_EQ(carrier.ReInviteExSend(nullptr, 0), 114);
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);
  carrier.SetSipRegistrationStatus(1);

  ASSERT_EQ(prepare(), 0);
  ASSERT_EQ(carrier.ReInviteExSend(nullptr, 0), 0);
  bob.reply(bob.expect("INVITE"), 180);
  // Gives up the re-INVITE while it rings. The call itself belongs to another object and can still
  // be ended with a normal BYE.
  carrier.Close();
  EXPECT_TRUE(call->hangUp());
  bob.reply(bob.expect("BYE"), 200);
}

TEST_F(CallServices, ReInviteThatIsNeverAcknowledgedLeavesTheCallUp) {
  // Three ways for the peer's re-INVITE to stay unacknowledged: no ACK after a refusal, none after
  // a cancellation, and no PRACK for a 183 that was sent to a peer supporting 100rel.
  const std::pair<const char*, std::function<void(const SipText&)>> kCases[] = {
      {"refused", [&](const SipText&) { call->answerRequest(488); }},
      {"cancelled", [&](const SipText& reInvite) { bob.cancel(reInvite); }},
      {"no PRACK", [&](const SipText&) { call->answerRequest(183); }},
  };
  start();
  receiveCall();
  alice->habits.answersReInvite = 0;
  for (const auto& [name, goOn] : kCases) {
    goOn(bob.requestInDialog(invite, accepted, "INVITE", {.headers = {"Supported: 100rel"}}));
    // Two minutes let the repeats of the unacknowledged response run out, after which the
    // component is told of the failure.
    bob.drain(2min);
    EXPECT_THAT(alice->takeEvents(), testing::Contains(kEventAnswerFailed)) << name;
    EXPECT_EQ(alice->processor().GetCurrentSessionState(call->dialogId.c_str()), RZE_SESS_CONFIRMED) << name;
  }
}

TEST_F(CallServices, CallThatFollowsAReferReportsItsProgress) {
  start();
  // Sends a NOTIFY without giving a body or a state, so whatever bob finds in it was filled in by
  // the library from the progress of the followed call. The result joins the two, such as "active
  // SIP/2.0 180 Progress".
  const auto notify = [&] {
    const bool isSent =
        call->session
            ? call->session->GenericMessageEx("NOTIFY") == 0 && call->session->GenericMessageExSend(nullptr, 0) == 0
            : call->invite->GenericMessageEx("NOTIFY") == 0 && call->invite->GenericMessageExSend(nullptr, 0) == 0;
    EXPECT_TRUE(isSent);
    const SipText sent = bob.expect("NOTIFY");
    bob.reply(sent, 200);
    alice->heard.clear();
    return sent.header("Subscription-State") + " " + sent.body();
  };
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller ? "caller" : "callee");
    isCaller ? placeCall() : receiveCall();
    const SipText referred = followRefer();
    bob.reply(referred, 180);
    // The first event carries the dialog of the call that was referred, not that of the new call,
    // whose own event comes second.
    EXPECT_EQ(alice->heard.at(0).dialogId, call->dialogId);
    EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventReferProvisional, kEventRinging));
    EXPECT_EQ(notify(), "active SIP/2.0 180 Progress\r\n");

    if (isCaller) {
      const SipText answered = bob.reply(referred, 200);
      // A repeated 200 must not be reported as a second final result.
      bob.repeat(answered);
      bob.drain();
      EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventReferFinal, kEventEstablished));
      EXPECT_EQ(notify(), "terminated;resource=noresource SIP/2.0 200 OK\r\n");
    } else {
      // The followed call rings without an answer until it times out. The referring side then
      // learns of it as a 408, although no such response was ever received.
      bob.drain(10min);
      EXPECT_THAT(alice->takeEvents(), testing::IsSupersetOf({kEventReferFinal, kEventTimedOut}));
      EXPECT_EQ(notify(), "terminated;resource=noresource SIP/2.0 408 Request Time Out\r\n");
    }
    alice->closeCalls();
  }
}

TEST_F(CallServices, MethodThatIsNoTokenIsRefused) {
  start();
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller ? "caller" : "callee");
    isCaller ? placeCall() : receiveCall();
    // A space, a line break with a header behind it, a separator and an empty name: none can stand
    // as a method in a request line. The second would otherwise add a header of its own to the
    // message.
    for (const char* method : {"FOO BAR", "INFO\r\nX-Injected: 1", "NOTIFY:", ""}) {
      EXPECT_EQ(isCaller ? call->session->GenericMessageEx(method) : call->invite->GenericMessageEx(method), 1);
      EXPECT_EQ(party().GetLastErrorCode(), kErrInvalidArgument) << method;
      // After a refused name there is nothing prepared, so sending must fail as well and not fall
      // back on an earlier request.
      EXPECT_NE(
          isCaller ? call->session->GenericMessageExSend(nullptr, 0) : call->invite->GenericMessageExSend(nullptr, 0),
          0);
    }
    bob.expectSilence();
    alice->closeCalls();
    bob.drain(1min);
  }
}

TEST_F(CallServices, ReferProgressEndsWithItsSubscription) {
  // Each entry ends the subscription, the dialog or the link to the followed call in a different
  // way. The followed call itself stays open through all of them.
  const std::pair<const char*, std::function<void()>> kEnds[] = {
      {"BYE received", [&] { inDialog("BYE"); }},
      {"BYE sent",
       [&] {
         call->hangUp();
         bob.reply(bob.expect("BYE"), 200);
       }},
      {"failed NOTIFY",
       [&] {
         call->notifyProgress("SIP/2.0 100 Trying", "active");
         bob.reply(bob.expect("NOTIFY"), 489);
       }},
      {"un-SUBSCRIBE",
       [&] {
         bob.requestInDialog(invite, accepted, "SUBSCRIBE", {.headers = {"Event: refer", "Expires: 0"}});
         bob.expect(200);
         EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventSubscribe));
       }},
      {"Close", [&] { call->close(); }},
      {"unlinked", [&] { follower->session->SetReferParentObject(nullptr); }},
  };
  start();
  // The phone must leave the ended calls in place, so that it is the library which stops the
  // reports and not the closing of the call.
  alice->habits.closesEndedCalls = false;
  for (const auto& [name, end] : kEnds) {
    for (const bool isCaller : {true, false}) {
      SCOPED_TRACE(std::string(name) + (isCaller ? ", caller" : ", callee"));
      isCaller ? placeCall() : receiveCall();
      const SipText referred = followRefer();
      end();
      alice->heard.clear();
      bob.reply(referred, 486);
      // One event only: the failure of the followed call. A report to the referring call would add
      // a second one.
      EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventFailed));
      alice->closeCalls();
      bob.drain(1min);
    }
  }
}

TEST_F(CallServices, CalleeAnswersAfterItsOwnEarlyUpdate) {
  start();
  invite = bob.request("INVITE", {.body = kPhoneSdp});
  call = alice->incoming;
  call->answer(183, kPhoneSdp);
  bob.expectAfterTrying(183);
  // Goes out while the INVITE is still unanswered. The handler now has a request of its own to
  // look after besides the one that it has to answer.
  EXPECT_TRUE(call->update(kPhoneSdp));
  bob.reply(bob.expect("UPDATE"), 200);

  // The final answer must still be built for the INVITE and not for the UPDATE: it carries its own
  // Contact and body, and its ACK establishes the call.
  EXPECT_TRUE(call->answer(200, kPhoneSdp));
  accepted = bob.expect(200);
  EXPECT_NE(accepted.header("Contact"), "");
  EXPECT_EQ(accepted.body(), kPhoneSdp);
  bob.ack(invite, accepted);
  EXPECT_TRUE(call->isEstablished);
}

TEST_F(CallServices, PreferredIdentity) {
  const std::string longId = "sip:" + std::string(79, 'a') + "@ims.example.com";
  const std::string anonymous = "SIP:ANONYMOUS@ANONYMOUS.INVALID";
  // A usable public identity is sent whole, here 99 characters. For the anonymous one, recognised
  // in upper case too, a device identity takes its place. The IMSI gives the user part, with "01"
  // and "001" in the host; the IMEI 490154203237518 is split into 49015420-323751-8. In the other
  // mode the IMEI is taken even though an IMSI is there, and an IMEI of four digits changes
  // nothing.
  const struct {
    std::string publicId;
    KelOperationMode mode;
    const char* imsi;
    const char* imei;
    std::string expected;
  } kCases[] = {
      {longId, RZ_CONFIG_IMS_OPRT_KALON_MODE, "", "", "<" + longId + ">"},
      {anonymous, RZ_CONFIG_IMS_OPRT_KALON_MODE, "001010123456789", "",
       "<sip:001010123456789@ims.mnc01.mcc001.3gppnetwork.org>"},
      {anonymous, RZ_CONFIG_IMS_OPRT_KALON_MODE, "", "490154203237518", "<sip:49015420-323751-8@192.0.2.1>"},
      {anonymous, RZ_CONFIG_IMS_OPRT_MODE_6, "001010123456789", "490154203237518", "<sip:49015420-323751-8@192.0.2.1>"},
      {anonymous, RZ_CONFIG_IMS_OPRT_MODE_6, "", "4901", "<" + anonymous + ">"},
  };
  for (const auto& [publicId, mode, imsi, imei, expected] : kCases) {
    host::Device& device = task.device();
    // Identity and mode are set before start(), so that the new phone comes up with them.
    device.identity.publicUserId = publicId;
    device.identity.imsi = imsi;
    device.identity.imei = imei;
    device.identity.mnc = "01";
    device.config.operationMode = mode;
    // An emergency call needs no registration.
    device.config.emergency.registrationStatus = 0;
    start(kMirelEmergency);
    ASSERT_TRUE(alice->call(bob.uri())) << expected;
    invite = bob.expect("INVITE");
    EXPECT_EQ(invite.header("P-Preferred-Identity"), expected);
    bob.reply(invite, 486);
    bob.drain(1min);
    // Phone and task go down after each case, as the next one needs a start with other settings.
    // The last reset also means that the fixture's destructor has nothing to count.
    alice.reset();
    task.stop();
  }
}

TEST_F(CallServices, SecurityAgreementAndRegistrationGate) {
  start();
  RzImsCommonData_SO::Instance()->RzImsSetSecurityVerify("ipsec-3gpp;alg=hmac-md5-96", kMirelNormal);
  placeCall();
  call->info("text");
  // The header has to appear exactly once in both the first INVITE and a later request of the
  // dialog, as each is built on a different path.
  for (const SipText& request : {invite, bob.expect("INFO")}) {
    EXPECT_THAT(request.values("Proxy-Require"), ElementsAre("sec-agree")) << request;
  }

  call->session->SetSipRegistrationStatus(0);
  // The status was set through one session and stops a call from a new one too: it holds for the
  // device, not for the session.
  EXPECT_EQ(alice->call(bob.uri()), nullptr);
  EXPECT_FALSE(call->info("text"));
  EXPECT_EQ(call->session->GetLastErrorCode(), kErrGeneral);
  call->session->SetSipRegistrationStatus(1);
}

// Without a registration no new request goes; what answers, acknowledges or ends a call goes all the same, or the
// peer would keep a call that this side has left (RFC 3261, 8.2.6, 13.2.2.4 and 15).
TEST_F(CallServices, RegistrationLossStopsNewRequestsOnly) {
  start();
  // Places no call. It is only a handle for switching the registration, independent of the call
  // under test.
  SessionService registration(&alice->processor());
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller ? "caller" : "callee");
    isCaller ? placeCall() : receiveCall();
    registration.SetSipRegistrationStatus(0);
    EXPECT_FALSE(call->info("text"));

    // From here on the peer sends the requests. Alice's answers must go out while a request of her
    // own, the INFO above, is refused.
    const SipText reInvite = inDialog("INVITE");
    bob.expect(100);
    bob.ack(reInvite, bob.expect(200));
    inDialog("INFO");
    bob.expect(200);
    EXPECT_THAT(alice->takeEvents(),
                ElementsAre(kEventReInvite, kEventReInviteAck, isCaller ? kEventCallerInfo : kEventCalleeInfo));

    // The UPDATE is answered by hand with a refusal, which shows that a negative answer passes as
    // well. The habit is put back afterwards for the second round.
    alice->habits.answersOthers = 0;
    inDialog("UPDATE");
    EXPECT_TRUE(call->answerRequest(488));
    bob.expect(488);
    alice->habits.answersOthers = 200;

    inDialog("BYE");
    bob.expect(200);
    EXPECT_EQ(call->outcome, Call::Outcome::kPeerHungUp);
    registration.SetSipRegistrationStatus(1);
    alice->heard.clear();
  }

  // The component's own hang-up.
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller ? "caller hangs up" : "callee hangs up");
    isCaller ? placeCall() : receiveCall();
    registration.SetSipRegistrationStatus(0);
    EXPECT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 200);
    registration.SetSipRegistrationStatus(1);
  }
}

// A new request that the lost registration stops is refused at once and changes nothing: it goes once the device is
// registered again. The check comes before the request is built, or when it is sent.
TEST_F(CallServices, RequestStoppedByTheRegistrationLeavesTheCallAsItWas) {
  const struct {
    const char* method;
    std::function<bool(Call&)> send;
  } kRequests[] = {
      {"UPDATE", [](Call& sender) { return sender.update(kPhoneSdp); }},
      {"INVITE", [](Call& sender) { return sender.reInvite(kPhoneSdp); }},
      {"INFO", [](Call& sender) { return sender.info("text"); }},
      {"OPTIONS", [](Call& sender) { return sender.request("OPTIONS"); }},
  };
  start();
  SessionService registration(&alice->processor());
  const auto state = [&] { return alice->processor().GetCurrentSessionState(call->dialogId.c_str()); };
  // First checks that the refused attempt left no trace: nothing on the wire, no event, and the
  // state still confirmed. Then it registers again and sends the same request, which would fail if
  // the first attempt had left something pending.
  const auto sendWhenRegistered = [&](const char* method, const std::function<bool(Call&)>& send) {
    bob.expectSilence(1s);
    EXPECT_THAT(alice->takeEvents(), IsEmpty());
    EXPECT_EQ(state(), RZE_SESS_CONFIRMED);
    registration.SetSipRegistrationStatus(1);
    ASSERT_TRUE(send(*call));
    const SipText sent = bob.expect(method);
    bob.reply(sent, 200);
    if (sent.method() == "INVITE") bob.expect("ACK");
    alice->takeEvents();
  };
  for (const bool isCaller : {true, false}) {
    isCaller ? placeCall() : receiveCall();
    for (const auto& [method, send] : kRequests) {
      SCOPED_TRACE(std::string(method) + (isCaller ? " of the caller" : " of the callee"));
      registration.SetSipRegistrationStatus(0);
      EXPECT_FALSE(send(*call));
      sendWhenRegistered(method, send);
    }
    if (isCaller) {
      SCOPED_TRACE("registration lost between UpdateEx and UpdateExSend");
      const char* dialogId = call->dialogId.c_str();
      // Preparing succeeds while the device is registered, so the check has to be made again when
      // the request is sent. That gives an error code of its own.
      ASSERT_EQ(call->session->UpdateEx(dialogId), 0);
      registration.SetSipRegistrationStatus(0);
      EXPECT_EQ(call->session->UpdateExSend(kPhoneSdp, std::strlen(kPhoneSdp), dialogId), kCcNotRegistered);
      // Index 0 is the UPDATE; reordering the table would break this line.
      sendWhenRegistered("UPDATE", kRequests[0].send);
    }
    EXPECT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 200);
  }
}

// An emergency call goes without a registration, and so does the INVITE that answers its challenge (RFC 3261, 22.2).
TEST_F(CallServices, UnregisteredEmergencyCallAnswersItsChallenge) {
  task.device().config.emergency.registrationStatus = 0;
  start(kMirelEmergency);
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  // The challenge ends the first INVITE. The library answers it by itself with a second one,
  // although the device has no registration.
  bob.reply(invite, 407, {.headers = {"Proxy-Authenticate: Digest realm=\"ims\",nonce=\"n1\""}});
  bob.expect("ACK");
  const SipText again = bob.expect("INVITE");
  // The repeated INVITE is a new request of the same call, so its CSeq is higher by one, and its
  // credentials carry the nonce of the challenge.
  EXPECT_EQ(again.cseq(), invite.cseq() + 1);
  EXPECT_THAT(again.header("Proxy-Authorization"), HasSubstr("nonce=\"n1\""));
  bob.reply(again, 486);
  bob.expect("ACK");
}

// A request that has gone is repeated until its transaction ends (RFC 3261, 17.1.1.2).
TEST_F(CallServices, RepeatsGoWithoutRegistration) {
  start();
  SessionService registration(&alice->processor());
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  registration.SetSipRegistrationStatus(0);
  // The same branch marks a repeat of the same transaction, which the check for new requests must
  // let pass.
  EXPECT_EQ(bob.expect("INVITE").branch(), invite.branch());
  registration.SetSipRegistrationStatus(1);
  bob.reply(invite, 486);
  bob.expect("ACK");
}

// The dialog that a 2xx other than 200 makes is not kept: the library ends it whatever the registration.
TEST_F(CallServices, UnwantedDialogIsEndedWithoutRegistration) {
  start();
  SessionService registration(&alice->processor());
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  bob.reply(invite, 180);
  registration.SetSipRegistrationStatus(0);
  // Another tag than that of the 180, so the dialog comes into being only after the registration
  // is lost. Its ACK and BYE have to go out all the same.
  bob.reply(invite, 202, {.toTag = "dave-tag"});
  bob.expect("ACK");
  bob.reply(bob.expect("BYE"), 200);
  registration.SetSipRegistrationStatus(1);
}

// Whatever the registration, a 2xx gets its ACK (RFC 3261, 13.2.2.4) and a pending INVITE may be cancelled.
TEST_F(CallServices, AckAndCancelPassTheRegistrationGate) {
  start();
  // The phone leaves the 200 unacknowledged, so the ACK can be sent by hand once the registration
  // has gone.
  alice->habits.acknowledges = false;
  alice->habits.closesEndedCalls = false;
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  bob.reply(invite, 180);
  call->session->SetSipRegistrationStatus(0);
  // The 180 has arrived before this, so the CANCEL can go at once and does not have to wait for a
  // provisional response.
  EXPECT_TRUE(call->cancel());
  bob.reply(bob.expect("CANCEL"), 200);
  bob.reply(invite, 487);
  bob.expect("ACK");
  call->session->SetSipRegistrationStatus(1);

  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  bob.reply(invite, 200);
  call->session->SetSipRegistrationStatus(0);
  EXPECT_TRUE(call->ack());
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  call->session->SetSipRegistrationStatus(1);
}

TEST_F(CallServices, HangUpThatCannotBeSentLeavesTheCallUp) {
  start();
  receiveCall();
  const auto state = [&] { return alice->processor().GetCurrentSessionState(call->dialogId.c_str()); };
  // Makes memory run out within the hang-up. The switch is undone right after it, before the
  // checks and the rest of the world need memory again.
  host::failAllocationAfter(0);
  EXPECT_FALSE(call->hangUp());
  host::stopFailingAllocations();
  EXPECT_EQ(state(), RZE_SESS_CONFIRMED);
  // The second attempt succeeds only if the first has put the state back and left no half-made BYE
  // behind.
  EXPECT_TRUE(call->hangUp());
  bob.reply(bob.expect("BYE"), 200);
}

// The callee may not hang up before the ACK (RFC 3261, 15); its BYE waits for it, whatever the registration.
TEST_F(CallServices, HangUpBeforeTheAckWaitsForIt) {
  start();
  SessionService registration(&alice->processor());
  alice->habits.answersInvite = 200;
  invite = bob.request("INVITE");
  accepted = bob.expectAfterTrying(200);
  call = alice->incoming;
  // True means that the hang-up has been accepted, not that a BYE has gone. Until the ACK arrives
  // the session waits in its own pending state.
  EXPECT_TRUE(call->hangUp());
  EXPECT_EQ(alice->processor().GetCurrentSessionState(call->dialogId.c_str()), RZE_SESS_TERM_PENDING);
  // Lost between the hang-up and the ACK, so the BYE that has been waiting is sent at a moment
  // when a new request would be refused.
  registration.SetSipRegistrationStatus(0);
  bob.ack(invite, accepted);
  bob.reply(bob.expect("BYE"), 200);
  registration.SetSipRegistrationStatus(1);
}

// A BYE that the stack refuses to send leaves the session as it was, and the call can be ended after all.
// A 2xx whose ACK never comes ends its dialog with BYE (RFC 3261, 13.3.1.4), and a BYE ends what exists: it goes
// while the registration is lost too.
TEST_F(CallServices, CallWhoseAckNeverComesIsEndedWithBye) {
  start();
  alice->habits.answersInvite = 200;
  SessionService registration(&alice->processor());
  for (const int status : {1, 0}) {
    SCOPED_TRACE(status);
    invite = bob.request("INVITE");
    accepted = bob.expectAfterTrying(200);
    call = alice->incoming;
    registration.SetSipRegistrationStatus(status);
    // Unacknowledged, the 200 is sent again and again. The loop skips these copies, and the first
    // message that is something else has to be the BYE.
    SipText next = bob.next(1min);
    while (next.status() == 200) next = bob.next(1min);
    EXPECT_EQ(next.method(), "BYE");
    bob.reply(next, 200);
    EXPECT_THAT(alice->takeEvents(), testing::Contains(kEventAckTimedOut));
    registration.SetSipRegistrationStatus(1);
    alice->closeCalls();
    bob.drain(1min);
  }
}

TEST_F(CallServices, HangUpThatTheStackRefusesCanBeTriedAgain) {
  start();
  // As a header value this makes the BYE so large that the stack refuses it. The failure thus
  // comes at sending, after the message has been prepared without trouble.
  const std::string tooLong(70000, 'x');
  for (const bool isCaller : {true, false}) {
    SCOPED_TRACE(isCaller);
    isCaller ? placeCall() : receiveCall();
    const char* id = call->dialogId.c_str();
    // Runs the calls inside the phone's task. A failed ASSERT in here leaves only the lambda, not
    // the test.
    alice->task().run([&] {
      if (isCaller) {
        ASSERT_EQ(call->session->ByeEx(id), 0);
        call->session->SetHeader("Subject", tooLong.c_str(), id);
        EXPECT_EQ(call->session->ByeExSend(id), 1);
      } else {
        ASSERT_EQ(call->invite->InitByeMessage(), 1);
        call->invite->SetHeader("Subject", tooLong.c_str());
        call->invite->SendByeMessage();
        // SendByeMessage returns nothing here that could be checked, so the error code is read
        // instead. InitByeMessage above reports success as 1, while ByeEx reports it as 0.
        EXPECT_EQ(call->invite->GetLastErrorCode(), kErrGeneral);
      }
    });
    bob.expectSilence(1s);
    EXPECT_EQ(alice->processor().GetCurrentSessionState(id), RZE_SESS_CONFIRMED);
    // One report each: the caller's side has its result, the callee's side has no result to give.
    if (isCaller) EXPECT_THAT(alice->takeEvents(), IsEmpty());
    if (!isCaller) EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventRequestFailed));

    // Shows that the refused BYE did not use up the right to end the call: the state is confirmed
    // again and a normal BYE goes out.
    ASSERT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 200);
    alice->closeCalls();
    bob.drain(1min);
  }
}

TEST_F(CallServices, OneCallInviteCarriesThePreferredIdentity) {
  start();
  auto session = std::make_unique<SessionService>(&alice->processor());
  EXPECT_EQ(session->Open(""), kErrInvalidArgument);
  // Opening the same session twice succeeds both times, and a single INVITE goes out afterwards.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(session->Open(("???" + bob.uri()).c_str()), 0);
  EXPECT_EQ(session->Invite(nullptr, nullptr), 0);
  EXPECT_EQ(bob.expect("INVITE").header("P-Preferred-Identity"), "<sip:alice@ims.example.com>");

  // Opened twice, it is listed once.
  SessionService* const gone = session.get();
  EXPECT_TRUE(alice->processor().rzIsSessionServiceValid(gone));
  session.reset();
  // The pointer dangles by now, so the look-up may compare the address but must not read through
  // it. A second listing from the second Open() would still be found here.
  EXPECT_FALSE(alice->processor().rzIsSessionServiceValid(gone));
}

TEST_F(CallServices, RequestThatNobodyHearsOfIsClosed) {
  start();
  placeCall();
  // The event of the second request is on its way when the first ends the session.
  alice->onEvent = [](const CallPtr& ended, const Heard&) { ended->close(); };
  // Every message takes 10 ms, so both INFOs are under way before the first one is handled and
  // closes the call.
  world.wire().setWeather([](const auto&, const auto&, std::string_view) { return std::vector{10ms}; });
  inDialog("INFO");
  inDialog("INFO");
  world.runFor(1s);
  // The second INFO has lost its listener. The library has to close it by itself, and the
  // fixture's final count of records must still come out at zero.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventCallerInfo));
}

TEST_F(CallServices, CallThatIsCancelledBeforeItRingsCannotBeAnswered) {
  start();
  alice->habits.closesEndedCalls = false;
  invite = bob.request("INVITE");
  bob.cancel(invite);
  // This 200 belongs to the CANCEL. The INVITE gets its 487 without the component's help, and an
  // answer that comes later is refused and sends nothing.
  bob.expectAfterTrying(200);
  const SipText terminated = bob.expect(487);
  EXPECT_EQ(alice->incoming->outcome, Call::Outcome::kCancelled);
  EXPECT_FALSE(alice->incoming->answer(200));
  bob.expectSilence();
  bob.ack(invite, terminated);
}

TEST_F(CallServices, RingingCallEndsByCancelOrTimeOut) {
  start();
  call = alice->call(bob.uri());
  invite = bob.expect("INVITE");
  // Asked for before any response has arrived, so the CANCEL is held back until the peer's
  // provisional responses make it allowed.
  call->cancel();
  bob.reply(invite, 100);
  bob.reply(invite, 180);
  bob.reply(bob.expect("CANCEL"), 200);
  bob.reply(invite, 487);
  bob.expect("ACK");
  ASSERT_FALSE(alice->heard.empty());
  EXPECT_EQ(alice->heard.back().status, 487);
  // The ringing that came after the cancellation is not reported; the component hears only of the
  // end.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventCallerEnded));

  // The callee hears of the time-out too (RFC 3261, 9.1), and an answer that crosses it ends the call it would make.
  alice->call(bob.uri());
  invite = bob.expect("INVITE");
  bob.reply(invite, 180);
  bob.reply(bob.expect("CANCEL", 40s), 200);
  // The 200 crosses the CANCEL, so a call exists that nobody wants. It has to be acknowledged and
  // then ended with a BYE, and a repeated 200 gets its ACK again.
  const SipText late = bob.reply(invite, 200);
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  bob.reply(bob.expect("BYE"), 200);
  bob.repeat(late);
  bob.expect("ACK");
  world.runFor(10min);
  // The crossing 200 adds no event: for the component the call had already ended with the
  // time-out.
  EXPECT_THAT(alice->takeEvents(), ElementsAre(kEventRinging, kEventTimedOut));
}

TEST_F(CallServices, ObjectsMayOutliveTheirProcessor) {
  start();
  auto processor = std::make_unique<RequestProcessor>();
  // Two sessions outlive the processor, one not opened yet and one opened. Both have to notice
  // that it has gone and fail with an error instead of reaching for it.
  SessionService session(processor.get());
  ASSERT_EQ(processor->Open("sip:5062", 0, nullptr), 0u);
  SessionService opened(processor.get());
  ASSERT_EQ(opened.Open(("???" + bob.uri()).c_str()), 0);
  processor.reset();

  EXPECT_EQ(session.Open(("???" + bob.uri()).c_str()), kErrGeneral);
  EXPECT_EQ(opened.InviteEx(), 1);
  EXPECT_EQ(opened.ReInviteExSend(nullptr, 0), 1);
  opened.Close();

  SessionService orphan(nullptr);
  EXPECT_EQ(orphan.Bye(), 1);
  // Cancelling without a session counts as done and gives 0, whereas Bye() reports an error with
  // 1.
  EXPECT_EQ(orphan.Cancel(), 0);
  EXPECT_EQ(orphan.GetLastErrorCode(), kErrGeneral);
  EXPECT_EQ(orphan.GetMethod(), nullptr);
  EXPECT_TRUE(log.contains("SessionService::GetMethod | input m_pSipSessionService NULL"));

  // Never deleted here: the closing call at the end is the last use of the handler.
  auto* handler = new RequestHandler(nullptr, nullptr);
  EXPECT_EQ(handler->GetMethod(), nullptr);
  EXPECT_TRUE(log.contains("RequestHandler::GetMethod | m_pSipRequestHandler is NULL"));
  EXPECT_FALSE(handler->answer(200));
  // Failure is 0 for this method and 1 for the two below it, so the numbers cannot be read alike.
  EXPECT_EQ(handler->InitByeMessage(), 0);
  EXPECT_EQ(handler->UpdateExSend("v=0", 3), 1);
  EXPECT_EQ(handler->SendSessionRefreshInvite(nullptr), 1);
  handler->Close();
}

TEST_F(CallServices, RequestUriIsCheckedAgainstTheUsersIdentities) {
  struct Validator : RequestListener {
    // Takes the verdict and closes the handler at once, without answering the request itself.
    void NotifyRequest(RequestHandler* handler, rzErrorCodes /*code*/) override {
      verdict = processor->ValidateRequestUri(handler->GetSipRequestHandler());
      handler->Close();
    }
    RequestProcessor* processor = nullptr;
    int verdict = -1;
  } validator;
  start();
  validator.processor = &alice->processor();
  alice->processor().SetRequestListener(&validator);
  // The component's own public identity counts only while no associated identities are stored.
  RzStructAppConfigParams identity{};
  identity.publicUserId = "sip:carol@ims.example.com";
  alice->processor().SetConfigurationParams(&identity);

  // With associated identities stored, the user part decides: "alice" and the number match
  // although the host differs, "carol" does not, and a URI without a user fails. A tel URI passes
  // even if its number is not listed. With none stored, the component's own identity, carol, is
  // the one that counts.
  const struct {
    const char* associated;
    const char* uri;
    int isValid;
  } kCases[] = {
      {"<sip:alice@ims.example.com>, <sip:+15550100@ims.example.com>", "sip:alice@192.0.2.1", 1},
      {"<sip:alice@ims.example.com>, <sip:+15550100@ims.example.com>", "sip:+15550100@192.0.2.1", 1},
      {"<sip:alice@ims.example.com>, <sip:+15550100@ims.example.com>", "sip:carol@192.0.2.1", 0},
      {"<sip:alice@ims.example.com>, <sip:+15550100@ims.example.com>", "sip:192.0.2.1", 0},
      {"<sip:alice@ims.example.com>, <sip:+15550100@ims.example.com>", "tel:+15550199", 1},
      {"", "sip:carol@192.0.2.1", 1},
      {"", "sip:alice@192.0.2.1", 0},
  };
  for (const auto& [associated, uri, isValid] : kCases) {
    RzImsCommonData_SO::Instance()->RzImsSetAssociatedURI(associated, kMirelNormal);
    bob.request("OPTIONS", {.requestUri = uri});
    // Puts -1 back after each case, so a request that never reached the listener fails instead of
    // passing with the verdict of the one before.
    EXPECT_EQ(std::exchange(validator.verdict, -1), isValid) << associated << " " << uri;
  }
}

}  // namespace
}  // namespace vesk::test
