// A 2xx to an INVITE that the phone does not keep: each copy is acknowledged, its dialog is ended with one BYE, and
// the INVITE has one outcome whatever else arrives (RFC 3261, 13.2.2.4).

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <utility>

#include "framework/mirel/MirelConfig.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr rzErrorCodes kInviteOutcomes[] = {kCcInviteOk, kCcInviteFailed, kCcTransactionTimedOut, kCcInviteCancelled,
                                            kCcTimedOut};

// What a case may reach of the flow.
struct Scene {
  Peer& bob;
  const SipText& invite;
  SipSessionService& session;
  SipText unanswered;       // a request that bob has yet to answer
  std::string recordRoute;  // the Record-Route line of bob's answers
  SipText acceptedAck;      // the listener's ACK of the 2xx, when it accepted one
};

class UnwantedAnswer : public SessionFlow {
 protected:
  // The listener takes and acknowledges each 200 that it hears of.
  void acknowledgeAnswers() {
    above.onReport = [&](auto&, rzErrorCodes code) {
      if (code != kCcInviteOk) return;
      dialogId = session->getSipDialogID();
      session->Receive();
      EXPECT_EQ(session->Ack(id()), 0);
    };
  }

  // The reports that tell how the INVITE ended.
  std::vector<rzErrorCodes> outcomes() const {
    std::vector<rzErrorCodes> found;
    std::copy_if(above.reports.begin(), above.reports.end(), std::back_inserter(found), [](rzErrorCodes code) {
      return std::count(std::begin(kInviteOutcomes), std::end(kInviteOutcomes), code) != 0;
    });
    return found;
  }

  // Sends a 2xx that nobody keeps, and checks that it is acknowledged, copy by copy, and that its dialog is ended once:
  // by a BYE of its own, unless a BYE of either side has ended it already. `between` comes before the repeats, while
  // the BYE may still be unanswered.
  void expectEnded(int status, const std::vector<std::string>& headers, bool overTcp, const std::string& nearProxy,
                   bool endsWithBye, Scene& scene, const std::function<void(Scene&)>& between) {
    std::vector<std::string> lines = headers;
    lines.push_back(scene.recordRoute);
    const SipText unwanted = bob.reply(invite, status, {.headers = lines, .toTag = "unwanted"});
    const SipText ack = bob.expect("ACK");
    EXPECT_EQ(ack.toTag(), "unwanted");
    EXPECT_EQ(ack.cseq(), invite.cseq());
    EXPECT_NE(ack.branch(), invite.branch());
    EXPECT_EQ(ack.requestUri(), bob.contact());
    EXPECT_EQ(ack.overTcp(), overTcp);
    if (endsWithBye) {
      const SipText bye = scene.unanswered = bob.expect("BYE");
      EXPECT_EQ(bye.toTag(), "unwanted");
      EXPECT_EQ(bye.requestUri(), bob.contact());
      EXPECT_THAT(bye.values("Route"), ElementsAre(nearProxy, kFarProxy));
      EXPECT_EQ(bye.overTcp(), overTcp);
      // Until its answer comes (RFC 3261, 17.1.2.2), also in a dialog that had ended at this end.
      if (!overTcp) EXPECT_EQ(bob.expect("BYE").branch(), bye.branch());
    }
    between(scene);

    for (int copy = 0; copy < 3; ++copy) {
      bob.repeat(unwanted);
      const SipText repeated = bob.expect("ACK");
      EXPECT_EQ(repeated.toTag(), "unwanted") << copy;
      // The same ACK for each repeat of the 2xx that the listener acknowledged (RFC 3261, 13.2.2.4).
      if (scene.acceptedAck) EXPECT_EQ(repeated.text, scene.acceptedAck.text) << copy;
    }
    if (scene.unanswered) bob.reply(scene.unanswered, 200);
    bob.expectSilence(1s);
  }
};

