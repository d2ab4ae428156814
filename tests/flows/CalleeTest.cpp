// Requests that reach the application, and what the stack does for each method on the way.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "host/kel/Memory.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/SipHeader.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using host::Protocol;
// Plays a remote caller against the stack and checks what the peer receives and what the
// application is told. A test usually lets an INVITE ring, answers it from the application's side,
// and builds later requests from that INVITE and the response that carries the dialog's tag. The
// fixture shares the latest INVITE and a weak handle to the request object made for it, and each
// new call replaces both. Some tests run over both transports, since UDP repeats messages and
// waits where TCP does not. The last ones play a whole call while a callback destroys requests or
// the notifier at a chosen moment.
constexpr int kRequestPending = 491;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// The helpers build on each other: ring() has to come before answer(), prack() and dialogState(),
// which work on the request that it stores, and establish() runs the whole sequence up to the ACK.
class Callee : public ConnectionFlow {
 protected:
  void SetUp() override { start(); }

  // Bob calls, and alice's phone has said 100.
  void ring(const Extras& extras = {}) {
    // Overwrites the INVITE and the handle of an earlier call, so a test that goes on with two
    // calls copies invite first.
    invite = bob.request("INVITE", extras);
    bob.expect(100);
    call = app.lastRequest();
  }

  // Sends through the application's request object and returns what arrived at the peer, so that a
  // test can read its tag or compare later repeats with it.
  SipText answer(int status, std::string_view body = {}) {
    EXPECT_EQ(respond(call.get(), status, body), kSent);
    return bob.expect(status);
  }

  // Returns the 200 because each later request in the dialog needs the To tag in it.
  SipText establish() {
    ring();
    SipText ok = answer(200);
    bob.ack(invite, ok);
    return ok;
  }

  // The RAck value holds the RSeq of the provisional response, then the number and method of the
  // INVITE's CSeq, as in "1 7 INVITE". It is passed on as given, so that tests can send wrong
  // ones.
  SipText prack(const SipText& provisional, const std::string& rack) {
    return bob.requestInDialog(invite, provisional, "PRACK", {.headers = {"RAck: " + rack}});
  }

  // Needs a request that is still alive and has a dialog.
  RZ_SIP_DIALOG_STATES dialogState() const { return call->rzSipGetActiveDialog()->storedState(); }

  SipText invite;
  // Weak, so that a test can see when the stack has deleted the request, and does not keep it
  // alive by looking.
  Weak<SipServerConnection> call;
};

