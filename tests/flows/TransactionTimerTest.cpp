// Retransmissions, timeouts, and how a connection ends with its last transaction.

#include <sanitizer/allocator_interface.h>

#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/dialog/SipDialog.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::SizeIs;

// Time here is simulated: nothing happens until a test advances the clock, through world.runFor or
// a bob call that waits. The expected delays are therefore exact to the millisecond. Many tests
// stop 1 ms before a deadline, check that nothing has happened, then run the last millisecond.
class TransactionTimers : public ConnectionFlow {
 protected:
  // When each copy of a message reaches bob from now on, in milliseconds after the first.
  std::vector<long> repeatsOf(const SipText& first, host::Millis duration) {
    // The window starts at the present time, but the results count from first.time, so the two
    // agree only if the caller has not advanced the clock since first arrived. Any other message
    // that reaches bob in the window fails the text comparison.
    std::vector<long> times;
    for (const SipText& copy : bob.drain(duration)) {
      EXPECT_EQ(copy.text, first.text);
      times.push_back((copy.time - first.time).count());
    }
    return times;
  }

  // As a busy endpoint does: the application is done with each request once it has answered it.
  void answerEachAndRelease() {
    // The transaction outlives this release and goes on answering repeats by itself. The request
    // must not be touched after closeAndRelease().
    app.onRequest = [](SipServerConnection& request) {
      respond(&request, 200);
      request.closeAndRelease();
    };
  }

  // RAck joins the RSeq of the response with the whole CSeq of the INVITE: RSeq 2 and CSeq "1
  // INVITE" give "RAck: 2 1 INVITE". Afterwards app.lastRequest() is the PRACK, so a test that
  // still needs the INVITE must have kept its pointer beforehand.
  SipText prack(const SipText& invite, const SipText& response) {
    const std::string rack = "RAck: " + response.header("RSeq") + " " + invite.header("CSeq");
    SipText sent = bob.requestInDialog(invite, response, "PRACK", {.headers = {rack}});
    respond(app.lastRequest(), 200);
    EXPECT_EQ(bob.expect(200).cseqMethod(), "PRACK");
    return sent;
  }
};

// The parameter is the number of connections opened and ended before the one under test.
class UnansweredMessage : public TransactionTimers, public testing::WithParamInterface<int> {};

TEST_P(UnansweredMessage, IsRepeatedUpToT2AndEndsWith777) {
  start();
  // A request that stays, so that its timers are there to be confused with those of any later connection.
  SipClientConnection* bystander = sendRequest("INVITE");
  // An INVITE refused with 486 lingers for 130 s, so the bystander still has its transaction when
  // the MESSAGE times out after 32 s.
  bob.reply(bob.expect("INVITE"), 486);
  for (int i = 0; i < GetParam(); ++i) {
    SipClientConnection* other = sendRequest("OPTIONS");
    // Both ways of ending a connection early take turns: with 255 connections, 128 are retired and
    // 127 are terminated and closed.
    if (i % 2 == 0) {
      other->retire();
    } else {
      other->rzSipTerminateAllTransactions();
      connector->close(other);
    }
  }
  bob.drain();
  // The record indexes below count from the MESSAGE, so everything its predecessors caused has to
  // be drained and cleared first.
  records.clear();
  app.statuses.clear();

  const host::Millis sentAt = world.now();
  sendRequest("MESSAGE");
  const SipText message = bob.expect("MESSAGE");
  // The gaps double from T1, 500 ms, and stop growing at T2, 4 s: 500, 1000, 2000, 4000, 4000 and
  // so on. The window ends 1 ms before the timeout at 64 x T1 = 32 s.
  EXPECT_THAT(repeatsOf(message, 31999ms),
              ElementsAre(500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500));
  EXPECT_THAT(app.statuses, IsEmpty());
  world.runFor(1ms);
  EXPECT_THAT(app.statuses, ElementsAre(777));
  EXPECT_FALSE(bystander->transactions().empty());

  // One kAddCallId, one kSend, ten kRetransmit at indexes 2 to 11, and one kDropMessage at the end
  // make 13.
  ASSERT_THAT(records, SizeIs(13));
  EXPECT_EQ(records[0].type(), RecordType::kAddCallId);
  EXPECT_EQ(records[1].type(), RecordType::kSend);
  EXPECT_EQ(records[1].message.payload.size(), 1596 + message.text.size());
  for (size_t i = 2; i < records.size(); ++i) {
    EXPECT_EQ(records[i].type(), i < 12 ? RecordType::kRetransmit : RecordType::kDropMessage);
    // The text travels once, in kSend. The later records have just the fixed 1596 bytes and name
    // the stored message by its messageId, which is why the ids must match.
    EXPECT_EQ(records[i].message.payload.size(), 1596u);
    EXPECT_EQ(records[i].head().app.messageId, records[1].head().app.messageId);
    EXPECT_EQ(records[i].head().app.lifeSpanMs, 0u);
  }
  EXPECT_EQ(records.back().time - sentAt, 32s);
}