// What the stack refused for one INVITE says nothing of the next one that the session sends.
TEST_F(UnwantedAnswer, TheNextInviteStartsAfresh) {
  acknowledgeAnswers();
  bob.reply(call(), 202);
  bob.expect("ACK");
  bob.reply(bob.expect("BYE"), 200);
  ASSERT_EQ(session->InviteEx(), 0);
  ASSERT_EQ(session->InviteExSend(nullptr, nullptr), 0);
  invite = bob.expect("INVITE");
  bob.reply(invite, 200);
  EXPECT_EQ(bob.expect("ACK").cseq(), invite.cseq());
  EXPECT_EQ(outcomes(), (std::vector{kCcInviteFailed, kCcInviteOk}));
  ASSERT_EQ(session->Bye(id()), 0);
  bob.reply(bob.expect("BYE"), 200);
}

// The transaction that a cancelled call keeps for its final response goes with the library, and later sends nothing.
TEST_F(UnwantedAnswer, ACancelledCallThatTheSessionClosedEndsWithTheLibrary) {
  call();
  bob.reply(invite, 180);
  ASSERT_EQ(session->Cancel(), 1);
  session->Close();
  bob.reply(bob.expect("CANCEL"), 200);
  task.stop();
  expectIdle(task, dispatcher);
  task.start();
  bob.reply(invite, 200, {.toTag = "late"});
  bob.expectSilence(1min);
}

// So does the connection that an accepted call keeps for the repeats of its 2xx.
TEST_F(UnwantedAnswer, AnAcceptedCallThatTheSessionClosedEndsWithTheLibrary) {
  acknowledgeAnswers();
  const SipText ok = bob.reply(call(), 200);
  bob.expect("ACK");
  session->Close();
  task.stop();
  expectIdle(task, dispatcher);
  task.start();
  bob.repeat(ok);
  bob.expectSilence(1min);
}

// After the close, the repeats of an accepted 2xx get the listener's own ACK, with what only the listener put in it.
TEST_F(UnwantedAnswer, RepeatsAfterTheCloseGetTheListenersOwnAck) {
  above.onReport = [&](auto&, rzErrorCodes code) {
    if (code != kCcInviteOk) return;
    dialogId = session->getSipDialogID();
    session->Receive();
    ASSERT_EQ(session->AckEx(id()), 0);
    session->SetHeader("Subject", "kept by the listener", id());
    EXPECT_EQ(session->AckExSend(nullptr, 0, id()), 0);
  };
  const SipText ok = bob.reply(call(), 200);
  const SipText ack = bob.expect("ACK");
  EXPECT_EQ(ack.header("Subject"), "kept by the listener");
  session->Close();
  bob.repeat(ok);
  EXPECT_EQ(bob.expect("ACK").text, ack.text);
  bob.reply(bob.expect("BYE"), 200);
  bob.repeat(ok);
  EXPECT_EQ(bob.expect("ACK").text, ack.text);
  // Another fork's 2xx is another dialog, whose ACK the listener never wrote.
  bob.reply(invite, 200, {.toTag = "other"});
  const SipText other = bob.expect("ACK");
  EXPECT_EQ(other.toTag(), "other");
  EXPECT_EQ(other.header("Subject"), "");
  bob.reply(bob.expect("BYE"), 200);
  bob.expectSilence(1min);
}

struct Transport {
  const char* name;
  unsigned int tcpThreshold;  // a message longer than this goes over TCP; 0 for none
};

constexpr Transport kTransports[] = {{"UDP", 0}, {"TCP", 1}};
void PrintTo(const Transport& transport, std::ostream* out) { *out << transport.name; }

// The outbound proxy, which the 2xx's Record-Route also names, so that every request goes there first.
struct NextHop {
  const char* name;
  const char* host;  // null for bob's own address
};

constexpr NextHop kNextHops[] = {{"address", nullptr}, {"name", "proxy.example.com"}};
void PrintTo(const NextHop& hop, std::ostream* out) { *out << hop.name; }

struct Case {
  const char* name;
  int status;
  std::vector<std::string> headers;
  // What happens before the unwanted 2xx arrives.
  std::function<void(Scene&)> before;
  std::vector<rzErrorCodes> outcome;
  bool requiresTimer = false;  // the INVITE has "Require: timer"
  bool endsWithBye = true;     // false when a BYE has ended the dialog before its 2xx comes
  // What happens between the first copy of the unwanted 2xx and its repeats.
  std::function<void(Scene&)> between = [](Scene&) {};
};

using Row = std::tuple<std::size_t, Transport, NextHop>;