class CalleeOnEitherTransport : public Callee, public testing::WithParamInterface<Protocol> {
 protected:
  // Constructors run before SetUp(), so the transport is chosen before the stack starts.
  CalleeOnEitherTransport() { bob.use(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(, CalleeOnEitherTransport, testing::Values(Protocol::kUdp, Protocol::kTcp));

TEST_P(CalleeOnEitherTransport, AnswersACallAndItsBye) {
  invite = bob.request("INVITE", {.headers = {"Record-Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>",
                                              "Timestamp: 54", "Subject: lunch"},
                                  .body = "v=0\r\n"});
  const SipText trying = bob.expect(100);
  EXPECT_EQ(trying.overTcp(), GetParam() == Protocol::kTcp);
  EXPECT_EQ(trying.header("Timestamp"), "54");
  // Joined, so that one comparison shows that all three are absent. A 100 creates no dialog and so
  // needs neither a tag nor a route.
  EXPECT_EQ(trying.toTag() + trying.header("Record-Route") + trying.header("P-Access-Network-Info"), "");
  call = app.lastRequest();
  EXPECT_EQ(call->body(), "v=0\r\n");

  const SipText ringing = answer(180);
  EXPECT_EQ(ringing.body() + ringing.header("Content-Type") + ringing.header("Subject") + ringing.header("RSeq"), "");
  const SipText ok = answer(200, "v=1\r\n");
  // Both responses belong to one dialog, so the tag given with the 180 has to stay.
  EXPECT_EQ(ok.toTag(), ringing.toTag());
  EXPECT_THAT(ok.values("Record-Route"), ElementsAre("<sip:p1.example.com;lr>", "<sip:p2.example.com;lr>"));
  EXPECT_THAT(ok.header("Contact"), HasSubstr(kAliceIp));
  EXPECT_NE(ok.header("P-Access-Network-Info"), "");
  EXPECT_EQ(ok.body(), "v=1\r\n");
  // Each response has its own length, whatever the request's or the last response's was.
  EXPECT_EQ(trying.header("Content-Length") + ringing.header("Content-Length") + ok.header("Content-Length"), "005");

  // Sends the same ACK twice. The list of methods below has only one, so the repeat is absorbed.
  bob.repeat(bob.ack(invite, ok));
  // An ACK carries no status of its own; it reports that of the response which it acknowledges,
  // and leads to the INVITE that it belongs to.
  EXPECT_EQ(app.lastRequest()->rzSipGetStatusCode(), 200);
  EXPECT_EQ(app.lastRequest()->rzSipGetRequestMatchingConnection(), call.get());
  EXPECT_EQ(call->invite2xxMessageId(), 0u);

  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_DOVRA_MODE;
  bob.requestInDialog(invite, ok, "BYE");
  EXPECT_EQ(bob.expect(200).header("User-Agent"), "Vesk");
  EXPECT_EQ(dialogState(), RZ_SIP_DIALOG_TERMINATED_STATE);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK", "BYE"));
  bob.expectSilence(1min);
}

// The CANCEL is a transaction of its own with its own 200, while the INVITE is ended by a 487 that
// keeps the tag of the 180.
TEST_P(CalleeOnEitherTransport, CancelGets200AndTheInvite487) {
  ring();
  const SipText ringing = answer(180);
  bob.cancel(invite);
  const SipText cancelled = bob.expect(200);
  EXPECT_EQ(cancelled.cseqMethod(), "CANCEL");
  EXPECT_EQ(cancelled.header("P-Access-Network-Info"), "");
  const SipText terminated = bob.expect(487);
  EXPECT_EQ(terminated.toTag(), ringing.toTag());

  // The ACK, or its Timer I, is what ends a connection that has been closed meanwhile.
  call->closeAndRelease();
  bob.ack(invite, terminated);
  EXPECT_EQ(app.lastRequest()->rzSipGetStatusCode(), 487);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "CANCEL", "ACK"));
  bob.expectSilence(GetParam() == Protocol::kTcp ? 0s : 5s);
  EXPECT_FALSE(call);
}

TEST_P(CalleeOnEitherTransport, CancelAfterTheFinalResponseGets481) {
  // A success and a refusal both end what a CANCEL could stop, so each is tried. The application
  // is not told of the late CANCEL.
  for (const int status : {200, 486}) {
    ring();
    const SipText final = answer(status);
    bob.cancel(invite);
    EXPECT_EQ(bob.expect(481).cseqMethod(), "CANCEL");
    bob.ack(invite, final);
  }
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK", "INVITE", "ACK"));
}

TEST_P(CalleeOnEitherTransport, HearsThatARefusalWasNeverAcknowledged) {
  ring();
  const SipText refusal = answer(486);
  // Times since the first refusal, not the gaps between repeats.
  std::vector<host::Millis> repeats;
  // Timer H gives up after 64 times 500 ms, which is these 32 s.
  for (const SipText& again : bob.drain(32s)) {
    EXPECT_EQ(again.text, refusal.text);
    repeats.push_back(again.time - refusal.time);
  }
  // Timer G doubles up to T2 and stays there until Timer H (RFC 3261, 17.2.1).
  std::vector<host::Millis> expected = {500ms, 1500ms, 3500ms};
  // The gaps are 500 ms, 1 s, 2 s and 4 s, which adds up to 7.5 s; from there a repeat comes each
  // 4 s, the last at 31.5 s, so ten in all.
  for (host::Millis at = 7500ms; at < 32s; at += 4s) expected.push_back(at);
  // TCP delivers reliably, so nothing is repeated there, but the missing ACK is still noticed and
  // reported below.
  EXPECT_EQ(repeats, GetParam() == Protocol::kTcp ? std::vector<host::Millis>{} : expected);
  EXPECT_THAT(app.events, ElementsAre(VESK_SIP_FINAL_TIMER_FIRED_EVENT));
  EXPECT_EQ(call->getStatusCode(), kStatusNoFinalResponse);
}

// The phone closes a connection that a peer opened once it has been quiet for a while, but not one that a call needs
// for its BYE.
TEST_F(Callee, AQuietCallOverTcpKeepsItsConnectionUntilTheCallEnds) {
  bob.use(Protocol::kTcp);
  const SipText ok = establish();
  // Far longer than the quiet time after which a connection without a call is closed, as the 5
  // minutes at the end show.
  world.runFor(30min);
  ASSERT_EQ(dispatcher.inboundConnections(), 1u);

  bob.requestInDialog(invite, ok, "BYE");
  EXPECT_TRUE(bob.expect(200).overTcp());
  // The ended call must also be let go by the application before the connection counts as unused.
  app.releaseRequests();
  world.runFor(5min);
  EXPECT_EQ(dispatcher.inboundConnections(), 0u);
}

TEST_F(Callee, ByeBeforeTheAnswerAlsoEndsTheInvite) {
  ring();
  // The 180 is sent and received while the arguments are evaluated, so the dialog is early when
  // the BYE goes out.
  bob.requestInDialog(invite, answer(180), "BYE");
  EXPECT_EQ(bob.expect(200).cseqMethod(), "BYE");
  const SipText terminated = bob.expect(487);
  bob.repeat(invite);
  // With no time to wait, this can only be the direct answer to the repeated INVITE and not the
  // first timed repeat, which is due after 500 ms.
  EXPECT_EQ(bob.expect(487, 0ms).text, terminated.text);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "BYE"));
}

// What ends a held call frees room, so a full table keeps no call alive that its peer has cancelled or ended.
TEST_F(Callee, AFullNotifierStillTakesTheCancelAndByeOfItsCalls) {
  const SipText ok = establish();
  // Keeps the INVITE of the first call, since ring() replaces it and the BYE below needs it.
  const SipText answered = invite;
  ring();
  const SipText ringing = answer(180);
  // From here on a request that is new to the notifier is over the limit, while the two calls are
  // already held.
  notifier->limitHeldRequests(0);

  bob.request("OPTIONS");
  bob.expect(503);
  bob.cancel(invite);
  EXPECT_EQ(bob.expect(200).cseqMethod(), "CANCEL");
  bob.ack(invite, bob.expect(487));
  bob.requestInDialog(answered, ok, "BYE");
  EXPECT_EQ(bob.expect(200).cseqMethod(), "BYE");
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK", "INVITE", "CANCEL", "ACK", "BYE"));

  // A BYE that ends nothing is no exception.
  bob.requestInDialog(answered, ok, "BYE");
  // The dialog has ended, so this BYE would free nothing, and the limit decides before the missing
  // dialog could lead to a 481.
  EXPECT_EQ(bob.expect(503).cseqMethod(), "BYE");
}