INSTANTIATE_TEST_SUITE_P(AfterOtherConnections, UnansweredMessage, testing::Values(0, 255, 300));

// The 180 arrives before the first repeat, which then comes at 4000 ms instead of 500. The
// transaction goes on repeating, as a provisional response does not complete it.
TEST_F(TransactionTimers, AProvisionalResponseSlowsARequestDownToT2) {
  start();
  sendRequest("MESSAGE");
  const SipText message = bob.expect("MESSAGE");
  bob.reply(message, 180);
  EXPECT_THAT(repeatsOf(message, 12s), ElementsAre(4000, 8000, 12000));
}

TEST_F(TransactionTimers, AnUnansweredInviteIsRepeatedAtDoublingIntervalsAndEndsWith999) {
  start();
  SipClientConnection* request = sendRequest("INVITE");
  // Unlike a MESSAGE, an INVITE has no T2 cap on its gaps: 500, 1000, 2000, 4000, 8000, 16000. The
  // seventh repeat would be due at 63500 ms, long after the timeout at 32 s.
  EXPECT_THAT(repeatsOf(bob.expect("INVITE"), 32s), ElementsAre(500, 1500, 3500, 7500, 15500, 31500));
  EXPECT_THAT(app.statuses, ElementsAre(999));
  EXPECT_TRUE(request->transactions().empty());
}