// Every fork that the phone can keep, with an early dialog each, and one accepted.
void fillForks(Scene& t) {
  for (int fork = 0; fork < 10; ++fork) t.bob.reply(t.invite, 183, {.toTag = "early" + std::to_string(fork)});
  t.bob.reply(t.invite, 200, {.toTag = "kept"});
  EXPECT_EQ(t.bob.expect("ACK").toTag(), "kept");
}

// The listener accepts the 200 and acknowledges it; `hangUp` ends the call or not, and then the session is closed.
std::function<void(Scene&)> closedAfter(const std::function<void(Scene&)>& hangUp) {
  return [hangUp](Scene& t) {
    t.bob.reply(t.invite, 200, {.headers = {t.recordRoute}, .toTag = "unwanted"});
    t.acceptedAck = t.bob.expect("ACK");
    hangUp(t);
    t.session.Close();
  };
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"fork beyond the bound", 200, {}, fillForks, {kCcInviteOk}},
      {"2xx other than 200 alone", 202, {}, [](Scene&) {}, {kCcInviteFailed}},
      {"2xx other than 200 after a 200",
       202,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 200, {.toTag = "kept"});
         EXPECT_EQ(t.bob.expect("ACK").toTag(), "kept");
       },
       {kCcInviteOk}},
      {"2xx other than 200 after another",
       204,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 202, {.toTag = "first"});
         t.bob.expect("ACK");
         t.bob.reply(t.bob.expect("BYE"), 200);
       },
       {kCcInviteFailed}},
      {"refused by the session timer",
       200,
       {"Require: timer", "Session-Expires: 1800"},
       [](Scene&) {},
       {kCcInviteFailed},
       true},
      {"200 after a 200 that the session timer refused",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 200, {.headers = {"Require: timer"}, .toTag = "first"});
         t.bob.expect("ACK");
         t.bob.reply(t.bob.expect("BYE"), 200);
       },
       {kCcInviteFailed},
       true},
      {"after Timer B",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180);
         t.bob.reply(t.bob.expect("CANCEL", 40s), 200);
       },
       {kCcTransactionTimedOut}},
      {"after Timer B without a provisional response",
       200,
       {},
       [](Scene& t) { t.bob.drain(40s); },
       {kCcTransactionTimedOut}},
      {"after a CANCEL and its 487",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180);
         ASSERT_EQ(t.session.Cancel(), 1);
         t.bob.reply(t.bob.expect("CANCEL"), 200);
         t.bob.reply(t.invite, 487);
         t.bob.expect("ACK");
       },
       {kCcInviteCancelled}},
      {"after a CANCEL and the close of the session",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180);
         ASSERT_EQ(t.session.Cancel(), 1);
         t.session.Close();
         t.bob.reply(t.bob.expect("CANCEL"), 200);
       },
       {}},
      {"after a failure",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 486, {.toTag = "busy"});
         t.bob.expect("ACK");
       },
       {kCcInviteFailed}},
      {"after the same fork's 487",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180, {.toTag = "unwanted"});
         ASSERT_EQ(t.session.Cancel(), 1);
         t.bob.reply(t.bob.expect("CANCEL"), 200);
         t.bob.reply(t.invite, 487, {.toTag = "unwanted"});
         t.bob.expect("ACK");
       },
       {kCcInviteCancelled}},
      {"after the same fork's failure",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180, {.toTag = "unwanted"});
         t.bob.reply(t.invite, 486, {.toTag = "unwanted"});
         t.bob.expect("ACK");
       },
       {kCcInviteFailed}},
      {"after the same fork's failure without ringing",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 486, {.toTag = "unwanted"});
         t.bob.expect("ACK");
       },
       {kCcInviteFailed}},
      {"after a PRACK that the same fork knows no dialog for",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 183, {.headers = {"Require: 100rel", "RSeq: 1"}, .toTag = "unwanted"});
         ASSERT_EQ(t.session.PrackEx(nullptr, 0), 0);
         ASSERT_EQ(t.session.PrackExSend(nullptr, 0, nullptr, 0), 0);
         t.bob.reply(t.bob.expect("PRACK"), 481);
       },
       {kCcInviteFailed}},
      {"after another fork's 200 ended the wait for this one",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 180, {.toTag = "unwanted"});
         t.bob.reply(t.invite, 200, {.toTag = "kept"});
         EXPECT_EQ(t.bob.expect("ACK").toTag(), "kept");
         t.bob.drain(40s);
       },
       {kCcInviteOk}},
      {"after this side's BYE",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 200, {.toTag = "unwanted"});
         t.bob.expect("ACK");
         ASSERT_EQ(t.session.Bye(nullptr), 0);
         t.bob.reply(t.bob.expect("BYE"), 200);
       },
       {kCcInviteOk},
       false,
       false},
      {"after this side's unanswered BYE",
       200,
       {},
       [](Scene& t) {
         t.bob.reply(t.invite, 200, {.toTag = "unwanted"});
         t.bob.expect("ACK");
         ASSERT_EQ(t.session.Bye(nullptr), 0);
         t.unanswered = t.bob.expect("BYE");
       },
       {kCcInviteOk},
       false,
       false,
       [](Scene& t) { t.bob.reply(std::exchange(t.unanswered, {}), 200); }},
      {"after the peer's BYE",
       200,
       {},
       [](Scene& t) {
         const SipText ok = t.bob.reply(t.invite, 200, {.toTag = "unwanted"});
         t.bob.expect("ACK");
         t.bob.requestInDialog(t.invite, ok, "BYE");
         t.bob.expect(200);
       },
       {kCcInviteOk},
       false,
       false},
      {"fork beyond the bound before ten others",
       200,
       {},
       fillForks,
       {kCcInviteOk},
       false,
       true,
       [](Scene& t) {
         t.bob.reply(std::exchange(t.unanswered, {}), 200);
         for (int fork = 0; fork < 10; ++fork) {
           t.bob.reply(t.invite, 200, {.toTag = "other" + std::to_string(fork)});
           t.bob.expect("ACK");
           t.bob.reply(t.bob.expect("BYE"), 200);
         }
       }},
      {"after this side's BYE and the close of the session",
       200,
       {},
       closedAfter([](Scene& t) {
         ASSERT_EQ(t.session.Bye(nullptr), 0);
         t.bob.reply(t.bob.expect("BYE"), 200);
       }),
       {kCcInviteOk},
       false,
       false},
      {"after this side's unanswered BYE and the close of the session",
       200,
       {},
       closedAfter([](Scene& t) {
         ASSERT_EQ(t.session.Bye(nullptr), 0);
         t.unanswered = t.bob.expect("BYE");
       }),
       {kCcInviteOk},
       false,
       false},
      {"after the close of the session without a BYE", 200, {}, closedAfter([](Scene&) {}), {kCcInviteOk}},
  };
  return all;
}