TEST_F(Callee, ReliableResponseIsRepeatedUntilItsOwnPrack) {
  ring({.headers = {"Require: precondition, 100rel"}});
  const SipText progress = answer(183, "v=0\r\n");
  EXPECT_EQ(progress.header("RSeq"), "1");
  EXPECT_THAT(progress.values("Require"), ElementsAre("100rel"));

  const std::string number = std::to_string(invite.cseq());
  // Each value is wrong in one place: another RSeq, one that merely begins with the right digit, a
  // CSeq with a digit too many, another method, and a value that stops after its first part. None
  // may pass for the PRACK of the 183.
  for (const std::string& rack : {"2 " + number + " INVITE", "11 " + number + " INVITE", "1 1" + number + " INVITE",
                                  "1 " + number + " UPDATE", std::string("1")}) {
    prack(progress, rack);
    bob.expect(481);
  }
  // The refused PRACKs have not stopped the repeats.
  EXPECT_EQ(bob.expect(183).text, progress.text);

  // A tab and doubled spaces are valid separators, so this one matches.
  prack(progress, "1 \t" + number + "  INVITE");
  respond(app.lastRequest(), 200);
  bob.expect(200);
  bob.expectSilence(20s);
  // The next reliable response of the same INVITE counts on from 1.
  EXPECT_EQ(answer(180).header("RSeq"), "2");
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "PRACK"));
}

// A PRACK or UPDATE that the phone refuses while it rings leaves the early dialog to its INVITE (RFC 3261, 12.2.1.2),
// so the call that the phone answers then takes its ACK and what comes in it.
TEST_F(Callee, ARefusedRequestInTheEarlyDialogLeavesTheCallToTheAnswer) {
  // Lists the requests that come before the answer; the last of them is the one refused. In the
  // second round the PRACK is accepted first and the UPDATE takes the 491.
  for (const std::vector<std::string>& sent : {std::vector<std::string>{"PRACK"}, {"PRACK", "UPDATE"}}) {
    SCOPED_TRACE(sent.back());
    // The list at the end is compared as a whole, so it must not hold the methods of the round
    // before.
    app.methods.clear();
    ring({.headers = {"Require: 100rel"}});
    const SipText progress = answer(183, "v=0\r\n");
    prack(progress, "1 " + std::to_string(invite.cseq()) + " INVITE");
    if (sent.back() == "UPDATE") {
      respond(app.lastRequest(), 200);
      bob.expect(200);
      bob.requestInDialog(invite, progress, "UPDATE");
    }
    respond(app.lastRequest(), kRequestPending);
    bob.expect(kRequestPending);

    const SipText ok = answer(200);
    bob.ack(invite, ok);
    bob.requestInDialog(invite, ok, "INFO");
    respond(app.lastRequest(), 200);
    bob.expect(200);
    // The expected order is the INVITE, what was sent while it rang, and then the ACK and INFO
    // that prove the dialog is still usable.
    std::vector<std::string> heard = {"INVITE"};
    heard.insert(heard.end(), sent.begin(), sent.end());
    heard.insert(heard.end(), {"ACK", "INFO"});
    EXPECT_EQ(app.methods, heard);
  }
}

TEST_F(Callee, RepeatedRequestIsAnsweredAgainWithoutASecondCallback) {
  ring();
  bob.repeat(invite);
  bob.expect(100);
  const SipText ringing = answer(180, "v=0\r\n");
  bob.repeat(invite);
  EXPECT_EQ(bob.expect(180).text, ringing.text);

  // What the application is still putting together does not go out.
  call->initResponse(200);
  // The response begun above also holds back the 180 that was sent before, so the repeat gets
  // nothing at all.
  bob.repeat(invite);
  bob.expectSilence();

  const SipText message = bob.request("MESSAGE");
  // No response exists yet, and a repeat must neither raise a callback nor draw an answer.
  bob.repeat(message);
  bob.expectSilence();
  respond(app.lastRequest(), 202);
  const SipText accepted = bob.expect(202);
  // The transaction outlives the application's interest in the request and still answers the
  // repeat with the same text.
  app.lastRequest()->closeAndRelease();
  bob.repeat(message);
  EXPECT_EQ(bob.expect(202).text, accepted.text);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "MESSAGE"));

  // With another branch it is another request.
  bob.request("MESSAGE", {.headers = {"Call-ID: " + message.callId(), "CSeq: " + message.header("CSeq")}});
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "MESSAGE", "MESSAGE"));
}

TEST_F(Callee, InviteWhoseTransactionWasDeletedGetsItsLastResponseAgain) {
  ring();
  const SipText ringing = answer(180, "v=0\r\n");
  // Without its transaction the repeat has to be recognised by the request that the application
  // still holds. Otherwise it would be taken for a new call.
  call->rzSipTerminateAllTransactions();
  bob.repeat(invite);
  EXPECT_EQ(bob.expect(180).text, ringing.text);
  EXPECT_THAT(app.methods, ElementsAre("INVITE"));
}

TEST_F(Callee, AckCountsOnlyOnceAndOnlyAfterAFinalResponse) {
  ring();
  SipText early = answer(180);
  // The INVITE's own Via gives the ACK the same branch, so it does match the INVITE. It is ignored
  // because only a provisional response has been sent.
  bob.ack(invite, early, {.headers = {"Via: " + invite.header("Via")}});
  EXPECT_EQ(dialogState(), RZ_SIP_DIALOG_EARLY_STATE);
  EXPECT_THAT(app.methods, ElementsAre("INVITE"));

  const SipText busy = answer(486);
  // A timed repeat of the 486, which shows that the early ACK has not been counted for it.
  EXPECT_EQ(bob.expect(486).text, busy.text);
  const SipText ack = bob.ack(invite, busy);
  app.lastRequest()->closeAndRelease();
  // The request object of the first ACK is gone by now, and the repeat still must not raise a
  // second callback.
  bob.repeat(ack);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK"));
  bob.repeat(invite);
  bob.drain(5s);
  // The repeated ACK and INVITE have not started the timer anew: it reports once.
  EXPECT_THAT(app.events, ElementsAre(VESK_SIP_FINAL_TIMER_FIRED_EVENT));
}

