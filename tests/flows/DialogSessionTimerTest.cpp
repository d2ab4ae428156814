// The session timer of a dialog (RFC 4028), on both sides.

#include "tests/flows/CallerFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The longest session expected here ends 65535 s after the answer, a little over 18 hours, so a
// run of 24 hours also shows that nothing follows the last event.
constexpr auto kLongerThanAnySession = 24h;

using CallerSessionTimer = CallerFlow;

// The side named as refresher hears of a due refresh at half the interval, 900 s of 1800. Expiry
// comes 32 s before the end, or a third of the interval before it when that is less: 1800 gives
// 1768 and 90 gives 60. A grant longer than asked, or one of only 30 s, leaves the asked 1800 in
// force. Without an asked value, 30 starts no timer and 86400 is cut to 65535.
TEST_F(CallerSessionTimer, RunsAsTheAnswerSays) {
  const struct {
    const char* asked;
    const char* granted;
    // kNoStackEvent marks a case in which no timer may run, so both times beside it are unused.
    int event;
    host::Millis after;
    host::Millis expiresUnrefreshed;  // after a refresh that nobody sends
  } cases[] = {
      {"1800", "1800;refresher=uac", kSessionRefreshDueEvent, 900s, 1768s},
      {"1800", "1800;refresher=uas", kSessionExpiredEvent, 1768s, 0s},
      {"1800", "90;refresher=UAS", kSessionExpiredEvent, 60s, 0s},
      {"1800", "3600;refresher=uac", kSessionRefreshDueEvent, 900s, 1768s},
      {"1800", "30;refresher=uac", kSessionRefreshDueEvent, 900s, 1768s},
      {"1800", nullptr, kNoStackEvent, 0s, 0s},
      {nullptr, "86400;refresher=uas", kSessionExpiredEvent, 65535s - 32s, 0s},
      {nullptr, "30;refresher=uac", kNoStackEvent, 0s, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.granted ? c.granted : "none");
    // The event list belongs to the fixture and would otherwise carry the events of one case into
    // the next.
    dialogEvents.clear();
    prepare("INVITE", {{"Supported", "timer"}});
    if (c.asked) call->setHeader("Session-Expires", c.asked);
    // The grant travels under "x", the compact name of Session-Expires, so the long name goes out
    // and the short one must be understood. A null grant sends a 200 without the header.
    const auto ok =
        bob.reply(transmit(*call), 200, c.granted ? Extras{.headers = {std::string("x: ") + c.granted}} : Extras());
    acknowledge();

    world.runFor(kLongerThanAnySession);
    if (c.event == kNoStackEvent) {
      EXPECT_THAT(dialogEvents, IsEmpty());
    } else if (c.event == kSessionRefreshDueEvent) {
      // Nobody answers the due event with a refresh, so the expiry must follow. Both times count
      // from the 200, not from one another.
      EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{c.event, ok.time + c.after},
                                            DialogEvent{kSessionExpiredEvent, ok.time + c.expiresUnrefreshed}));
    } else {
      EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{c.event, ok.time + c.after}));
    }
  }
}

TEST_F(CallerSessionTimer, RequestAfterAReceived422IsTheSameWithTheLongerInterval) {
  const auto first = place("INVITE", {{"Supported", "timer"}, {"Session-Expires", "600;refresher=uac"}});
  bob.reply(first, 422, {.headers = {"Min-SE: 1200", "Server: far/1"}});
  bob.expect("ACK");
  ASSERT_EQ(call->getStatusCode(), 422);

  // The 1200 read here comes from the Min-SE of the 422. Setting it is enough to send the INVITE
  // again, as no send call stands between this line and Bob's second INVITE.
  call->setSessionExpires(call->getMinExpires());
  const auto second = bob.expect("INVITE");
  for (const char* name : {"From", "To", "Call-ID", "Contact", "Route", "Supported", "Max-Forwards"}) {
    EXPECT_EQ(second.header(name), first.header(name)) << name;
  }
  // The repeat is a new transaction with the same Call-ID and tags, so its CSeq has to go up by
  // one.
  EXPECT_EQ(second.cseq(), first.cseq() + 1);
  // Only the interval is replaced; the refresher chosen for the first request stays.
  EXPECT_EQ(second.header("Session-Expires"), "1200;refresher=uac");
  // The same object has just held the 422, and none of that response's own headers may slip into
  // the new request.
  EXPECT_EQ(second.header("Server"), "");
  bob.reply(second, 200, {.headers = {"Require: timer", "Session-Expires: 1200;refresher=uac"}});
  acknowledge();
}