// In general mode a REGISTER ends with the plain 777. In Kalon mode its status depends on whether
// it left: 805 if it did, 804 if it was still waiting for a TCP connection. UPDATE and PRACK end
// with 999, as an INVITE does.
TEST_F(TransactionTimers, TheStatusOfATimeoutTellsMethodModeAndWhetherTheRequestLeft) {
  start();
  bob.vanish();
  const struct {
    const char* method;
    int mode;
    bool leaves;
    int status;
  } cases[] = {
      {"REGISTER", RZ_CONFIG_IMS_OPRT_GENERAL_MODE, true, 777}, {"UPDATE", RZ_CONFIG_IMS_OPRT_GENERAL_MODE, true, 999},
      {"PRACK", RZ_CONFIG_IMS_OPRT_KALON_MODE, true, 999},      {"MESSAGE", RZ_CONFIG_IMS_OPRT_KALON_MODE, true, 777},
      {"REGISTER", RZ_CONFIG_IMS_OPRT_KALON_MODE, false, 804},  {"REGISTER", RZ_CONFIG_IMS_OPRT_KALON_MODE, true, 805},
      {"SUBSCRIBE", RZ_CONFIG_IMS_OPRT_KALON_MODE, true, 806},  {"PUBLISH", RZ_CONFIG_IMS_OPRT_KALON_MODE, false, 807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The mode changes between requests without a restart, so each row relies on the library
    // reading it from the device's configuration again.
    task.device().config.operationMode = c.mode;
    app.statuses.clear();
    SipClientConnection* request = newRequest(c.method);
    // Nobody accepts the connection, so a request over TCP never leaves.
    if (!c.leaves) setBody(*request, std::string(1400, 'x'));
    ASSERT_EQ(request->send(), kSent);
    world.runFor(1min);
    EXPECT_THAT(app.statuses, ElementsAre(c.status));
  }
}

// At 6 s this timer fires well before the 32 s timeout, and it reports 900 instead of 999. The
// single kCloseTcp record shows that the connection is closed along with the transaction.
TEST_F(TransactionTimers, TheOperatorTimerEndsAnInviteAndItsTcpConnection) {
  host::Configuration& config = task.device().config;
  config.operationMode = RZ_CONFIG_IMS_OPRT_KALON_MODE;
  config.normal.kalonTimerEnabled = 1;
  config.sip.kalonTimer = 6000;
  start();
  sendRequest("INVITE");
  world.runFor(5999ms);
  EXPECT_THAT(app.statuses, IsEmpty());
  world.runFor(1ms);
  EXPECT_THAT(app.statuses, ElementsAre(900));
  EXPECT_THAT(recordsOf(RecordType::kCloseTcp), SizeIs(1));
}

TEST_F(TransactionTimers, ACompletedRequestEndsWith888UnlessItIsToBeRetried) {
  start();
  const struct {
    const char* method;
    int status;
    host::Millis wait;
    // After a 423 the application hears nothing more, although the transaction still ends on time.
    // An 888 there would look like the end of a request that is about to be sent again.
    std::vector<int> heard;
  } cases[] = {
      {"MESSAGE", 404, 5s, {404, 888}},
      {"INVITE", 486, 130s, {486, 888}},
      {"INVITE", 423, 130s, {423}},
  };
  for (const auto& c : cases) {
    app.statuses.clear();
    SipClientConnection* request = sendRequest(c.method);
    bob.reply(bob.expect(c.method), c.status);
    // Draining also takes up the ACK that a refused INVITE sends, so it is not left over for the
    // next row.
    bob.drain(c.wait - 1ms);
    EXPECT_FALSE(request->transactions().empty());
    world.runFor(1ms);
    EXPECT_TRUE(request->transactions().empty());
    EXPECT_THAT(app.statuses, ElementsAreArray(c.heard));
    // The 888 goes to the listener but does not replace the status that bob sent.
    EXPECT_EQ(request->lastStatusCode(), c.status);
  }
}

TEST_F(TransactionTimers, AnUnansweredCancelEndsTheInviteThatItBelongsTo) {
  // This mode stops Timer B at a provisional response.
  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_PRESA_MODE;
  start();
  SipClientConnection* request = sendRequest("INVITE");
  bob.reply(bob.expect("INVITE"), 423);
  bob.expect("ACK");
  // The same connection sends a second INVITE while the first, refused with 423, still lingers. It
  // now has two transactions, and the CANCEL must find the right one.
  request->initRequest("INVITE", notifier.get());
  request->send();
  bob.reply(bob.expect("INVITE"), 180);

  std::vector<std::string> ends;
  // Set after the 423 and the 180 have arrived, so that the list holds only what follows the
  // CANCEL.
  app.onResponse = [&](SipClientConnection& ended) {
    ends.push_back(std::string(ended.method()) + " " + std::to_string(ended.rzSipGetStatusCode()));
  };
  // No send() follows: initCancel() itself starts the CANCEL, whose 32 s run from here.
  ASSERT_NE(request->initCancel(), nullptr);
  world.runFor(32s);
  // What remains at index 0 is the INVITE refused with 423, which has most of its 130 s left. The
  // ringing INVITE has gone together with its CANCEL.
  EXPECT_NE(request->transaction(0), nullptr);
  EXPECT_EQ(request->transaction(1), nullptr);
  // Each request hears of its own end, once: the INVITE as its Timer B would have ended it.
  bob.drain(5min);
  // The refused INVITE also ends within the five minutes, but silently because of its 423, so it
  // adds no entry.
  EXPECT_THAT(ends, ElementsAre("INVITE 999", "CANCEL 777"));
}

TEST_F(TransactionTimers, AnUnansweredByeEndsItsDialog) {
  start();
  SipClientConnection* call = sendRequest("INVITE");
  bob.reply(bob.expect("INVITE"), 200);
  const DialogRef dialog = call->receiveDialog();
  ASSERT_TRUE(dialog);
  const OpenConnection<SipClientConnection> bye(dialog->getNewClientConnection("BYE"));
  bye->send();
  // Nobody answers the BYE. Its timeout has to terminate the dialog, or the dialog would wait for
  // an answer that does not come.
  world.runFor(32s);
  EXPECT_TRUE(dialog->isTerminated());
}

TEST_F(TransactionTimers, AFailureIsRepeatedUntilTimerH) {
  start();
  bob.request("INVITE");
  respond(app.lastRequest(), 486);
  // A failure response is repeated with the T2 cap, even though it answers an INVITE. The 40 s
  // window reaches beyond 35500 ms, where the next copy would be due, and so shows that the
  // repeats stop at 32 s.
  EXPECT_THAT(repeatsOf(bob.expectAfterTrying(486), 40s),
              ElementsAre(500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500));
  EXPECT_THAT(app.events, ElementsAre(VESK_SIP_FINAL_TIMER_FIRED_EVENT));
  EXPECT_EQ(app.lastRequest()->getStatusCode(), 777);
}

TEST_F(TransactionTimers, AnAckEndsTheRepeatsForGood) {
  start();
  const SipText invite = bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  respond(call, 486);
  bob.expectAfterTrying(486);
  // The ACK answers the second copy, so the repeat timer has already fired once and is running
  // when it is stopped.
  bob.ack(invite, bob.expect(486));

  // A late copy of the INVITE must not start the repeats again. Whatever it draws at once is
  // drained, and the silence is checked after that.
  bob.repeat(invite);
  bob.drain();
  bob.expectSilence(5s);
  EXPECT_THAT(app.events, ElementsAre(VESK_SIP_FINAL_TIMER_FIRED_EVENT));
  // The event is the same with and without an ACK. The status tells them apart: 888 after an ACK,
  // 777 when none came.
  EXPECT_EQ(call->getStatusCode(), 888);
}

TEST_F(TransactionTimers, AnAnsweredRequestLingersOnlyOverUdp) {
  start();
  bob.request("OPTIONS");
  respond(app.lastRequest(), 200);
  world.runFor(31999ms);
  EXPECT_THAT(app.events, IsEmpty());
  world.runFor(1ms);
  EXPECT_THAT(app.events, ElementsAre(VESK_SIP_FINAL_TIMER_FIRED_EVENT));

  bob.use(host::Protocol::kTcp);
  bob.request("OPTIONS");
  // TCP does not lose the answer, so there are no repeats to wait for, and the transaction is gone
  // as soon as respond() returns.
  EXPECT_EQ(respond(app.lastRequest(), 200), kSent);
  EXPECT_TRUE(app.lastRequest()->transactions().empty());
}

// Thousands of answered requests linger for their repeats at once, so each may keep little more than its key.
TEST_F(TransactionTimers, AnAnsweredRequestThatLingersForItsRepeatsKeepsLittle) {
  // The sink discards its entries, so logging leaves nothing behind that held() would count.
  host::setLogSink([](const host::LogEntry&) {}, kKelLogError);
  start();
  answerEachAndRelease();
  const SipText first = bob.request("OPTIONS");
  const SipText answer = bob.expect(200);
  constexpr size_t kLingering = 200;
  for (size_t i = 0; i < kLingering; ++i) bob.request("OPTIONS");
  ASSERT_THAT(bob.drain(), SizeIs(kLingering));

  // A repeat still gets the same answer, which the dispatcher repeats, and reaches no listener.
  const size_t stored = dispatcher.storedMessages();
  records.clear();
  bob.repeat(first);
  EXPECT_EQ(bob.expect(200).text, answer.text);
  EXPECT_THAT(recordsOf(RecordType::kRetransmit), SizeIs(1));
  // The first request and the 200 after it reached the listener. The repeat did not.
  EXPECT_EQ(app.methods.size(), kLingering + 1);
  EXPECT_EQ(dispatcher.storedMessages(), stored);

  // What their ends give back, the dispatcher's copies of the answers included.
  constexpr size_t kMostBytesEach = 3300;
  // The recorded messages are dropped before measuring, as their payloads would otherwise count as
  // memory held by the transactions.
  const auto held = [this] {
    records = {};
    return __sanitizer_get_current_allocated_bytes();
  };
  const size_t lingering = held();
  world.runFor(33s);
  // Fewer than 660,000 bytes may come back in all: 200 times 3300. The first request ends in the
  // same period, so 201 transactions share that allowance.
  EXPECT_LT((lingering - held()) / kLingering, kMostBytesEach);
}

// A peer can make a request large with a Via parameter, which every answer copies. A request refused for an over-long
// header lingers for its repeats with that answer and little else of itself; one too large for UDP is answered without
// keeping an answer as large as itself.
TEST_F(TransactionTimers, ARefusedRequestThatLingersKeepsLittleBesidesItsAnswer) {
  host::setLogSink([](const host::LogEntry&) {}, kKelLogError);
  start();
  const auto held = [this] {
    records = {};
    return __sanitizer_get_current_allocated_bytes();
  };
  struct Case {
    size_t parameterSize;
    int status;
    bool keepsAnswer;
  };
  constexpr Case kCases[] = {{7000, 400, true}, {30000, 513, false}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.status);
    constexpr size_t kRefused = 20;
    size_t answerSize = 0;
    for (size_t i = 0; i < kRefused; ++i) {
      // Each request has a branch of its own. With a repeated branch it would count as a copy of
      // an earlier request and add no transaction to measure.
      bob.request("OPTIONS", {.headers = {"Via: SIP/2.0/UDP " + std::string(kBobIp) + ";branch=z9hG4bKlarge" +
                                          std::to_string(row.status) + "-" + std::to_string(i) +
                                          ";x=" + std::string(row.parameterSize, 'a')}});
      answerSize = bob.expect(row.status).text.size();
    }

    // What their ends give back, the dispatcher's copies of the answers included.
    const size_t lingering = held();
    world.runFor(40s);
    constexpr size_t kMostBytesBesidesAnswer = 3300;
    // For the 400 the allowance is the answer plus 3300 bytes. For the 513 it is 3300 alone, so a
    // kept answer, which copies the 30,000 character parameter, would break the limit about nine
    // times over.
    EXPECT_LT((lingering - held()) / kRefused, (row.keepsAnswer ? answerSize : 0) + kMostBytesBesidesAnswer);
  }
}