TEST_F(Callee, RequestsInTheDialogMoveItsTargetAndAreMarked) {
  const SipText ok = establish();
  SipDialog* dialog = call->rzSipGetActiveDialog();

  // The new Contact takes effect when the request arrives, before the application has answered it.
  const SipText reInvite = bob.requestInDialog(invite, ok, "INVITE", {.headers = {"Contact: <sip:bob@192.0.2.7>"}});
  bob.expect(100);
  SipServerConnection* second = app.lastRequest();
  EXPECT_EQ(second->rzSipGetReInviteConn(), 1);
  EXPECT_STREQ(dialog->remoteTarget(), "<sip:bob@192.0.2.7>");
  respond(second, 488);
  bob.ack(reInvite, bob.expect(488));
  EXPECT_EQ(app.lastRequest()->rzSipGetRequestMatchingConnection(), second);
  // The refused re-INVITE ends only itself, not the call that it came in.
  EXPECT_TRUE(dialog->isConfirmed());

  bob.requestInDialog(invite, ok, "UPDATE", {.headers = {"Contact: <sip:bob@192.0.2.8>"}});
  EXPECT_STREQ(dialog->remoteTarget(), "<sip:bob@192.0.2.8>");

  // Only the REFER leads to the dialog by this name; the INVITE that created the dialog has none.
  EXPECT_EQ(call->getReferredDialogID(), nullptr);
  bob.requestInDialog(invite, ok, "REFER", {.headers = {"Refer-To: <sip:carol@example.com>"}});
  EXPECT_STREQ(app.lastRequest()->getReferredDialogID(), dialog->getDialogID());
  respond(app.lastRequest(), 202);
  EXPECT_THAT(bob.expect(202).header("Contact"), HasSubstr(kAliceIp));
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK", "INVITE", "ACK", "UPDATE", "REFER"));
}

// What the peer wrote comes back as it was written: every recorded hop, and every escape (RFC 3261, 19.1.4).
TEST_F(Callee, AnswersAndRequestsCarryThePeersTextAsItCame) {
  // The escapes stand for a semicolon and a comma. Written out, they would end the user part's
  // meaning as plain text and read as separators.
  const std::string from = "<sip:b%3Bx%2C1@ims.example.com>;tag=bob-1";
  // The first and the third hop are equal, so a list that drops duplicates would lose one. The
  // second and third also share a header line, so lines and commas must both be split.
  const std::vector<std::string> hops = {"<sip:st%3Dab%2C1@p;lr>", "<sip:far;lr>", "<sip:st%3Dab%2C1@p;lr>"};
  ring({.headers = {"From: " + from, "Record-Route: " + hops[0], "Record-Route: " + hops[1] + "," + hops[2]}});
  const SipText ok = answer(200);
  EXPECT_THAT(ok.values("Record-Route"), ElementsAreArray(hops));
  EXPECT_EQ(ok.header("From"), from);
  bob.ack(invite, ok);

  const std::string target = "<sip:carol@example.com?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2>";
  bob.requestInDialog(invite, ok, "REFER", {.headers = {"Refer-To: " + target, "Referred-By: " + from}});
  for (const auto& [name, value] : {std::pair{"Refer-To", target}, std::pair{"Referred-By", from}}) {
    EXPECT_STREQ(app.lastRequest()->getHeader(name), value.c_str());
    // The stored text must also parse again as it stands, with its escapes in place.
    EXPECT_EQ(SipHeader(name, value.c_str()).lastError(), kErrNone) << name;
  }

  const OpenConnection<SipClientConnection> request(call->rzSipGetActiveDialog()->getNewClientConnection("BYE"));
  ASSERT_EQ(request->send(), kSent);
  const SipText bye = bob.expect("BYE");
  // The side that was called uses the recorded hops in the order in which they came.
  EXPECT_THAT(bye.values("Route"), ElementsAreArray(hops));
  EXPECT_EQ(bye.header("To"), from);
}

