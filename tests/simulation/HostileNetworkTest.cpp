// Two phones call each other through a network that loses, repeats and reorders, while their users cancel, hang up and
// walk away at random moments. A seed fixes the whole run. VESK_SIMULATED_CALLS sets the calls of all seeds together.

#include <cstdlib>
#include <list>
#include <map>
#include <random>
#include <unordered_map>

#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

using host::Millis;
using Outcome = Call::Outcome;

constexpr uint32_t kSeeds = 10;
constexpr int kCallsByDefault = 500;

int callsPerSeed() {
  const char* wanted = std::getenv("VESK_SIMULATED_CALLS");
  return (wanted ? std::atoi(wanted) : kCallsByDefault) / static_cast<int>(kSeeds);
}

class HostileNetwork : public testing::TestWithParam<uint32_t> {
 protected:
  // What one side has heard of one call.
  struct Story {
    CallPtr call;
    std::string events;
    std::map<std::string, int> finalEvents;
    bool isCancelled = false;
    bool isOver = false;
  };

  HostileNetwork() {
    world.wire().setWeather([this](const auto&, const auto&, std::string_view) {
      std::vector<Millis> copies;
      if (chance(20)) return copies;
      do {
        copies.push_back(upTo(chance(20) ? 1500ms : 40ms));
      } while (chance(10));
      return copies;
    });
    for (Handset* side : {&alice, &bob}) {
      side->phone.habits.closesEndedCalls = false;
      side->phone.habits.remembersEvents = false;
      side->phone.onEvent = [this](const CallPtr& call, const Heard& heard) { hear(call, heard); };
    }
  }

  bool chance(unsigned percent) { return random() % 100 < percent; }
  Millis upTo(Millis most) { return Millis(random() % (most.count() + 1)); }

  void after(Millis delay, std::function<void()> action) {
    const auto alarm = alarms.emplace(alarms.end());
    alarm->set(world, delay, [this, alarm, action = std::move(action)] {
      alarms.erase(alarm);
      action();
    });
  }

  Story& storyOf(const CallPtr& call) {
    Story& story = stories[call.get()];
    story.call = call;
    return story;
  }

  // Does something for the user, unless the call is over by then.
  void act(const CallPtr& call, Millis delay, const char* name, std::function<void()> action) {
    after(delay, [=, this] {
      if (call->outcome != Outcome::kNone) return;
      storyOf(call).events.append(name).append(" ");
      action();
      noteEnd(call);
    });
  }

  void place() {
    const bool fromAlice = chance(50);
    const auto prepare = [this](SessionService& invite) {
      if (chance(40)) invite.SetHeader("Supported", "100rel");
    };
    const CallPtr call =
        (fromAlice ? alice : bob).phone.call((fromAlice ? bob : alice).phone.uri(), kPhoneSdp, prepare);
    ASSERT_NE(call, nullptr);
    if (chance(20))
      act(call, upTo(3s), "cancel", [=, this] {
        storyOf(call).isCancelled = true;
        call->cancel();
      });
    attend(call);
  }

  void take(const CallPtr& call) {
    const Millis ringing = upTo(500ms);
    const int status = chance(80) ? 200 : 486;
    if (chance(70)) act(call, ringing, "180", [call] { call->answer(180); });
    act(call, ringing + 1ms + upTo(3s), status == 200 ? "200" : "486",
        [=] { call->answer(status, status == 200 ? kPhoneSdp : ""); });
    attend(call);
  }

  void attend(const CallPtr& call) {
    storyOf(call);
    if (chance(8)) act(call, upTo(6s), "close", [call] { call->close(); });
    if (chance(30)) act(call, upTo(6s), "bye", [call] { call->hangUp(); });
  }

  void hear(const CallPtr& call, const Heard& heard) {
    Story& story = storyOf(call);
    story.events += std::to_string(heard.type) + ":" + heard.method + ":" + std::to_string(heard.status) + " ";
    if (heard.type == kEventInvite) take(call);
    // Nobody stays on the line for ever, whatever has become of the other side.
    if (heard.type == kEventEstablished || heard.type == kEventAck)
      act(call, upTo(20s), "bye", [call] { call->hangUp(); });

    // The 200 to a CANCEL has no event type of its own.
    const bool isRefusal =
        heard.type == kEventFailed ? !story.isCancelled : heard.type == kEventCallerEnded && heard.method == "INVITE";
    const bool isPeersEnd = heard.type == kEventCalleeTerminated || heard.type == kEventCallerTerminated;
    // A late copy of the INVITE may found a second dialog, which has its own answer.
    if (heard.type == kEventEstablished || isRefusal) ++story.finalEvents["answer in " + heard.dialogId];
    if (isPeersEnd) ++story.finalEvents[heard.method + " in " + heard.dialogId];
    noteEnd(call);
  }

  // A call that has ended stays open for a while, so that a second outcome would be heard.
  void noteEnd(const CallPtr& call) {
    if (call->outcome == Outcome::kNone || std::exchange(storyOf(call).isOver, true)) return;
    after(chance(50) ? 0ms : upTo(40s), [call] { call->close(); });
  }

  LeakCheck leakCheck;
  std::mt19937 random{GetParam()};
  host::VirtualWorld world{GetParam()};
  Handset alice{world, phoneAt(kAliceIp, "alice", kBobIp)};
  Handset bob{world, phoneAt(kBobIp, "bob", kAliceIp)};
  std::list<host::Alarm> alarms;
  std::unordered_map<const Call*, Story> stories;
};

TEST_P(HostileNetwork, EveryCallEndsOnceAndLeavesNothing) {
  SCOPED_TRACE("seed " + std::to_string(GetParam()));
  for (int i = 0; i < callsPerSeed() && !HasFatalFailure(); ++i) {
    place();
    world.runFor(upTo(2s));
  }
  world.runFor(10min);

  for (const auto& [call, story] : stories) {
    EXPECT_NE(call->outcome, Outcome::kNone) << story.events;
    for (const auto& [event, times] : story.finalEvents) EXPECT_EQ(times, 1) << event << ": " << story.events;
  }
  for (Handset* side : {&alice, &bob}) {
    EXPECT_EQ(side->phone.processor().sessionStateCount(), 0u);
    EXPECT_EQ(side->dispatcher.storedMessages(), 0u);
    expectIdle(side->task, side->dispatcher);
  }
}

INSTANTIATE_TEST_SUITE_P(Seed, HostileNetwork, testing::Range(0U, kSeeds));

}  // namespace
}  // namespace vesk::test