TEST_F(TransactionTimers, BeyondTheRequestsThatItHoldsANotifierAnswers503AndKeepsNothing) {
  start();
  answerEachAndRelease();
  constexpr size_t kHeld = 4;
  // Requests that are answered and released still count towards the limit for as long as they
  // linger, so four finished OPTIONS fill it.
  notifier->limitHeldRequests(kHeld);
  for (size_t i = 0; i < kHeld; ++i) bob.request("OPTIONS");
  const std::vector<SipText> answers = bob.drain();
  ASSERT_EQ(answers.size(), kHeld);
  EXPECT_EQ(answers.back().status(), 200);

  const size_t stored = dispatcher.storedMessages();
  const SipText refused = bob.request("OPTIONS");
  // The 32 seconds match the time an answered request lingers over UDP, after which there is room
  // again.
  EXPECT_EQ(bob.expect(503).header("Retry-After"), "32");
  // The refusal left no transaction behind, so this repeat is treated as a new request and refused
  // afresh.
  bob.repeat(refused);
  bob.expect(503);
  bob.use(host::Protocol::kTcp);
  bob.request("INVITE");
  bob.expect(503);
  EXPECT_EQ(app.methods.size(), kHeld);
  EXPECT_EQ(dispatcher.storedMessages(), stored);

  // Room comes back as the finished transactions end.
  world.runFor(32s);
  bob.use(host::Protocol::kUdp);
  bob.request("OPTIONS");
  bob.expect(200);
}