// A response copies the peer's From and To as they came, escapes and all (RFC 3261, 8.2.6.2), while what this side
// writes into it is escaped before it goes.
TEST_F(Callee, ResponsesCopyThePeersPartiesByteForByteAndEscapeTheirOwnValues) {
  const struct {
    std::string from;
    std::string to;
  } cases[] = {
      {"<sip:bob:pw@ims.example.com>;tag=b-1", "<sip:alice:x@ims.example.com>"},
      {R"("Bob, B" <sip:b%3Bx@ims.example.com>;tag=b-2)", "sip:alice:%41@ims.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ring({.headers = {"From: " + c.from, "To: " + c.to}});
    call->initResponse(180);
    // The space is not allowed in a SIP address, so it has to leave as %20, while the odd but
    // original From and To beside it go out untouched.
    ASSERT_EQ(call->rzSipSetHeader("Contact", "<sip:alice b@192.0.2.1>"), 0);
    ASSERT_EQ(call->send(), kSent);
    const SipText ringing = bob.expect(180);
    EXPECT_EQ(ringing.header("Contact"), "<sip:alice%20b@192.0.2.1>");
    const SipText ok = answer(200);
    bob.ack(invite, ok);
    for (const SipText& response : {ringing, ok}) {
      EXPECT_EQ(response.header("From"), c.from);
      // The tag is the one thing added to the peer's To, and the 180 and the 200 get the same one.
      EXPECT_EQ(response.header("To"), c.to + ";tag=" + ok.toTag());
    }

    const SipText bye = bob.requestInDialog(invite, ok, "BYE");
    const SipText byeOk = bob.expect(200);
    EXPECT_EQ(byeOk.header("From"), bye.header("From"));
    // The BYE brings both tags already, so nothing is added to its To.
    EXPECT_EQ(byeOk.header("To"), bye.header("To"));
  }
}

// A copied header goes out unescaped only while it holds the peer's text: once the application changes it, what it
// wrote is escaped like any value of this side.
TEST_F(Callee, CopiedHeadersThatTheApplicationChangesAreEscaped) {
  // Covers replacing a value, rewriting one in place, and adding one before or behind the copied
  // ones. For the added values the expected text also fixes the order: the new hop comes first in
  // one case and last in the other.
  const struct {
    const char* name;
    std::function<void(SipServerConnection&)> change;
    std::string_view sent;
  } cases[] = {
      {"From", [](SipServerConnection& c) { c.rzSipSetHeader("From", "<sip:bob b@ims.example.com>;tag=b-1"); },
       "<sip:bob%20b@ims.example.com>;tag=b-1"},
      {"From",
       [](SipServerConnection& c) {
         c.rzSipRemoveandAddHeaderValues("From", "<sip:bob c@ims.example.com>;tag=b-1", 0);
       },
       "<sip:bob%20c@ims.example.com>;tag=b-1"},
      {"Record-Route", [](SipServerConnection& c) { c.rzSipAddHeader("Record-Route", "<sip:p b@p0.example.com;lr>"); },
       "<sip:p%20b@p0.example.com;lr>,<sip:p1.example.com;lr>"},
      {"Record-Route",
       [](SipServerConnection& c) {
         const auto slot = static_cast<signed char>(c.rzSipIsHeaderSet("Record-Route"));
         c.rzSipAddHdrValueinListTail("<sip:p c@p9.example.com;lr>", slot, 0);
       },
       "<sip:p1.example.com;lr>,<sip:p%20c@p9.example.com;lr>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ring({.headers = {"From: <sip:bob@ims.example.com>;tag=b-1", "Record-Route: <sip:p1.example.com;lr>"}});
    // Must come before the change, as it is what copies the peer's headers into the response.
    call->initResponse(180);
    c.change(*call);
    ASSERT_EQ(call->send(), kSent);
    EXPECT_EQ(bob.expect(180).header(c.name), c.sent);
    // Ends this call, as the next case starts its own.
    answer(486);
  }
}

TEST_F(Callee, UpdateCarriesNothingOfThePeersRequests) {
  // Sent with the INVITE and again with the ACK, the two requests from which the stack could take
  // a value by mistake.
  const Extras peers{.headers = {"P-Asserted-Identity: <sip:bob@ims.example.com>", "User-Agent: far/1",
                                 "Supported: timer", R"(Proxy-Authorization: Digest username="bob")",
                                 "Accept-Contact: *;audio"}};
  ring(peers);
  const SipText ok = answer(200);
  bob.ack(invite, ok, peers);

  const OpenConnection<SipClientConnection> request(call->rzSipGetActiveDialog()->getNewClientConnection("UPDATE"));
  ASSERT_EQ(request->send(), kSent);
  const SipText update = bob.expect("UPDATE");
  // The roles are swapped, since the called side sends this one: what was its To, with the tag, is
  // now its From.
  EXPECT_EQ(update.header("From"), ok.header("To"));
  EXPECT_EQ(update.header("To"), invite.header("From"));
  EXPECT_NE(update.header("Contact"), "");
  for (const char* name : {"P-Asserted-Identity", "User-Agent", "Supported", "Proxy-Authorization", "Accept-Contact"}) {
    EXPECT_EQ(update.header(name), "") << name;
  }
  bob.reply(update, 200);
}

// The ACK is matched to the dialog's keep-alive connection, and at once takes its place.
TEST_F(Callee, AckFindsADialogWhoseInviteIsClosed) {
  ring();
  const SipText ok = answer(200);
  // Holds the dialog while the request that created it goes away, so that the ACK still has
  // something to match.
  const DialogRef dialog(call->rzSipGetActiveDialog());
  call->closeAndRelease();
  ASSERT_FALSE(call);

  bob.ack(invite, ok);
  EXPECT_EQ(app.lastRequest()->rzSipGetActiveDialog(), dialog.get());
  // Exactly one request is left under the Call-ID, so the ACK has not been added beside the
  // keep-alive connection.
  EXPECT_EQ(notifier->rzSipGetServerCountByCallId(invite.callId().c_str()), 1);
}

// Requests that the application has closed but keeps leave their notifier's list for the stack's. One may be listed
// again; each leaves whichever list holds it when it is deleted, also after its notifier.
TEST_F(Callee, ClosedRequestsThatTheApplicationKeepsLeaveTheListsThatHoldThem) {
  // Holds four requests in the end: the INVITE and ACK of the first call, then those of the
  // second.
  std::vector<Weak<SipServerConnection>> closed;
  for (int calls = 0; calls < 2; ++calls) {
    establish();
    closed.emplace_back(call.get());
    closed.emplace_back(app.lastRequest());
  }
  for (const auto& request : closed) {
    ASSERT_TRUE(request);
    request->setConnectionEventListener(nullptr);
    request->close();
    EXPECT_FALSE(request->isCloseDeferred());
    EXPECT_FALSE(notifier->rzSipIsServerConnPresent(request.get()));
  }

  // One from the middle of the stack's list comes back, and goes again.
  SipServerConnection* const firstAck = closed[1].get();
  ASSERT_TRUE(notifier->rzSipAddServerConn(firstAck));
  EXPECT_TRUE(notifier->rzSipIsServerConnPresent(firstAck));
  firstAck->close();
  EXPECT_FALSE(notifier->rzSipIsServerConnPresent(firstAck));

  // Both go before the requests do, so the deletions below cannot lean on a notifier that still
  // exists.
  connector.reset();
  notifier.reset();
  // Backwards, so the order of deletion differs from that in which the requests were closed.
  for (auto request = closed.rbegin(); request != closed.rend(); ++request) {
    ASSERT_TRUE(*request);
    delete request->get();
  }
  EXPECT_TRUE(std::none_of(closed.begin(), closed.end(), [](const auto& request) { return bool(request); }));
}

// However a request goes, it says once that it leaves the stack's closed requests, as it goes: released as it closes,
// kept by the application after its close, deleted unclosed, or released while its transaction absorbs repeats.
TEST_F(Callee, EveryRequestSaysOnceThatItLeavesTheClosedOnes) {
  // Counts the log lines that end with this address. The pointer is printed and never followed, so
  // it may belong to a request that has been deleted.
  const auto leavings = [this](const void* request) {
    // Two hex digits for each byte and the closing NUL, so 17 characters where a pointer has 8
    // bytes.
    char address[2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(request)));
    const std::string line = std::string("VeskSipActiveObj::rzSipRemoveServerConn = ") + address;
    return std::count_if(log.entries().begin(), log.entries().end(), [&line](const host::LogEntry& entry) {
      return entry.kind == host::LogEntry::Kind::kLine && entry.text.ends_with(line);
    });
  };
  const auto answeredMessage = [this] {
    bob.request("MESSAGE");
    SipServerConnection* const message = app.lastRequest();
    EXPECT_EQ(respond(message, 200), kSent);
    bob.expect(200);
    return message;
  };
  const SipText ok = establish();

  SipServerConnection* const ack = app.lastRequest();
  ack->closeAndRelease();
  EXPECT_EQ(leavings(ack), 1);

  SipServerConnection* const kept = call.get();
  kept->close();
  EXPECT_FALSE(notifier->rzSipIsServerConnPresent(kept));
  // Closed but not released, the request still belongs to the application, so the line comes only
  // with its deletion.
  EXPECT_EQ(leavings(kept), 0);
  delete kept;
  EXPECT_EQ(leavings(kept), 1);

  SipServerConnection* const unclosed = answeredMessage();
  delete unclosed;
  EXPECT_EQ(leavings(unclosed), 1);

  SipServerConnection* const lingering = answeredMessage();
  lingering->closeAndRelease();
  // The transaction still needs the request to answer repeats, for 32 s over UDP, so the line may
  // only come within the minute that follows.
  EXPECT_EQ(leavings(lingering), 0);
  world.runFor(1min);
  EXPECT_EQ(leavings(lingering), 1);
}

TEST_F(Callee, RequestThatWaitsForDnsIsMatchedByItsOwnNotifier) {
  const SipText ok = establish();
  const rzSipConnectorInitParams params{.uri = "sip:5060"};
  const std::unique_ptr<SipConnection> other(connector->open(&params, "INFO"));
  world.wire().addName("proxy.example.com", kBobIp);
  // Holds the BYE back for a second, because the host in its maddr has to be resolved first.
  world.wire().setResolveDelay(1s);

  bob.requestInDialog(invite, ok, "BYE",
                      {.headers = {"Via: SIP/2.0/UDP 192.0.2.2;maddr=proxy.example.com;branch=z9hG4bK1"}});
  bob.request("INFO");
  // The INFO came later but is answered first, which shows that the BYE was still waiting and was
  // not lost or mixed up with it.
  bob.expect(481);
  EXPECT_EQ(bob.expect(200).cseqMethod(), "BYE");
}

TEST_F(Callee, ByeForAnOutgoingCallNeedsAConfirmedDialog) {
  // A 180 leaves the dialog early and the BYE gets 481; a 200 confirms it and the BYE gets 200.
  // The dialog is over after either.
  for (const auto& [answered, expected] : {std::pair(180, 481), std::pair(200, 200)}) {
    sendRequest("INVITE");
    const SipText sent = bob.expect("INVITE");
    bob.requestInDialog(sent, bob.reply(sent, answered), "BYE");
    bob.expect(expected);
    EXPECT_TRUE(app.lastRequest()->rzSipGetActiveDialog()->isTerminated());
  }
}

TEST_F(Callee, NotifyMayOvertakeTheAnswerAndEndsAPresenceDialog) {
  SipClientConnection* subscription = newRequest("SUBSCRIBE");
  subscription->setHeader("Event", "presence");
  subscription->send();
  const SipText subscribe = bob.expect("SUBSCRIBE");
  SipText unsent = subscribe;
  // Starts 2 characters behind the line break before "To:", so the next one found is the end of
  // that header. The tag goes in there, as if the peer had answered, though no answer was sent.
  unsent.text.insert(unsent.text.find("\r\n", unsent.text.find("\r\nTo:") + 2), ";tag=bob-tag");
  const auto notify = [&](std::vector<std::string> headers) {
    bob.requestInDialog(subscribe, unsent, "NOTIFY", {.headers = std::move(headers)});
  };

  // An event package must match as a whole, so "presence.winfo" is not "presence". A
  // Subscription-State that is missing or empty counts as no match, and only a malformed one as a
  // bad request.
  const std::pair<std::vector<std::string>, int> kRefused[] = {
      {{"Subscription-State: active"}, 481},
      {{"Event: presence.winfo", "Subscription-State: active"}, 481},
      {{"Event: presence"}, 481},
      {{"Event: presence", "Subscription-State:"}, 481},
      {{"Event: presence", "Subscription-State: active;;"}, 400},
      {{"Event: presence", "Subscription-State: active", "To: <sip:alice@ims.example.com>;tag=other"}, 481},
  };
  for (const auto& [headers, status] : kRefused) {
    notify(headers);
    bob.expect(status);
  }
  EXPECT_THAT(app.methods, IsEmpty());
  EXPECT_EQ(subscription->rzSipGetActiveDialog(), nullptr);

  // The first NOTIFY that fits creates the dialog, and the route set comes from it, as no answer
  // has arrived. The id parameter does not keep it from matching.
  notify({"Event: presence;id=1", "Subscription-State: active", "Record-Route: <sip:p1.example.com;lr>"});
  SipDialog* dialog = subscription->rzSipGetActiveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->routeSet(), "<sip:p1.example.com;lr>");
  notify({"Event: presence", "Subscription-State: terminated;reason=timeout"});
  EXPECT_TRUE(dialog->isTerminated());
  EXPECT_THAT(app.methods, ElementsAre("NOTIFY", "NOTIFY"));
}