TEST_F(CallerSessionTimer, ResendThatTheStackRefusesIsAFailure) {
  bob.reply(place("INVITE", {{"Supported", "timer"}, {"Session-Expires", "600"}}), 422, {.headers = {"Min-SE: 1200"}});
  bob.expect("ACK");
  // The first exchange is finished by now, so the changed registration status affects the resend
  // alone. The failure has to reach the caller as a return value of 0 with an error code, and
  // nothing may go out.
  config().SetSipRegistrationStatus(0, kMirelNormal);
  EXPECT_EQ(call->setSessionExpires(call->getMinExpires()), 0);
  EXPECT_EQ(call->GetLastErrorCode(), kErrGeneral);
  bob.expectSilence();
}

TEST_F(CallerSessionTimer, LearnsMinSeFrom422AndRestartsWithEachRefresh) {
  // The application deletes the connection that carried the 422 from inside its own callback. The
  // learned Min-SE and the resend must not depend on that connection.
  onResponse = [&](SipClientConnection& response) { call->rzSipDeleteTailChildConnection(&response); };
  const auto first = place("INVITE", {{"Supported", "timer"}, {"Session-Expires", "600;refresher=uac"}});
  bob.reply(first, 422, {.headers = {"Min-SE: 1200"}});
  bob.expect("ACK");
  onResponse = nullptr;

  // 900 lies under the learned minimum of 1200, so the call fails with an argument error. The CSeq
  // checked below, just one higher, shows that no request was used up by it.
  EXPECT_EQ(call->setSessionExpiresHeader(900), 0);
  EXPECT_EQ(call->GetLastErrorCode(), kErrInvalidArgument);
  call->setSessionExpires(call->getMinExpires());
  const auto second = bob.expect("INVITE");
  EXPECT_EQ(second.header("Session-Expires"), "1200;refresher=uac");
  EXPECT_EQ(second.header("Min-SE"), "1200");
  EXPECT_EQ(second.cseq(), first.cseq() + 1);
  EXPECT_EQ(second.values("Route"), first.values("Route"));

  const Extras granted{.headers = {"Require: timer", "Session-Expires: 1200;refresher=uac"}};
  const auto ok = bob.reply(second, 200, granted);
  acknowledge();
  // 700 s lies past the refresh point at 600 s and before the expiry at 1168 s. Bob's silence
  // shows that the stack only reports the due refresh; sending it is left to the application.
  bob.expectSilence(700s);
  const auto update = sendIn(*dialog(), "UPDATE", {{"Session-Expires", "1200;refresher=uac"}});
  EXPECT_EQ(update.header("Min-SE"), "1200");
  const auto refreshed = bob.reply(update, 200, granted);
  // This wait ends some 1400 s after the first 200, beyond its expiry at 1168 s. That no expiry is
  // recorded proves that the answer to the UPDATE replaced the old timer.
  bob.expectSilence(700s);
  EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{kSessionRefreshDueEvent, ok.time + 600s},
                                        DialogEvent{kSessionRefreshDueEvent, refreshed.time + 600s}));

  bob.reply(sendIn(*dialog(), "UPDATE", {{"Session-Expires", "1200"}}), 200, granted);
  // The UPDATE just before has started the timer once more, so the BYE has a running timer to
  // stop. The count of events must stay at two.
  bob.reply(sendIn(*dialog(), "BYE"), 200);
  bob.expectSilence(kLongerThanAnySession);
  EXPECT_EQ(dialogEvents.size(), 2u);
}

