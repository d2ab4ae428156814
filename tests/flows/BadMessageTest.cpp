// Messages that the stack refuses or drops by itself. The fixture checks that none of them leaves anything behind.

#include "host/dispatcher/MessageView.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/HeaderText.h"
#include "tests/support/ConnectionFlow.h"
#include "tests/support/Files.h"

namespace vesk::test {
namespace {

using host::Protocol;
using testing::ElementsAre;
using testing::IsEmpty;

// Sends the stack malformed, misplaced, stray or oversized SIP messages and checks the status that
// it answers with, or that it stays silent, and that the application hears nothing of what was
// refused. The request tests run over UDP and over TCP, mostly from tables whose rows share one
// running stack, so the recorded callbacks are emptied or compared as a whole to tie a failure to
// its cause. Bad responses are tried against a single pending INVITE, which must still take a
// correct answer at the end. The RFC 4475 messages come from files and are judged by what the
// dispatcher sends.
constexpr int kDropped = 0;

// One row of a case table. The text in why is not sent, it only names the row when a check fails.
struct BadRequest {
  const char* why;
  const char* method;
  Extras extras;
  // The status of the last answer, or kDropped where no answer may come at all.
  int status;
};

class BadRequests : public ConnectionFlow, public testing::WithParamInterface<Protocol> {
 protected:
  void SetUp() override {
    start();
    bob.use(GetParam());
  }

  // No ACK comes, so it is the timers that have to end a refused INVITE.
  void expectOutcome(int status) {
    // Over UDP a refused INVITE is repeated for 64 times T1, which is 32 s, so 40 s see the last
    // repeat and the end of the transaction.
    const auto answers = bob.drain(40s);
    // The last answer counts, so a 100 or repeats ahead of it do not matter. An empty list becomes
    // kDropped, so silence is compared like a status.
    EXPECT_EQ(answers.empty() ? kDropped : answers.back().status(), status);
    for (const SipText& answer : answers) EXPECT_EQ(answer.overTcp(), GetParam() == Protocol::kTcp);
  }