TEST_F(Callee, SipFragBodyIsParsed) {
  // The status line is enough, with or without the empty line that would end the headers. A body
  // without a status line gives no fragment, which the check turns into 0.
  for (const auto& [body, status] : {std::pair("SIP/2.0 180 Ringing\r\n", 180),
                                     std::pair("SIP/2.0 200 OK\r\n\r\n", 200), std::pair("nonsense", 0)}) {
    bob.request("MESSAGE", {.headers = {"Content-Type: message/sipfrag;version=2.0"}, .body = body});
    const SipClientConnection* fragment = app.lastRequest()->GetSipFragClientConn();
    EXPECT_EQ(fragment ? fragment->rzSipGetStatusCode() : 0, status) << body;
  }
}

TEST_F(Callee, EveryCodeGetsAPhraseAndABadOneChangesNothing) {
  // A code without a phrase of its own gets that of its class, as 489 gets "Client Error" for 4xx.
  for (const auto& [status, line] :
       {std::pair(420, "SIP/2.0 420 Bad Extension"), std::pair(489, "SIP/2.0 489 Client Error"),
        std::pair(199, "SIP/2.0 199 Provisional"), std::pair(699, "SIP/2.0 699 Global Failure")}) {
    bob.request("OPTIONS");
    // A phrase set before the response is begun must not end up in it.
    app.lastRequest()->setReasonPhrase("Stale");
    respond(app.lastRequest(), status);
    EXPECT_EQ(bob.next().startLine(), line);
  }

  bob.request("OPTIONS");
  SipServerConnection* request = app.lastRequest();
  // The nearest values on either side of the valid range, 100 to 699.
  for (const int status : {99, 700}) {
    request->initResponse(status);
    EXPECT_EQ(request->GetLastErrorCode(), kErrInvalidArgument);
    EXPECT_FALSE(request->isResponsePending());
    EXPECT_EQ(request->send(), kSendFailed);
  }
  request->initResponse(200);
  EXPECT_EQ(request->setReasonPhrase("Fine"), 0);
  // A line break would end the status line and begin a header, so the phrase is rejected and
  // "Fine" stays.
  EXPECT_EQ(request->setReasonPhrase("Fine\r\nX: y"), 1);
  request->send();
  EXPECT_EQ(bob.next().startLine(), "SIP/2.0 200 Fine");
}