TEST_F(TransactionTimers, AReliableResponseWithoutPrackEndsIn504) {
  start();
  bob.request("INVITE", {.headers = {"Supported: 100rel"}});
  respond(app.lastRequest(), 183);
  // These repeats double without the T2 cap, unlike those of a final response. At 64 x T1 the
  // library itself answers the INVITE with 504 and tells the application by an event.
  EXPECT_THAT(repeatsOf(bob.expectAfterTrying(183), 31999ms), ElementsAre(500, 1500, 3500, 7500, 15500, 31500));
  bob.expect(504, 1ms);
  EXPECT_THAT(app.events, ElementsAre(kProvisionalNotAcknowledgedEvent));
}

// The core repeats a reliable provisional response over TCP too (RFC 3262, 3).
TEST_F(TransactionTimers, APrackEndsTheRepeatsForGoodAndTheNextResponseStartsFromT1) {
  start();
  for (const host::Protocol protocol : {host::Protocol::kUdp, host::Protocol::kTcp}) {
    bob.use(protocol);
    const SipText invite = bob.request("INVITE", {.headers = {"Supported: 100rel"}});
    SipServerConnection* call = app.lastRequest();
    respond(call, 183);
    bob.expectAfterTrying(183);
    // By the second copy the interval has already grown. The next response has to start again at
    // 500 ms rather than take over that longer interval.
    prack(invite, bob.expect(183));

    // A repeated INVITE draws the stored 183 once more, but that must not start the timer again
    // after the PRACK.
    bob.repeat(invite);
    bob.expect(183);
    bob.expectSilence(2min);

    respond(call, 183);
    const SipText second = bob.expect(183);
    EXPECT_EQ(second.header("RSeq"), "2");
    EXPECT_THAT(repeatsOf(second, 2s), ElementsAre(500, 1500));
    EXPECT_EQ(second.overTcp(), protocol == host::Protocol::kTcp);
    prack(invite, second);
  }
}

