// Every request that a peer sends in a call gets exactly one final response, whatever the component does with it.

#include <algorithm>

#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using testing::HasSubstr;

enum class Side { kCaller, kCallee };
enum class State { kEarly, kConfirmed, kReInvitePending, kUnregistered };
enum class Conduct { kAnswers, kIgnores, kCloses };

constexpr const char* kSideNames[] = {"caller", "callee"};
constexpr const char* kStateNames[] = {"early", "confirmed", "re-INVITE of this side pending", "unregistered"};
constexpr const char* kConductNames[] = {"answers", "ignores", "closes"};

struct Request {
  std::string method;
  Extras extras;
  // 0 where the request's own handling decides.
  int status = 0;
};

class Answers : public FlowTest {
 protected:
  Answers() {
    alice.emplace(task);
    world.settle();
    registration.emplace(&alice->processor());
  }

  ~Answers() override {
    registration.reset();
    alice->closeCalls();
    world.runFor(10min);
    EXPECT_EQ(alice->processor().sessionStateCount(), 0u);
  }

  // A call on `side` in `state`. Gives the response whose dialog the peer's requests are in.
  SipText setUp(Side side, State state) {
    alice->habits = {};
    const int status = state == State::kEarly ? 180 : 200;
    if (side == Side::kCaller) {
      call = alice->call(bob.uri());
      invite = bob.expect("INVITE");
      dialogResponse = bob.reply(invite, status);
      if (status == 200) bob.expect("ACK");
    } else {
      invite = bob.request("INVITE");
      call = alice->incoming;
      EXPECT_TRUE(call->answer(status, status == 200 ? kPhoneSdp : ""));
      dialogResponse = bob.expectAfterTrying(status);
      if (status == 200) bob.ack(invite, dialogResponse);
    }
    if (state == State::kReInvitePending) {
      EXPECT_TRUE(call->reInvite(kPhoneSdp));
      ownReInvite = bob.expect("INVITE");
    }
    if (state == State::kUnregistered) registration->SetSipRegistrationStatus(0);
    return dialogResponse;
  }

  // Ends the call, and gives the final responses to `request` that came meanwhile; a repeat counts once.
  std::vector<SipText> finalsTo(const SipText& request, Side side, State state) {
    std::vector<SipText> finals;
    const auto take = [&](const std::vector<SipText>& messages) {
      for (const SipText& message : messages) {
        const bool isFinal = message.status() >= 200;
        if (isFinal && message.cseq() == request.cseq() && message.branch() == request.branch()) {
          const bool isRepeat = std::any_of(finals.begin(), finals.end(),
                                            [&](const SipText& earlier) { return earlier.text == message.text; });
          if (!isRepeat) finals.push_back(message);
          if (request.method() == "INVITE") bob.ack(request, message);
        } else if (isFinal && message.cseqMethod() == "INVITE" && message.cseq() == invite.cseq()) {
          bob.ack(invite, message);
        } else if (message.status() == 0 && message.method() != "ACK") {
          bob.reply(message, 200);
        }
      }
    };
    take(bob.drain(1s));
    registration->SetSipRegistrationStatus(1);
    if (ownReInvite) bob.reply(*std::exchange(ownReInvite, std::nullopt), 487);
    if (state == State::kEarly && side == Side::kCaller) bob.reply(invite, 486);
    if (state == State::kEarly && side == Side::kCallee) call->answer(486);
    alice->closeCalls();
    take(bob.drain(2min));
    return finals;
  }

  std::optional<Phone> alice;
  // Where the test switches the registration.
  std::optional<SessionService> registration;
  CallPtr call;
  SipText invite;
  SipText dialogResponse;
  std::optional<SipText> ownReInvite;
};

// Each request that a peer can send in a call.
const Request kRequests[] = {
    {"BYE", {}},
    {"INFO", {.headers = {"Content-Type: text/plain"}, .body = "x"}},
    {"UPDATE", {}},
    {"INVITE", {}},
    {"PRACK", {.headers = {"RAck: 1 1 INVITE"}}},
    {"REFER", {.headers = {"Refer-To: <sip:carol@ims.example.com>"}}},
    {"NOTIFY",
     {.headers = {"Event: refer", "Subscription-State: active", "Content-Type: message/sipfrag"},
      .body = "SIP/2.0 100 Trying\r\n"}},
    {"MESSAGE", {.headers = {"Content-Type: text/plain"}, .body = "x"}},
    {"OPTIONS", {}},
    // RFC 3261, 8.2.1 and 21.5.2.
    {"PUBLISH", {.headers = {"Event: presence"}}, 405},
    {"FOO", {}, 501},
};