TEST_F(Callee, CancelThatTheApplicationChecksMustFitItsInvite) {
  ring();
  const SipText ringing = answer(180);
  // With an "x" behind the From its tag differs, so the request no longer belongs to the INVITE
  // although Call-ID and CSeq number agree. Then the 481 comes from the check itself; otherwise
  // the application answers with 200.
  for (const bool fits : {true, false}) {
    // An OPTIONS stands in, since the stack would answer a CANCEL by itself.
    bob.request("OPTIONS",
                {.headers = {"Call-ID: " + invite.callId(), "CSeq: " + std::to_string(invite.cseq()) + " OPTIONS",
                             "From: " + invite.header("From") + (fits ? "" : "x")}});
    const Weak request(app.lastRequest());
    request->rzSetDialog(call->rzSipGetActiveDialog());
    request->rzSipProcessCancelRequest(0, call.get());
    if (fits) respond(request.get(), 200);
    EXPECT_EQ(bob.expect(fits ? 200 : 481).toTag(), ringing.toTag());
  }
}

// A request in a dialog has the parties of the connection that it comes to checked: those that passed their own check
// stand, and one that the application has written since is checked anew.
TEST_F(Callee, AByeHasThePartiesOfItsInviteCheckedAnewOnceWritten) {
  for (const char* written : {"", "From", "To"}) {
    SCOPED_TRACE(written);
    const SipText ok = establish();
    // The closing ">" is missing, so a new check must fail. The BYE itself is in order, and its
    // 400 comes from what was written into the INVITE.
    if (*written) ASSERT_TRUE(call->replaceHeader(written, std::string_view("<sip:c@d;tag=2")));
    bob.requestInDialog(invite, ok, "BYE");
    EXPECT_EQ(bob.expect(*written ? 400 : 200).cseqMethod(), "BYE");
    // The refused BYE has not ended this call, so it is released here before the next one.
    if (*written) call->closeAndRelease();
  }
}

TEST_F(Callee, ShortOfTimersTurnsRequestsAwayButTakesAcks) {
  ring();
  const SipText busy = answer(486);
  // Four timers left are too few for a new request, but the ACK that ends the INVITE still gets
  // through.
  task.device().timerCapacity = task.runningTimers() + 4;
  bob.request("MESSAGE");
  EXPECT_EQ(bob.expect(500).header("Retry-After"), "64");
  bob.ack(invite, busy);
  EXPECT_THAT(app.methods, ElementsAre("INVITE", "ACK"));

  task.device().timerCapacity = task.runningTimers();
  const SipText untimed = bob.request("INVITE");
  bob.expect(500);
  // An INVITE that is turned away must not stay on the notifier's list.
  EXPECT_EQ(notifier->rzSipGetServerCountByCallId(untimed.callId().c_str()), 0);
}