class EachUnwantedAnswer : public UnwantedAnswer, public testing::WithParamInterface<Row> {};

TEST_P(EachUnwantedAnswer, IsAcknowledgedEndedAndReportedOnce) {
  const auto& [index, transport, hop] = GetParam();
  const Case& c = cases()[index];
  task.device().config.sip.tcpThreshold = transport.tcpThreshold;
  if (c.requiresTimer) timer = {.m_nSessionExpires = 1800, .m_bRequireHeader = 1};
  if (hop.host) {
    world.wire().addName(hop.host, kBobIp);
    world.wire().setResolveDelay(200ms);
    task.device().config.normal.outboundProxy = hop.host;
  }
  acknowledgeAnswers();
  call();
  ASSERT_EQ(invite.overTcp(), transport.tcpThreshold != 0);
  const std::string nearProxy = hop.host ? "<sip:" + std::string(hop.host) + ";lr>" : kNearProxy;
  Scene scene{bob, invite, *session, {}, "Record-Route: " + kFarProxy + ", " + nearProxy};
  c.before(scene);
  expectEnded(c.status, c.headers, transport.tcpThreshold != 0, nearProxy, c.endsWithBye, scene, c.between);
  world.runFor(5min);
  EXPECT_EQ(outcomes(), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(, EachUnwantedAnswer,
                         testing::Combine(testing::Range<std::size_t>(0, cases().size()),
                                          testing::ValuesIn(kTransports), testing::ValuesIn(kNextHops)),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name = cases()[std::get<0>(info.param)].name;
                           name += std::string(" over ") + std::get<1>(info.param).name + " to a next hop by " +
                                   std::get<2>(info.param).name;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace vesk::test