  std::string via(const std::string& rest) const {
    return (GetParam() == Protocol::kTcp ? "Via: SIP/2.0/TCP " : "Via: SIP/2.0/UDP ") + rest;
  }
};

// The empty first argument leaves the test names without a prefix. Index 0 is UDP, index 1 is TCP.
INSTANTIATE_TEST_SUITE_P(, BadRequests, testing::Values(Protocol::kUdp, Protocol::kTcp));

TEST_P(BadRequests, OutsideADialog) {
  // A To tag claims an existing dialog. None has this one, so even an INVITE, which could
  // otherwise start a call, gets 481.
  const std::string taggedTo = "To: <sip:alice@ims.example.com>;tag=gone";
  // An answer copies Via, To and Call-ID, so a request that lacks one of them is dropped, and a
  // missing Call-ID outweighs a malformed line. Without From or CSeq a 400 still goes out. An ACK
  // is never answered, whatever is wrong with it. The value of the long Via has 12 + 9 + 8 + 7 +
  // 167 = 203 characters; the next test finds the exact limit.
  const BadRequest kCases[] = {
      {"line without colon", "INVITE", {.headers = {"nonsense"}}, 400},
      {"no From", "MESSAGE", {.without = {"From"}}, 400},
      {"no From tag", "INVITE", {.headers = {"From: <sip:bob@ims.example.com>"}}, 400},
      {"no CSeq", "MESSAGE", {.without = {"CSeq"}}, 400},
      {"CSeq is no number", "MESSAGE", {.headers = {"CSeq: one MESSAGE"}}, 400},
      {"CSeq of another method", "MESSAGE", {.headers = {"CSeq: 1 INVITE"}}, 400},
      {"CSeq of another method", "INVITE", {.headers = {"CSeq: 1 REINVITE"}}, 400},
      {"no magic cookie", "OPTIONS", {.headers = {via("192.0.2.2;branch=1")}}, 400},
      {"branch names both transports", "BYE", {.headers = {via("192.0.2.2;branch=z9hG4bKUDPTCP")}}, 481},
      {"unknown method", "FROBNICATE", {}, 501},
      // RFC 3261, 7.1: a method name is case-sensitive.
      {"unknown method", "invite", {}, 501},
      {"Replaces outside INVITE", "SUBSCRIBE", {.headers = {"Replaces: a;to-tag=1;from-tag=2"}}, 400},
      {"two Replaces", "INVITE", {.headers = {"Replaces: a", "Replaces: b"}}, 400},
      {"no Contact", "SUBSCRIBE", {.without = {"Contact"}}, 400},
      {"unknown dialog", "INVITE", {.headers = {taggedTo}}, 481},
      {"unknown dialog", "BYE", {.headers = {taggedTo}}, 481},
      {"needs a dialog", "PRACK", {}, 481},
      {"needs a dialog", "UPDATE", {}, 481},
      {"needs a dialog", "INFO", {}, 481},
      {"needs a dialog", "REFER", {}, 481},
      {"needs a subscription", "NOTIFY", {}, 481},
      {"needs an INVITE", "CANCEL", {}, 481},
      {"stray", "ACK", {}, kDropped},
      {"malformed", "ACK", {.headers = {"nonsense"}}, kDropped},
      {"CSeq of an unknown method", "ACK", {.headers = {"CSeq: 1 FROBNICATE"}}, kDropped},
      {"method is no token", "MESS@GE", {}, kDropped},
      {"no Via", "MESSAGE", {.without = {"Via"}}, kDropped},
      {"no To", "MESSAGE", {.without = {"To"}}, kDropped},
      {"no Call-ID", "MESSAGE", {.without = {"Call-ID"}}, kDropped},
      {"no Call-ID and malformed", "INVITE", {.headers = {"nonsense"}, .without = {"Call-ID"}}, kDropped},
      {"long Call-ID", "MESSAGE", {.headers = {"Call-ID: " + std::string(155, 'c')}}, kDropped},
      {"long From", "MESSAGE", {.headers = {"From: <sip:" + std::string(200, 'b') + "@b>;tag=1"}}, 400},
      {"long To", "INVITE", {.headers = {"To: <sip:" + std::string(300, 'a') + "@b>"}}, 400},
      {"long Via", "OPTIONS", {.headers = {via("192.0.2.2;branch=z9hG4bK" + std::string(167, 'v'))}}, 400},
      {"long Contact", "MESSAGE", {.headers = {"Contact: <sip:" + std::string(1024, 'c') + "@b>"}}, 400},
      {"Via on TLS", "INVITE", {.headers = {"Via: SIP/2.0/TLS 192.0.2.2;branch=z9hG4bKUDP"}}, kDropped},
      {"maddr unknown",
       "INVITE",
       {.headers = {"Via: SIP/2.0/UDP 192.0.2.2;maddr=nowhere.example.com;branch=z9hG4bK1"}},
       kDropped},
      {"maddr unknown",
       "BYE",
       {.headers = {"Via: SIP/2.0/UDP 192.0.2.2;maddr=nowhere.example.com;branch=z9hG4bK1"}},
       kDropped},
  };
  for (const BadRequest& bad : kCases) {
    SCOPED_TRACE(testing::Message() << bad.method << ": " << bad.why);
    bob.request(bad.method, bad.extras);
    expectOutcome(bad.status);
    EXPECT_THAT(std::exchange(app.methods, {}), IsEmpty());
    // Checked after each row, so that something left behind is blamed on the row that left it and
    // not on a later one.
    expectIdle(task, dispatcher);
  }
}

// From behind a NAT, so that the dispatcher adds the address that the request came from.
TEST_P(BadRequests, AViaIsMeasuredAsThePeerWroteIt) {
  const std::string start = via("10.0.0.9:5060;branch=z9hG4bK");
  // The received parameter makes the stored Via longer than what was sent. That 201 still passes
  // shows that the addition does not count against the limit.
  for (const std::size_t longest : {201, 202}) {
    // Pads the value, without "Via: ", to the wanted length: the value in start has 45 - 5 = 40
    // characters, so 201 takes 161 letters and the whole line has 206.
    const std::string line = start + std::string(longest - (start.size() - std::string_view("Via: ").size()), 'v');
    SCOPED_TRACE(line.size());
    bob.request("OPTIONS", {.headers = {line}});
    if (longest == 202) {
      expectOutcome(400);
      continue;
    }
    // Has to stop the test on failure, since the next line answers the request that is expected
    // here.
    ASSERT_THAT(std::exchange(app.methods, {}), ElementsAre("OPTIONS"));
    respond(app.lastRequest(), 200);
    EXPECT_EQ(parameterValue(bob.expect(200).header("Via"), "received"), kBobIp);
  }
}

TEST_P(BadRequests, InsideADialog) {
  const SipText invite = bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  respond(call, 200);
  const SipText ok = bob.expectAfterTrying(200);
  const std::string referTo = "Refer-To: <sip:carol@example.com>";
  // Sent with a REFER that is refused, to show at the end that a refused request does not move the
  // remote target.
  const std::string elsewhere = "Contact: <sip:bob@192.0.2.9>";

  // CSeq numbers are compared as numbers, so leading zeros do not make an old one new. Either tag
  // is part of what identifies the dialog, so a wrong one gives 481. Two Referred-By values count
  // as two also when a comma joins them in one line.
  const BadRequest kCases[] = {
      {"old CSeq", "BYE", {.headers = {"CSeq: " + std::to_string(invite.cseq()) + " BYE"}}, 500},
      {"old CSeq with leading zeros", "BYE", {.headers = {"CSeq: 000" + std::to_string(invite.cseq()) + " BYE"}}, 500},
      {"other To tag", "BYE", {.headers = {"To: <sip:alice@ims.example.com>;tag=other"}}, 481},
      {"other From tag", "INVITE", {.headers = {"From: <sip:bob@ims.example.com>;tag=other"}}, 481},
      {"no subscription", "NOTIFY", {.headers = {"Event: refer", "Subscription-State: active"}}, 481},
      {"no reliable response", "PRACK", {.headers = {"RAck: 1 1 INVITE"}}, 481},
      {"no Refer-To", "REFER", {.headers = {elsewhere}}, 400},
      {"two Refer-To", "REFER", {.headers = {referTo, "Refer-To: <sip:dave@example.com>"}}, 400},
      {"two Referred-By", "REFER", {.headers = {referTo, "Referred-By: <sip:a@b>, <sip:c@d>"}}, 400},
      {"no Contact", "REFER", {.headers = {referTo}, .without = {"Contact"}}, 400},
      {"CSeq of no INVITE", "ACK", {}, kDropped},
  };
  for (const BadRequest& bad : kCases) {
    SCOPED_TRACE(testing::Message() << bad.method << ": " << bad.why);
    bob.requestInDialog(invite, ok, bad.method, bad.extras);
    expectOutcome(bad.status);
    // Only the INVITE is still held under this Call-ID; the refused request is not.
    EXPECT_EQ(notifier->rzSipGetServerCountByCallId(invite.callId().c_str()), 1);
  }
  // The list was not emptied between the rows, so a lone INVITE proves that none of them reached
  // the application.
  EXPECT_THAT(app.methods, ElementsAre("INVITE"));
  EXPECT_EQ(call->rzSipGetActiveDialog()->remoteTarget(), invite.header("Contact"));

  // The 200 shows that the refused BYEs left the dialog alive, and the 481 after it that this one
  // ended it.
  bob.requestInDialog(invite, ok, "BYE");
  bob.expect(200);
  bob.requestInDialog(invite, ok, "INFO");
  bob.expect(481);
}

// A header that repeats one of an earlier request of the call is not checked again, so a value that differs from it by
// the least must be. While logs are written every value is checked anew, so they are off here.
TEST_P(BadRequests, InsideADialogDifferingFromTheRequestsBefore) {
  host::setLogSink({});
  const SipText invite = bob.request("INVITE");
  respond(app.lastRequest(), 200);
  const SipText ok = bob.expectAfterTrying(200);
  bob.requestInDialog(invite, ok, "ACK");

  // Each value is one that the stack has accepted, or a plain valid one, with a stray ";" or "@@"
  // behind it. A 400 and not a 481 shows that the value was parsed again and found malformed.
  const BadRequest kCases[] = {
      {"From", "BYE", {.headers = {"From: " + ok.header("From") + ";"}}, 400},
      {"To", "BYE", {.headers = {"To: " + ok.header("To") + ";"}}, 400},
      {"To", "ACK", {.headers = {"To: " + ok.header("To") + ";"}}, kDropped},
      {"Call-ID", "BYE", {.headers = {"Call-ID: " + invite.callId() + "@@"}}, 400},
      {"CSeq", "BYE", {.headers = {"CSeq: 9 BYE;"}}, 400},
      {"Via", "BYE", {.headers = {via("192.0.2.2;branch=z9hG4bKrepeated;")}}, 400},
  };
  for (const BadRequest& bad : kCases) {
    SCOPED_TRACE(testing::Message() << bad.method << ": " << bad.why);
    bob.requestInDialog(invite, ok, bad.method, bad.extras);
    expectOutcome(bad.status);
  }
  // The call still ends normally, so none of the refused BYEs has ended it.
  bob.requestInDialog(invite, ok, "BYE");
  bob.expect(200);
}

TEST_P(BadRequests, OnlyUdpLimitsTheSize) {
  // The limit counts the NUL behind the text.
  for (const std::size_t size : {7998, 7999}) {
    std::string text = bob.composeRequest("MESSAGE", {.headers = {"Subject: "}});
    // Pads the value behind "Subject: ", which has 9 characters, until the whole text has exactly
    // the wanted size. The composed text must be shorter than that, or the unsigned difference
    // wraps around.
    text.insert(text.find("Subject: ") + 9, size - text.size(), 'x');
    bob.send(text);
    // With the NUL, 7998 makes 7999 and still fits, while 7999 makes 8000 and does not.
    const bool isRefused = size == 7999 && GetParam() == Protocol::kUdp;
    // Nobody answers the accepted MESSAGE, so silence is the expected outcome there and the
    // callback count below tells it from a dropped one.
    expectOutcome(isRefused ? 513 : kDropped);
    EXPECT_EQ(std::exchange(app.methods, {}).size(), isRefused ? 0u : 1u);
  }
  // So for an INVITE, whose connection is made with room for its headers.
  std::string text = bob.composeRequest("INVITE", {.headers = {"Subject: "}});
  text.insert(text.find("Subject: ") + 9, 7999 - text.size(), 'x');
  bob.send(text);
  // Over UDP the INVITE has been refused before the application could see it, so there is nothing
  // to answer.
  if (GetParam() == Protocol::kTcp) respond(app.lastRequest(), 486);
  expectOutcome(GetParam() == Protocol::kUdp ? 513 : 486);
}

// A refusal is an answer, which needs no registration.
TEST_P(BadRequests, AreRefusedWithoutRegistration) {
  task.device().config.normal.registrationStatus = 0;
  bob.request("BYE");
  expectOutcome(481);
}

using BadResponses = ConnectionFlow;

TEST_F(BadResponses, NeverReachTheListener) {
  start();
  sendRequest("INVITE");
  const SipText invite = bob.expect("INVITE");
  const std::string ownVia = "Via: " + invite.header("Via");
  // Each entry spoils one thing. The first two keep the right top Via, so only the second Via,
  // once in its compact form and once behind a comma, is at fault. The digit put before the CSeq
  // makes another number of it, as "5 INVITE" would become "15 INVITE".
  const Extras kCases[] = {
      {.headers = {ownVia, "v: SIP/2.0/UDP 192.0.2.9;branch=z9hG4bK2"}},
      {.headers = {ownVia + ", SIP/2.0/UDP 192.0.2.9;branch=z9hG4bK2"}},
      {.headers = {"Via: nonsense"}},
      {.headers = {"Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKother"}},
      {.headers = {"Call-ID: other"}},
      {.headers = {"CSeq: 1" + invite.header("CSeq")}},
      {.headers = {"Subject: " + std::string(8000, 'x')}},
      {.headers = {"nonsense"}},
      {.without = {"Via"}},
      {.without = {"Call-ID"}},
  };
  for (const Extras& extras : kCases) {
    for (const int status : {200, 486}) {
      const SipText sent = bob.reply(invite, status, extras);
      EXPECT_THAT(std::exchange(app.statuses, {}), IsEmpty()) << sent;
    }
  }
  // The stray 200 and 486 responses have not drawn an ACK either.
  bob.expectSilence();
  bob.reply(invite, 486);
  EXPECT_THAT(app.statuses, ElementsAre(486));
}

using TortureMessages = ConnectionFlow;

// RFC 4475. A request that reaches the application is answered with 200; all responses are strays.
TEST_F(TortureMessages, AreAnsweredRefusedOrDropped) {
  if (!conformancePath("rfc4475")) GTEST_SKIP() << "VESK_CONFORMANCE_DIR is not set";
  // Names that share a status stand in separate rows where the reason for it differs.
  const std::pair<int, std::string_view> kOutcomes[] = {
      {200,
       "badbranch baddate cparam01 cparam02 dblreq esc01 escnull escruri invut lwsdisp lwsstart mcl01 mpart01 multi01 "
       "novelsc regaut01 regbadct regescrt sdp01 semiuri transports unkscm zeromf"},
      {400, "badaspec badinv01 clerr ltgtruri mismatch01 ncl quotbal scalar02 unksm2"},
      // A method that nothing here knows (RFC 3261, 21.5.2).
      {501, "esc02 mismatch02"},
      // Valid, but with a branch from before RFC 3261.
      {400, "inv2543 wsinv"},
      // The headers that an answer needs are missing or cannot be reached.
      {kDropped, "baddn badvers insuf lwsruri trws"},
      // Valid, but beyond the length limits of its headers.
      {400, "longreq"},
      // Valid, but on TLS or with a NUL in a header.
      {kDropped, "bext01 intmeth"},
      {kDropped, "bcast bigcode noreason scalarlg unreason"},
  };
  start();
  // Released at once, so that the idle check behind each message does not find a request that the
  // application still holds.
  app.onRequest = [](SipServerConnection& request) {
    respond(&request, 200);
    request.closeAndRelease();
  };
  int answered = kDropped;
  // Taken from the dispatcher, which sees an answer wherever the message's own Via sends it.
  dispatcher.observers().onMessage = [&](host::Dispatcher::Direction direction, const auto&, std::string_view text) {
    if (direction == host::Dispatcher::Direction::kSent) answered = SipText{std::string(text), {}}.status();
  };

  for (const auto& [status, names] : kOutcomes) {
    for (const std::string_view name : splitList(names, ' ')) {
      const std::string text = readFile(*conformancePath("rfc4475/" + std::string(name) + ".dat"));
      ASSERT_NE(text, "") << name;
      // The messages name hosts of their own. Resolving them to the peer's address gives an answer
      // somewhere to go.
      if (const auto via = readVia(host::MessageView(text).header("Via"))) {
        world.wire().addName(std::string(via->host), kBobIp);
      }
      answered = kDropped;
      bob.send(text);
      bob.drain(40s);
      EXPECT_EQ(answered, status) << name;
      expectIdle(task, dispatcher);
    }
  }
  // The observer refers to a local variable, so it must go before this function returns, as the
  // dispatcher belongs to the fixture and outlives it.
  dispatcher.observers().onMessage = nullptr;
}

}  // namespace
}  // namespace vesk::test