TEST_F(Callee, NoFailedAllocationLeavesAnythingBehind) {
  app.onRequest = [](SipServerConnection& request) {
    if (request.hasMethod("INVITE")) respond(&request, 180);
  };
  // Each round lets one more allocation succeed, so the failure moves step by step through the
  // handling of the same messages.
  for (std::size_t successes = 0; successes < 60; ++successes) {
    SCOPED_TRACE(successes);
    host::failAllocationAfter(successes);
    invite = bob.request("INVITE", {.headers = {"Supported: 100rel, timer"}});
    bob.cancel(invite);
    // Which responses arrive depends on where the failure struck, so only a 487 that really came
    // is acknowledged.
    for (const SipText& response : bob.drain()) {
      if (response.status() == 487) bob.ack(invite, response);
    }
    bob.request("BYE");
    // Comes before the cleanup, so that only the handling of the messages runs short of memory.
    host::stopFailingAllocations();
    app.releaseRequests();
    bob.drain(5min);
    expectIdle(task, dispatcher);
  }
}

TEST_F(Callee, WithoutAListenerRequestsWaitToBeFetched) {
  notifier->setListener(nullptr);
  // With nothing waiting, the call returns at once with null.
  EXPECT_EQ(notifier->acceptAndOpen(), nullptr);
  const SipText first = bob.request("MESSAGE");
  const SipText second = bob.request("MESSAGE");
  // The request that came last is handed out first.
  for (const SipText& sent : {second, first}) {
    SipServerConnection* request = notifier->acceptAndOpen();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->callId(), sent.callId());
    request->retire();
  }
}

// Each way for a listener to end things, in the callback of each request of a call.
struct Ending {
  const char* name;
  // Takes the owning pointer by reference, so that an ending can destroy the notifier in the
  // middle of its own callback.
  std::function<void(SipServerConnection& request, RecordingApp& app, std::unique_ptr<SipConnectionNotifier>&)> run;
};

const Ending kEndings[] = {
    {"release", [](auto& request, auto&, auto&) { request.closeAndRelease(); }},
    {"delete", [](auto& request, auto&, auto&) { delete &request; }},
    {"release all", [](auto&, auto& app, auto&) { app.releaseRequests(); }},
    {"delete all",
     [](auto&, auto& app, auto&) {
       // Deleting a null pointer does nothing, so entries whose request has gone already do no
       // harm.
       for (const auto& request : app.requests) delete request.get();
     }},
    {"close notifier", [](auto&, auto&, auto& notifier) { notifier->close(); }},
    {"delete notifier", [](auto&, auto&, auto& notifier) { notifier.reset(); }},
};

class CalleeEnding : public Callee, public testing::WithParamInterface<std::tuple<Protocol, Ending, const char*>> {
 protected:
  // Goes on whatever has become of the call, as a peer would.
  void playCall(bool isCancelled) {
    invite = bob.request("INVITE", {.headers = {"Supported: 100rel"}});
    // The INVITE's own callback may have removed everything, and then the handle stays empty.
    if (!app.requests.empty()) call = app.requests.back();
    // Answers only while the request exists and is not waiting to be deleted, then collects what
    // arrived. If nothing did, the INVITE stands in, so the rest of the call can still be
    // composed.
    const auto tell = [&](int status) {
      if (call && !call->isCloseDeferred()) respond(call.get(), status);
      const auto received = bob.drain();
      return received.empty() ? invite : received.back();
    };
    const SipText progress = tell(183);
    prack(progress, "1 " + std::to_string(invite.cseq()) + " INVITE");
    bob.requestInDialog(invite, progress, "UPDATE");
    if (isCancelled) {
      bob.cancel(invite);
      // The ACK of a refusal has the branch of its INVITE, which is why it takes over the Via.
      bob.ack(invite, progress, {.headers = {"Via: " + invite.header("Via")}});
    } else {
      tell(200);
      bob.ack(invite, progress);
      bob.requestInDialog(invite, progress, "REFER", {.headers = {"Refer-To: <sip:carol@example.com>"}});
      bob.requestInDialog(invite, progress, "BYE");
    }
    // Long enough for the 32 s timers to run out, so that what the ending left behind is still
    // used by them if it can be.
    bob.drain(2min);
  }
};

TEST_P(CalleeEnding, IsSafeInTheCallback) {
  const auto& [protocol, ending, moment] = GetParam();
  SCOPED_TRACE(testing::Message() << ending.name << " at " << moment);
  bob.use(protocol);
  bool hasRun = false;
  // The flag is set before the ending runs, so a callback that the ending itself causes does not
  // run it again, nor does a later request of the same method.
  const auto end = [&, &run = ending.run](SipConnection& request) {
    if (!std::exchange(hasRun, true)) run(static_cast<SipServerConnection&>(request), app, notifier);
  };
  app.onRequest = [&, at = moment](SipServerConnection& request) {
    if (request.hasMethod(at)) end(request);
  };
  app.onEvent = [&, at = moment](SipConnection& request, auto) {
    // The name "timer" is no method, so it never matches in the request callback above; it picks
    // the first event instead.
    if (at == std::string_view("timer")) end(request);
  };

  playCall(moment == std::string_view("CANCEL"));
  // Over TCP no timer follows an answer.
  EXPECT_TRUE(hasRun || (protocol == Protocol::kTcp && moment == std::string_view("timer")));
}

// 2 transports, 6 endings and 8 moments make 192 / 2 = 96 tests, each with a fixture of its own.
// Only the CANCEL moment plays the cancelled call.
INSTANTIATE_TEST_SUITE_P(, CalleeEnding,
                         testing::Combine(testing::Values(Protocol::kUdp, Protocol::kTcp), testing::ValuesIn(kEndings),
                                          testing::Values("INVITE", "PRACK", "UPDATE", "CANCEL", "ACK", "REFER", "BYE",
                                                          "timer")));

}  // namespace
}  // namespace vesk::test