// The dialog that the answer has made is acknowledged, copy by copy, and ended (RFC 3261, 13.2.2.4).
TEST_F(CallerSessionTimer, AnswerThatItRefusesFailsTheInvite) {
  // The INVITE requires the timer, and these answers lack in turn the refresher, the interval and
  // the whole header.
  for (const char* header : {"Session-Expires: 1800", "Session-Expires: ;", "Subject: none, though required"}) {
    SCOPED_TRACE(header);
    statuses.clear();
    std::vector<bool> refusals;
    onResponse = [&](SipClientConnection& response) { refusals.push_back(response.isRefusedAnswer()); };
    const auto invite = place("INVITE", {{"Supported", "timer"}, {"Require", "timer"}, {"Session-Expires", "1800"}});
    const auto ok = bob.reply(invite, 200, {.headers = {header}});
    EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
    EXPECT_EQ(bob.expect("BYE").toTag(), ok.toTag());
    // A repeated 200 means that the ACK may have been lost, so it is acknowledged again, but it
    // brings neither a second BYE nor a second callback.
    bob.repeat(ok);
    EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
    bob.expectSilence();
    EXPECT_THAT(statuses, ElementsAre(200));
    EXPECT_THAT(refusals, ElementsAre(true));
    EXPECT_TRUE(call->transactions().empty());
  }
}

// Without a named refresher this side takes the task: 600 s gives a due refresh at 300 s and the
// expiry at 568 s.
TEST_F(CallerSessionTimer, SomeOperatorsNeedNoRefresherInTheAnswer) {
  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_MODE_6;
  const auto ok = bob.reply(place("INVITE", {{"Supported", "timer"}}), 200, {.headers = {"Session-Expires: 600"}});
  acknowledge();

  // Nor does a re-INVITE restart the timer there.
  bob.expectSilence(100s);
  bob.reply(sendIn(*dialog(), "INVITE"), 200, {.headers = {"Session-Expires: 600"}});
  world.runFor(kLongerThanAnySession);
  // Both times still count from the first 200. A restart by the re-INVITE would have moved them by
  // at least 100 s.
  EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{kSessionRefreshDueEvent, ok.time + 300s},
                                        DialogEvent{kSessionExpiredEvent, ok.time + 568s}));
}

class CalleeSessionTimer : public CallerFlow {
 protected:
  // Storing the opened connection keeps it alive after the callback returns; the tests find the
  // newest one at the back.
  void notifyRequest(SipConnectionNotifier* source) override { received.emplace_back(source->acceptAndOpen()); }

  // The Min-SE of 120 sent here is the lower bound that an answer has to respect, above the 90
  // that the stack itself demands.
  SipText invite(const std::string& sessionExpires) {
    start();
    return bob.request("INVITE",
                       {.headers = {"Supported: timer", "Min-SE: 120", "Session-Expires: " + sessionExpires}});
  }

  std::vector<OpenConnection<SipServerConnection>> received;
};

// The stack refuses these requests by itself and the application hears nothing of them. 60 is
// under the minimum of 90, which the 422 names in Min-SE. "90;;" would be long enough but cannot
// be parsed, so it gets a 400 without that header.
TEST_F(CalleeSessionTimer, RefusesAnIntervalThatIsTooShortOrUnreadable) {
  for (const auto& [value, status] : {std::pair("60", 422), std::pair("90;;", 400)}) {
    const auto request = invite(value);
    const auto refusal = bob.expectAfterTrying(status);
    EXPECT_EQ(refusal.header("Min-SE"), status == 422 ? "90" : "");
    EXPECT_THAT(received, IsEmpty());
    bob.ack(request, refusal);
    received.clear();
  }
}