TEST_F(TransactionTimers, AResponseThatIsStillBeingBuiltIsNotSentByATimer) {
  start();
  bob.request("INVITE", {.headers = {"Supported: 100rel"}});
  respond(app.lastRequest(), 183);
  bob.expectAfterTrying(183);
  // The 183 is still being repeated when initResponse() replaces the response under construction.
  // The timer must go on with what was sent, not with the unfinished 200.
  app.lastRequest()->initResponse(200);
  for (const SipText& message : bob.drain(2s)) EXPECT_NE(message.status(), 200);
}

TEST_F(TransactionTimers, AResponseSentByClosingItsStreamIsRepeatedLikeAnyOther) {
  start();
  const SipText invite = bob.request("INVITE", {.headers = {"Supported: 100rel"}});
  SipServerConnection* call = app.lastRequest();
  call->initResponse(183);
  setBody(*call, "v=0\r\n");
  // Closing the stream sends the response; there is no call to send().
  call->GetOutputStream()->close();
  const SipText progress = bob.expectAfterTrying(183);
  EXPECT_THAT(repeatsOf(progress, 2s), ElementsAre(500, 1500));

  bob.repeat(invite);
  // At 2 s the next timed copy is 1.5 s away, so a 183 within 1 ms can only be the answer to the
  // repeated INVITE.
  EXPECT_EQ(bob.expect(183, 1ms).text, progress.text);
  prack(invite, progress);
  bob.expectSilence(2min);
}

TEST_F(TransactionTimers, AnRSeqInTheInviteDoesNotMakeItsResponsesReliable) {
  start();
  bob.request("INVITE", {.headers = {"RSeq: 7"}});
  respond(app.lastRequest(), 180);
  // Reliability depends on 100rel being offered. Without it the 180 carries no RSeq and is sent
  // once, since no PRACK could stop its repeats.
  EXPECT_EQ(bob.expectAfterTrying(180).header("RSeq"), "");
  bob.expectSilence(2min);
}

TEST_F(TransactionTimers, TheRepeatTimerAsksFor2xxRetransmissionsUntilItGivesUp) {
  start();
  bob.request("INVITE");
  respond(app.lastRequest(), 200);
  const SipText ok = bob.expectAfterTrying(200);
  app.onEvent = [](SipConnection& call, auto event) {
    // For a 2xx the timer sends nothing itself: it raises an event, and the copies that bob sees
    // come from this call to send().
    if (event == kRetransmit2xxEvent) call.send();
  };
  app.lastRequest()->StartTimerRepetitive(500);
  EXPECT_THAT(repeatsOf(ok, 1min), ElementsAre(500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500));
  EXPECT_EQ(app.events.back(), VESK_SIP_FINAL_TIMER_FIRED_EVENT);
}