// The component answers, lets the handler wait until the call is over, or closes it at once without an answer.
TEST_F(Answers, EveryRequestOfACallGetsOneFinalResponse) {
  for (const Side side : {Side::kCaller, Side::kCallee}) {
    for (const State state : {State::kEarly, State::kConfirmed, State::kReInvitePending, State::kUnregistered}) {
      for (const Conduct conduct : {Conduct::kAnswers, Conduct::kIgnores, Conduct::kCloses}) {
        for (const auto& [method, extras, status] : kRequests) {
          SCOPED_TRACE(testing::Message() << method << " to the " << kSideNames[static_cast<int>(side)] << ", "
                                          << kStateNames[static_cast<int>(state)] << ", the component "
                                          << kConductNames[static_cast<int>(conduct)]);
          const SipText response = setUp(side, state);
          alice->habits.answersOthers = conduct == Conduct::kAnswers ? 200 : 0;
          alice->habits.answersReInvite = conduct == Conduct::kAnswers ? 200 : 0;
          alice->habits.closesUnanswered = conduct == Conduct::kCloses;
          const SipText sent = bob.requestInDialog(invite, response, method, extras);

          const std::vector<SipText> finals = finalsTo(sent, side, state);
          ASSERT_EQ(finals.size(), 1u);
          if (status != 0) EXPECT_EQ(finals.front().status(), status);
          if (status == 405) EXPECT_THAT(finals.front().header("Allow"), HasSubstr("INVITE"));
        }
      }
    }
  }
}

// A request other than INVITE that the component keeps without a word is answered before the peer's Timer F would
// fire (RFC 3261, 17.1.2.2), while the call stays up; the component's late answer then adds nothing, and the next
// request of the peer is the component's to answer again.
TEST_F(Answers, RequestKeptUnansweredIsRefusedBeforeThePeerGivesUp) {
  constexpr auto kPeersTimerF = 64 * 500ms;  // 64 x T1, with the default T1
  for (const Side side : {Side::kCaller, Side::kCallee}) {
    for (const auto& [method, extras, status] : kRequests) {
      // The stack's 100 keeps the peer of an INVITE waiting for the user; a BYE ends the call.
      if (method == "INVITE" || method == "BYE") continue;
      SCOPED_TRACE(testing::Message() << method << " to the " << kSideNames[static_cast<int>(side)]);
      const SipText response = setUp(side, State::kConfirmed);
      alice->habits.answersOthers = 0;
      const SipText sent = bob.requestInDialog(invite, response, method, extras);

      std::vector<SipText> finals;
      for (const SipText& message : bob.drain(kPeersTimerF - 1s)) {
        if (message.status() >= 200 && message.cseq() == sent.cseq()) finals.push_back(message);
      }
      ASSERT_EQ(finals.size(), 1u);
      if (finals.front().status() == 500) EXPECT_FALSE(finals.front().header("Retry-After").empty());

      EXPECT_FALSE(call->answerRequest(200));
      EXPECT_THAT(bob.drain(1s), testing::IsEmpty());
      if (method == "UPDATE" || method == "INFO") {
        alice->habits.answersOthers = 200;
        bob.requestInDialog(invite, response, method, extras);
        bob.expect(200);
      }
      EXPECT_TRUE(call->hangUp());
      bob.reply(bob.expect("BYE"), 200);
      alice->closeCalls();
      world.runFor(1min);
    }
  }
}

// RFC 3261, 14.2: an INVITE of the peer that crosses the one of this side is refused with 491, on either side.
TEST_F(Answers, InviteThatCrossesOursIsRefusedAsPending) {
  for (const Side side : {Side::kCaller, Side::kCallee}) {
    for (const State state : {State::kEarly, State::kReInvitePending}) {
      if (side == Side::kCallee && state == State::kEarly) continue;  // the peer's own INVITE is the one in progress
      SCOPED_TRACE(testing::Message() << kSideNames[static_cast<int>(side)] << ", "
                                      << kStateNames[static_cast<int>(state)]);
      const SipText sent = bob.requestInDialog(invite, setUp(side, state), "INVITE", {});
      const std::vector<SipText> finals = finalsTo(sent, side, state);
      ASSERT_EQ(finals.size(), 1u);
      EXPECT_EQ(finals.front().status(), 491);
    }
  }
}

// What the component lets go without a word is refused for it; once the dialog is over, as terminated.
TEST_F(Answers, RequestLeftWithoutAnAnswerIsRefusedForTheComponent) {
  for (const Side side : {Side::kCaller, Side::kCallee}) {
    SCOPED_TRACE(kSideNames[static_cast<int>(side)]);
    const SipText response = setUp(side, State::kConfirmed);
    alice->habits.answersOthers = 0;
    alice->habits.closesUnanswered = true;
    bob.requestInDialog(invite, response, "INFO");
    bob.expect(500);

    alice->habits.closesUnanswered = false;
    bob.requestInDialog(invite, response, "INFO");
    EXPECT_TRUE(call->hangUp());
    bob.reply(bob.expect("BYE"), 200);
    bob.expect(487);
    alice->closeCalls();
  }
}

}  // namespace
}  // namespace vesk::test