// An answer is held back if it names uac without requiring the timer, changes the refresher that
// was asked for, names none, exceeds the asked interval or falls below the caller's Min-SE of 120.
// The asked 65566 must count as a large value: cut to 16 bits it would be 30 and be refused as too
// short.
TEST_F(CalleeSessionTimer, SendsOnlyAnAnswerThatFitsTheRequest) {
  const struct {
    const char* asked;
    const char* granted;
    bool requiresTimer;
    int event;  // none when the answer is not sent
    host::Millis after;
    host::Millis expiresUnrefreshed = 0s;
  } cases[] = {
      {"1800", "600;refresher=uas", false, kSessionRefreshDueEvent, 300s, 568s},
      {"1800;refresher=uac", "1800;refresher=uac", true, kSessionExpiredEvent, 1768s},
      {"65566", "1800;refresher=uas", false, kSessionRefreshDueEvent, 900s, 1768s},
      {"1800", "1800;refresher=uac", false, kNoStackEvent, 0s},
      {"1800;refresher=uac", "1800;refresher=uas", true, kNoStackEvent, 0s},
      {"1800", "1800", true, kNoStackEvent, 0s},
      {"1800", "3600;refresher=uas", true, kNoStackEvent, 0s},
      {"1800", "100;refresher=uas", true, kNoStackEvent, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " answered with " << c.granted);
    dialogEvents.clear();
    const auto request = invite(c.asked);
    bob.expect(100);
    SipServerConnection& answer = *received.back();
    // The dialog exists before the answer does, so the listener is in place when the 200 starts
    // the timer.
    answer.getDialog()->SetDialogEventListener(this);
    answer.initResponse(200);
    answer.setHeader("Session-Expires", c.granted);
    if (c.requiresTimer) answer.setHeader("Require", "timer");

    ASSERT_EQ(answer.send(), c.event == kNoStackEvent ? kSendFailed : kSent);
    if (c.event == kNoStackEvent) continue;
    const auto ok = bob.expect(200);
    bob.ack(request, ok);
    world.runFor(kLongerThanAnySession);
    if (c.event == kSessionRefreshDueEvent) {
      EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{c.event, ok.time + c.after},
                                            DialogEvent{kSessionExpiredEvent, ok.time + c.expiresUnrefreshed}));
    } else {
      EXPECT_THAT(dialogEvents, ElementsAre(DialogEvent{c.event, ok.time + c.after}));
    }
  }
}

// Leaving the header out of the answer turns the timer off, even when the caller asked this side
// to refresh.
TEST_F(CalleeSessionTimer, AnswerWithoutSessionExpiresDeclinesTheTimer) {
  for (const char* asked : {"1800", "1800;refresher=uas"}) {
    SCOPED_TRACE(asked);
    const auto request = invite(asked);
    received.back()->getDialog()->SetDialogEventListener(this);
    ASSERT_EQ(respond(received.back().get(), 200), kSent);
    const auto ok = bob.expectAfterTrying(200);
    EXPECT_EQ(ok.header("Session-Expires"), "");
    bob.ack(request, ok);
    world.runFor(kLongerThanAnySession);
    EXPECT_THAT(dialogEvents, IsEmpty());
  }
}

TEST_F(CalleeSessionTimer, RefusedUpdateKeepsIntervalAndTarget) {
  const auto request = invite("1800");
  SipServerConnection& answer = *received.back();
  answer.initResponse(200);
  answer.setHeader("Session-Expires", "1800;refresher=uas");
  answer.send();
  const auto ok = bob.expectAfterTrying(200);
  bob.ack(request, ok);

  // Both UPDATEs also carry a new Contact. As they are refused, neither the interval nor the
  // target address may change, so the dialog keeps the 1800 and the Contact of the INVITE.
  for (const auto& [value, status] : {std::pair("60", 422), std::pair("90;;", 400)}) {
    bob.requestInDialog(request, ok, "UPDATE",
                        {.headers = {"Supported: timer", std::string("x: ") + value, "Contact: <sip:bob@moved>"}});
    bob.expect(status);
    EXPECT_EQ(answer.getSessionExpiresValue(), 1800);
    EXPECT_EQ(answer.getDialog()->remoteTarget(), request.header("Contact"));
  }
}

}  // namespace
}  // namespace vesk::test