TEST_F(TransactionTimers, AClosedConnectionFinishesItsTransactionInSilenceAndThenGoes) {
  start();
  SipClientConnection* request = sendRequest("MESSAGE");
  // The weak reference lets the test see when the object is deleted without keeping it alive.
  const Weak<SipConnection> watched(request);
  connector->close(request);
  request->close();
  ASSERT_TRUE(watched && watched->isCloseDeferred());

  const SipText message = bob.expect("MESSAGE");
  // This second MESSAGE is a repeat sent after the close, which shows that the timers of a closed
  // connection keep running.
  bob.reply(bob.expect("MESSAGE"), 200);
  world.runFor(4999ms);
  EXPECT_TRUE(watched);
  world.runFor(1ms);
  EXPECT_FALSE(watched);
  EXPECT_THAT(app.statuses, IsEmpty());
  expectIdle(task, dispatcher);
}

TEST_F(TransactionTimers, AClosedConnectionGoesEvenIfNoTimerWasRunning) {
  // In this mode a provisional response stops Timer B, so a ringing INVITE has no timer whose end
  // could delete a closed connection.
  task.device().config.operationMode = RZ_CONFIG_IMS_OPRT_PRESA_MODE;
  start();
  SipClientConnection* ringing = sendRequest("INVITE");
  bob.reply(bob.expect("INVITE"), 180);
  connector->close(ringing);
  SipClientConnection* ringingLater = sendRequest("INVITE");
  // This one is closed before its 180 arrives and the other after it, so both orders are covered.
  connector->close(ringingLater);
  bob.reply(bob.expect("INVITE"), 180);

  bob.request("OPTIONS");
  bob.request("INVITE");
  bob.use(host::Protocol::kTcp);
  bob.request("INVITE");
  respond(app.lastRequest(), 486);
  app.releaseRequests();

  // A ringing INVITE is cancelled at Timer B, and then waits for its final response 64 x T1 more.
  world.runFor(2 * 32s);
  expectIdle(task, dispatcher);
}

TEST_F(TransactionTimers, AClosedConnectionThatCannotGetATimerGoesAtOnce) {
  start();
  bob.request("INVITE");
  // Without a timer nothing could end the deferred close later, so the connection has to go within
  // the release itself. The clock is not advanced before the check.
  task.device().timerCapacity = 0;
  app.releaseRequests();
  expectIdle(task, dispatcher);
}

TEST_F(TransactionTimers, AConnectionThatOutlivesTheLibrarySendsNothing) {
  start();
  SipClientConnection* request = sendRequest("MESSAGE");
  bob.expect("MESSAGE");
  task.stop();
  EXPECT_EQ(request->send(), kSendFailed);
  task.start();
  // Starting the library again does not revive a connection from before the stop. The silence that
  // follows also shows that its old repeat timer is gone, as a copy would have been due within 500
  // ms.
  EXPECT_NE(request->send(), kSent);
  bob.expectSilence(1min);
}

TEST_F(TransactionTimers, AListenerMayEndTheConnectionWhoseTimerExpired) {
  start();
  const std::function<void(SipConnection&)> endings[] = {
      [](SipConnection& connection) { connection.closeAndRelease(); },
      [](SipConnection& connection) { delete &connection; },
  };
  for (const auto& end : endings) {
    app.onResponse = end;
    // The connection no longer exists when the callback returns, so the code that reports an
    // expired timer must not touch it afterwards.
    app.onEvent = [&](SipConnection& connection, auto) { end(connection); };
    sendRequest("MESSAGE");
    sendRequest("INVITE");
    for (const int status : {183, 486}) {
      bob.request("INVITE", {.headers = {"Supported: 100rel"}});
      respond(app.lastRequest(), status);
    }
    world.runFor(2min);
    expectIdle(task, dispatcher);
  }
  // Each of the two rounds gives two statuses, for the MESSAGE and the INVITE, and two events, for
  // the unacknowledged 183 and the 486 without an ACK.
  EXPECT_THAT(app.statuses, SizeIs(4));
  EXPECT_THAT(app.events, SizeIs(4));
}

TEST_F(TransactionTimers, AListenerThatHasGoneIsNotCalled) {
  start();
  SipClientConnection* request = newRequest("MESSAGE");
  auto shortLived = std::make_unique<RecordingApp>();
  request->setListener(shortLived.get());
  request->send();
  // The listener is destroyed without being taken off the request. The timeout must notice that,
  // skip the call and still record 777.
  shortLived.reset();
  world.runFor(32s);
  EXPECT_EQ(request->getStatusCode(), 777);
}

}  // namespace
}  // namespace vesk::test
