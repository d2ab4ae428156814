// Received requests, their answers, and the requests that a handler sends in its dialog.

#include "sip/inc/transaction/SipServerConnection.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const std::string kSdp = "v=0\r\n";

// Plays bob, the remote caller, against the stack. The invite and ok texts together identify the
// dialog for requestInDialog and ack, while call is the component's side of it. A test therefore
// runs accept or establish before it sends anything in the dialog.
class Incoming : public ServiceFlow {
 protected:
  Incoming() { start(); }

  // Takes bob's INVITE up to its 200.
  void accept(const Extras& extras = {}) {
    // The 200 is left without its ACK, so the stack goes on repeating it until the test
    // acknowledges it. The handler is taken right after the INVITE, since a later request changes
    // what lastHandler gives.
    invite = bob.request("INVITE", extras);
    call = above.lastHandler();
    // A failed ASSERT leaves only this function. The caller goes on with whatever ok held before.
    ASSERT_EQ(answer(call, 200, kSdp), 1);
    ok = bob.expectAfterTrying(200);
  }

  // Taking the requests also empties the list, so what a test takes afterwards is its own.
  void establish(const Extras& extras = {}) {
    accept(extras);
    bob.ack(invite, ok);
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcInviteReceived, kCcAckReceived));
  }

  // Returns the request as bob received it, so a test can hold several and answer them late or in
  // another order. The additional headers are cleared first, and Content-Type is set only when
  // there is a body.
  SipText sendInDialog(const std::string& method, const std::string& body = {}) {
    call->CleanAdditionalArray();
    EXPECT_EQ(call->GenericMessageEx(method.c_str()), 0);
    if (!body.empty()) call->SetHeader("Content-Type", "text/plain", nullptr);
    EXPECT_EQ(call->GenericMessageExSend(body.data(), static_cast<unsigned int>(body.size())), 0);
    return bob.expect(method);
  }

  // InitByeMessage signals success with 1, where the Ex calls signal it with 0. The additional
  // headers are not cleared here, which lets tests see what earlier calls leave for the BYE.
  SipText sendBye() {
    EXPECT_EQ(call->InitByeMessage(), 1);
    call->SendByeMessage();
    return bob.expect("BYE");
  }

  SipText invite;
  SipText ok;
  // Not owned. It is null until accept has run and afterwards names the handler of the latest
  // accepted INVITE, even when requests in the dialog have brought handlers of their own.
  SipRequestHandler* call = nullptr;
};

TEST_F(Incoming, EachMethodHasItsCodeAndOthersAreRefused) {
  // BYE stands last because the other methods need the dialog that it ends.
  const std::pair<const char*, rzErrorCodes> cases[] = {
      {"MESSAGE", kCcMessageReceived}, {"OPTIONS", kCcOptionsReceived}, {"INFO", kCcInfoReceived},
      {"REFER", kCcReferReceived},     {"BYE", kCcByeReceived},
  };
  establish();
  for (const auto& [method, code] : cases) {
    // Refer-To matters to REFER alone; the other methods carry it without effect on their codes.
    bob.requestInDialog(invite, ok, method, {.headers = {"Refer-To: <sip:carol@ims.example.com>"}});
    EXPECT_THAT(above.takeRequests(), ElementsAre(code)) << method;
    EXPECT_EQ(processor->GetParentRequestHandler(above.lastHandler()), call) << method;
    EXPECT_STREQ(above.lastHandler()->GetMethod(nullptr, kOwnMessage), method);
    // The stack answers a BYE itself.
    if (code != kCcByeReceived) answer(above.lastHandler(), 200);
    EXPECT_EQ(bob.expect(200).cseqMethod(), method);
  }

  // RFC 3261, 8.2.1.
  for (const char* method : {"PUBLISH", "REGISTER"}) {
    bob.request(method);
    EXPECT_THAT(bob.expect(405).header("Allow"), testing::HasSubstr("INVITE")) << method;
  }
  // The loop above took the code of every request in the table, so anything left here would come
  // from the two refused methods.
  EXPECT_THAT(above.requests, IsEmpty());
}

TEST_F(Incoming, ARequestThatNobodyListensForIsRefusedAndNotKept) {
  // Without a listener no one could answer or close a handler, so the stack has to send the 500
  // and let go of the request by itself. Ten minutes leave time for its timers to run out before
  // the idle check.
  processor->SetRequestListener(nullptr);
  bob.request("MESSAGE");
  bob.expect(500);
  bob.expectSilence(10min);
  expectIdle(task, dispatcher);
}

TEST_F(Incoming, ABodyOfTooManyPartsDoesNotOverrunTheirList) {
  // At 29 bytes a part and 7 for the closing boundary, 300 parts make a body of 8,707 bytes, far
  // more than SIP puts into a UDP request of ordinary size.
  bob.use(host::Protocol::kTcp);
  for (const int count : {255, 256, 300}) {
    std::string body;
    for (int part = 0; part < count; ++part) body += "--c\r\nContent-Type: a/b\r\n\r\nx\r\n";
    bob.request("MESSAGE", {.headers = {"Content-Type: multipart/mixed;boundary=c"}, .body = body + "--c--\r\n"});
    ASSERT_THAT(above.takeRequests(), ElementsAre(kCcMessageReceived));

    // The list ends with a null entry, and a null list counts as empty in the loop below.
    SipMultipartMessageBody** parts = above.lastHandler()->GetMultiPartContent(nullptr, kOwnMessage, nullptr, 0);
    int listed = 0;
    while (parts && parts[listed]) ++listed;
    // Beyond 255 parts nothing is listed, rather than the first 255: 255 gives 255, while 256 and
    // 300 both give 0. The request itself is still reported in each case.
    EXPECT_EQ(listed, count == 255 ? count : 0);
  }
}

TEST_F(Incoming, A200IsRepeatedUntilItsAckWhichIsReportedOnce) {
  // The repeating of a 2xx to an INVITE belongs to the called side's core and not to the
  // transaction, so TCP has to show the same 500 ms as UDP.
  for (const host::Protocol protocol : {host::Protocol::kUdp, host::Protocol::kTcp}) {
    bob.use(protocol);
    accept();
    const SipText again = bob.expect(200);
    EXPECT_EQ(again.time - ok.time, 500ms);
    EXPECT_EQ(again.text, ok.text);
    EXPECT_EQ(again.overTcp(), protocol == host::Protocol::kTcp);

    // The ACK reaches the stack once, then as a repeat, then once more through a new call of ack.
    // Just one of them may be reported, and the long silence shows that the 200 is no longer
    // repeated.
    bob.repeat(bob.ack(invite, ok));
    bob.ack(invite, ok);
    bob.expectSilence(1min);
    EXPECT_THAT(above.takeRequests(), ElementsAre(kCcInviteReceived, kCcAckReceived));
    EXPECT_THAT(above.reports, IsEmpty());
  }
}

TEST_F(Incoming, AMissingAckIsReportedAfter64T1) {
  for (const host::Protocol protocol : {host::Protocol::kUdp, host::Protocol::kTcp}) {
    bob.use(protocol);
    accept();
    std::vector<host::Millis> repeats;
    // 64 x T1 is 32 s with T1 at 500 ms. Stopping 1 ms short collects every repeat while the
    // timeout is still to come, so the reports can be checked as empty first and as filled after
    // the last millisecond.
    for (const SipText& again : bob.drain(32s - 1ms)) repeats.push_back(again.time - ok.time);
    // The interval doubles up to T2 and stays there (RFC 3261, 13.3.1.4).
    std::vector<host::Millis> expected = {500ms, 1500ms, 3500ms};
    // The gaps are 500 ms, 1 s, 2 s and 4 s, which puts the first four repeats at 0.5, 1.5, 3.5
    // and 7.5 s. Steps of 4 s then lead to 31.5 s, ten repeats in all.
    for (host::Millis at = 7500ms; at < 32s; at += 4s) expected.push_back(at);
    EXPECT_EQ(repeats, expected) << ok.overTcp();
    EXPECT_THAT(above.reports, IsEmpty());

    // The handler is closed from within its own report, so the stack must not need it once the
    // callback returns. It also clears the call away before the next protocol's round.
    above.onReport = [](SipCommonComponentsBase& handler, auto) { handler.Close(); };
    bob.expectSilence(1ms);
    EXPECT_THAT(above.takeReports(), ElementsAre(CC_INVITE_2XX_RETRANS_TIMEOUT));
  }
}

TEST_F(Incoming, AReInviteAndWhatBelongsToItHaveCodesOfTheirOwn) {
  establish();
  for (const int status : {200, 488}) {
    // Kept apart from the member invite, which together with ok still has to describe the dialog
    // in the second round.
    const SipText reInvite = bob.requestInDialog(invite, ok, "INVITE");
    EXPECT_TRUE(above.lastHandler()->isReInviteSession());
    ASSERT_EQ(answer(above.lastHandler(), status), 1);
    bob.ack(reInvite, bob.expectAfterTrying(status));
    // A final answer without an ACK would be repeated after 500 ms, so two quiet seconds show that
    // the ACK was matched to the re-INVITE.
    bob.expectSilence(2s);
    // The code of the ACK follows the answer it belongs to: 200 leads to the ordinary re-INVITE
    // ACK and 488 to the failure one.
    EXPECT_THAT(above.takeRequests(),
                ElementsAre(testing::AnyOf(kCcInviteReceived, kCcReInviteReceived),
                            status == 200 ? kCcReInviteAckReceived : kCcReInviteFailureAckReceived));
  }
}

TEST_F(Incoming, ARefusedInviteEndsWithItsAckOrWithoutOne) {
  invite = bob.request("INVITE");
  answer(above.lastHandler(), 486);
  bob.ack(invite, bob.expectAfterTrying(486));
  world.runFor(1min);
  EXPECT_THAT(above.takeRequests(), ElementsAre(kCcInviteReceived, kCcFailureAckReceived));
  EXPECT_THAT(above.takeReports(), ElementsAre(CC_GENERIC_CLEANUP));

  // Here no ACK follows. The minute outlasts the 32 s that the transaction waits for one, and the
  // failure is then the only report.
  bob.request("INVITE");
  answer(above.lastHandler(), 486);
  bob.drain(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcIncomingInviteFailed));

  // The ACK of a handler that is closed concerns nobody.
  invite = bob.request("INVITE");
  answer(above.lastHandler(), 486);
  above.lastHandler()->Close();
  bob.ack(invite, bob.expectAfterTrying(486));
  bob.expectSilence(1min);
  // The first code is left from the INVITE that got no ACK, the second is from the closed
  // handler's INVITE. No code for an ACK follows either.
  EXPECT_THAT(above.takeRequests(), ElementsAre(kCcInviteReceived, kCcInviteReceived));
}

// The stack answers a BYE and a CANCEL itself before the component hears of them. However long the component keeps
// one, the peer gets no other final response to it, and the component's own answer is refused.
TEST_F(Incoming, ARequestThatTheStackHasAnsweredGetsNoOtherAnswer) {
  constexpr auto kPeersTimerF = 64 * 500ms;  // 64 x T1, with the default T1
  for (const std::string method : {"BYE", "CANCEL"}) {
    SCOPED_TRACE(method);
    SipText request;
    if (method == "BYE") {
      establish();
      request = bob.requestInDialog(invite, ok, method);
    } else {
      invite = bob.request("INVITE");
      request = bob.cancel(invite);
    }
    // Holding on to the handler without closing it is the point: the stack's own 200 has to remain
    // the only final response while the component does nothing.
    SipRequestHandler* kept = above.lastHandler();
    ASSERT_STREQ(kept->GetMethod(nullptr, kOwnMessage), method.c_str());

    std::vector<SipText> finals;
    // The wait is 32 s plus a second, so a substitute answer sent just when the peer gives up
    // would still be caught. The 487 belongs to the cancelled INVITE; it gets its ACK, as it would
    // otherwise be repeated, and its CSeq method keeps it out of finals.
    for (const SipText& message : bob.drain(kPeersTimerF + 1s)) {
      if (message.status() >= 200 && message.cseqMethod() == method) finals.push_back(message);
      if (message.status() == 487) bob.ack(invite, message);
    }
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals.front().status(), 200);
    EXPECT_EQ(answer(kept, 500), 0);
    bob.expectSilence(1s);
    kept->Close();
    above.takeRequests();
    above.takeReports();
  }
}

TEST_F(Incoming, AnAnswerThatDoesNotLeaveIsNotCalledSent) {
  bob.request("MESSAGE");
  SipRequestHandler* handler = above.lastHandler();
  // Status codes begin at 100, so 99 is refused, and the send that follows has nothing to send and
  // returns 0.
  handler->initResponse(99);
  EXPECT_EQ(handler->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(handler->RzSendMessage(), 0);
  // The body makes the answer too large to leave. The 0 must agree with what bob sees, which is
  // nothing.
  EXPECT_EQ(answer(handler, 200, std::string(65'000, 'x')), 0);
  bob.expectSilence();

  // The failed attempts have not used up the handler: it can still give its one answer. Asking for
  // a Contact adds none to the 202 of a MESSAGE.
  handler->initResponse(202);
  handler->GenerateContactHeader();
  EXPECT_EQ(handler->RzSendMessage(), 1);
  EXPECT_EQ(bob.expect(202).header("Contact"), "");
}

TEST_F(Incoming, AByeThatDoesNotLeaveDoesNotEndTheSession) {
  establish();
  ASSERT_EQ(call->InitByeMessage(), 1);
  call->SetHeader("Content-Type", "text/plain", nullptr);
  // The oversized body makes the send fail after InitByeMessage has succeeded, so the failure
  // shows only in the last error code and the log.
  call->setMessageBody(std::string(65'400, 'x').c_str());
  call->SendByeMessage();
  EXPECT_EQ(call->GetLastErrorCode(), kErrGeneral);
  EXPECT_TRUE(log.contains("SendByeMessage | SipClientConnection send FAIL"));
  EXPECT_FALSE(log.contains("EVENT_SIP_SESSION_TERMINATED"));
  bob.expectSilence(1s);

  // The session has survived, so a second BYE can be built without the large body and ends it in
  // the usual way. The failed one leaves no report behind.
  bob.reply(sendBye(), 200);
  EXPECT_THAT(above.reports, ElementsAre(kCcByeOk));
}

TEST_F(Incoming, ChallengedRequestsAreRepeatedAsTheyWere) {
  // The Record-Route gives the dialog a route set, so that the comparison of Route further down
  // has a value to compare.
  establish({.headers = {"Record-Route: <sip:192.0.2.2;lr>"}});
  ASSERT_EQ(call->InfoEx(), 0);
  call->SetHeader("Content-Type", "application/dtmf", nullptr);
  call->SetHeader("Info-Package", "dtmf", nullptr);
  ASSERT_EQ(call->InfoExSend("5", 1), 0);
  const SipText info = bob.expect("INFO");
  // A later request replaces the additional headers before the challenge comes.
  const SipText other = sendInDialog("INFO", "another body");

  // With auth-int the digest covers the body as well. Credentials computed over the later
  // request's body would not be accepted for this one.
  bob.reply(info, 407, proxy.challenge("auth-int"));
  const SipText again = bob.expect("INFO");
  EXPECT_TRUE(proxy.accepts(again));
  EXPECT_EQ(again.body(), "5");
  EXPECT_THAT(again.values("Content-Type"), ElementsAre("application/dtmf"));
  for (const char* name : {"Info-Package", "Call-ID", "From", "To", "Route", "Contact"}) {
    EXPECT_EQ(again.header(name), info.header(name)) << name;
  }
  // The repeat takes the next number of the dialog, not the one after its own: if the INFO had 2
  // and the other request 3, it needs at least 4.
  EXPECT_GT(again.cseq(), other.cseq());
  bob.reply(again, 200);
  bob.reply(other, 200);
  EXPECT_EQ(call->GetStatusCode(nullptr, kActiveResponse), 200);

  const SipText bye = sendBye();
  // The proxy's challenge was answered earlier in the dialog, and the BYE carries credentials for
  // it unasked. The server's 401 then adds a second set.
  EXPECT_TRUE(proxy.accepts(bye));
  bob.reply(bye, 401, server.challenge());
  const SipText repeated = bob.expect("BYE");
  EXPECT_GT(repeated.cseq(), bye.cseq());
  EXPECT_TRUE(server.accepts(repeated));
  bob.reply(repeated, 200);

  bob.expectSilence(1min);
  EXPECT_THAT(above.reports, ElementsAre(kCcInfoOk, kCcInfoOk, kCcByeOk));
  // The session is over by now. InitByeMessage still returns 1, but no further BYE reaches bob.
  EXPECT_EQ(call->InitByeMessage(), 1);
  call->SendByeMessage();
  bob.expectSilence(1s);
}

TEST_F(Incoming, EachRequestCarriesOnlyWhatIsMeantForLaterRequestsToo) {
  establish();
  ASSERT_EQ(call->ReferEx("<sip:carol@ims.example.com>"), 0);
  ASSERT_EQ(call->ReferExSend(nullptr, 0), 0);
  const SipText refer = bob.expect("REFER");
  EXPECT_EQ(refer.header("Refer-To"), "<sip:carol@ims.example.com>");
  bob.reply(refer, 202);
  ASSERT_EQ(call->InfoEx(), 0);
  // Both headers are set in the same way and neither is cleared before the BYE. Content-Type
  // describes this body and stays with the INFO, while X-Call-Tag is carried on.
  call->SetHeader("Content-Type", "application/dtmf", nullptr);
  call->SetHeader("X-Call-Tag", "1", nullptr);
  ASSERT_EQ(call->InfoExSend("5", 1), 0);
  bob.reply(bob.expect("INFO"), 200);

  const SipText bye = sendBye();
  EXPECT_EQ(bye.header("Refer-To") + bye.header("Content-Type"), "") << bye;
  EXPECT_EQ(bye.header("X-Call-Tag"), "1");
  bob.reply(bye, 200);
}

TEST_F(Incoming, TwoRequestsMayWaitForTheSimAtOnce) {
  task.device().sim.answerDelayMs = 100;
  establish();
  // The escaped Replaces part has to come back unchanged in the repeat, neither decoded nor
  // escaped a second time.
  const std::string target = "<sip:carol@ims.example.com?Replaces=abc%3Bto-tag%3D1>";
  ASSERT_EQ(call->Refer(target.c_str(), nullptr, 0), 0);
  const SipText refer = bob.expect("REFER");
  const SipText message = sendInDialog("MESSAGE", "hello");

  bob.reply(refer, 407, proxy.akaChallenge("AKAv1-MD5", 1));
  // The SIM needs 100 ms, so this challenge arrives while the first is still being worked on. Each
  // result must find its own request, which the differing realms, algorithms and bodies bring to
  // light.
  bob.reply(message, 401, server.akaChallenge("AKAv2-MD5", 2));
  const SipText referAgain = bob.expect("REFER");
  EXPECT_TRUE(proxy.accepts(referAgain));
  EXPECT_THAT(referAgain.values("Refer-To"), ElementsAre(target));
  const SipText messageAgain = bob.expect("MESSAGE");
  EXPECT_TRUE(server.accepts(messageAgain));
  EXPECT_EQ(messageAgain.body(), "hello");
  EXPECT_EQ(messageAgain.header("Contact"), "");

  bob.reply(referAgain, 202);
  bob.reply(messageAgain, 401, server.akaChallenge("AKAv2-MD5", 3));
  EXPECT_THAT(above.reports, ElementsAre(kCcReferAccepted));
  // Closed while the SIM still works on the last challenge. Its late result must neither send the
  // MESSAGE again nor produce a report.
  call->Close();
  bob.expectSilence(1s);
}

TEST_F(Incoming, EachOutcomeHasItsCode) {
  establish();
  // Any 2xx gives the method's own success code, as 204 does for INFO. NOTIFY and UPDATE have
  // failure codes of their own, INFO falls back to the general one, and a BYE counts as done even
  // after 408.
  const struct {
    const char* method;
    int status;
    rzErrorCodes code;
  } cases[] = {
      {"MESSAGE", 200, kCcMessageOk},   {"NOTIFY", 200, kCcNotifyOk},     {"UPDATE", 200, kCcUpdateOk},
      {"INFO", 486, kCcOtherResponse},  {"NOTIFY", 481, kCcNotifyFailed}, {"UPDATE", 488, kCcUpdateFailed},
      {"UPDATE", 401, kCcUpdateFailed}, {"NOTIFY", 401, kCcNotifyFailed}, {"UPDATE", 422, kCcUpdateFailed},
      {"BYE", 408, kCcByeOk},           {"INFO", 204, kCcInfoOk},         {"MESSAGE", 202, kCcMessageOk},
      {"BYE", 202, kCcByeOk},           {"INFO", 483, kCcOtherResponse},
  };
  for (const auto& [method, status, code] : cases) {
    const SipText request = sendInDialog(method);
    // A provisional answer ends nothing, so the single report expected below must come from the
    // final one.
    bob.reply(request, 183);
    // The challenge goes along with every status but matters only with 401. UPDATE and NOTIFY are
    // not repeated for it; they fail at once, and the ten quiet seconds confirm it.
    bob.reply(request, status, server.challenge());
    EXPECT_EQ(call->Receive(), 1);
    bob.expectSilence(10s);
    EXPECT_THAT(above.takeReports(), ElementsAre(code)) << method << status;
  }
}

TEST_F(Incoming, EndlessChallengesAndSilenceAreReported) {
  establish();
  SipText request = sendInDialog("INFO");
  // Each round uses up one resend. With a limit of 3, bob would see four INFOs and the fourth 407
  // would be reported instead of answered.
  for (int round = 0; round < KeptRequest::kMaxResends; ++round) {
    bob.reply(request, 407, proxy.challenge());
    request = bob.expect("INFO");
  }
  bob.reply(request, 407, proxy.challenge());
  bob.expectSilence(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcOtherResponse));

  // Without a nonce no credentials can be computed, so the challenge counts as a plain failure.
  bob.reply(sendInDialog("NOTIFY"), 407, {.headers = {"Proxy-Authenticate: Digest realm=\"no nonce\""}});
  bob.expectSilence(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcNotifyFailed));

  ASSERT_EQ(call->UpdateEx(), 0);
  ASSERT_EQ(call->UpdateExSend(nullptr, 0), 0);
  bob.drain(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcTimedOut));
  EXPECT_EQ(call->GetStatusCode(nullptr, kActiveResponse), 408);

  // Silence is reported by method: UPDATE has just given the timeout code, while INFO gives its
  // general failure code.
  sendInDialog("INFO");
  bob.drain(1min);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcOtherResponse));
}

TEST_F(Incoming, AHeaderIsReplacedAndRemovedForLaterRequestsToo) {
  establish();
  call->SetHeader("Subject", "old", nullptr);
  call->SetHeader("Subject", "new", nullptr);
  // SetHeader replaces and AddHeader appends, so two Accept values exist at this point and the
  // removal has to take both.
  call->AddHeader("Accept", "a/a", nullptr);
  call->AddHeader("Accept", "b/b", nullptr);
  call->RemoveHeaderAllValues("Accept", nullptr);
  const SipText bye = sendBye();
  EXPECT_THAT(bye.values("Subject"), ElementsAre("new"));
  EXPECT_EQ(bye.header("Accept"), "");
}

TEST_F(Incoming, AHandlerMayOutliveItsRequestOrGoWithItsEndpoint) {
  establish();
  const SipText info = sendInDialog("INFO");
  // Retiring the connection under a live handler leaves the handler usable but idle: sending
  // returns 0 and starting an INFO returns a nonzero error.
  call->serverConnection()->retire();
  EXPECT_EQ(call->RzSendMessage(), 0);
  EXPECT_EQ(call->InfoEx(), 1);
  call->Close();
  bob.reply(info, 200);

  // The processor is destroyed inside the callback through which it announces the INVITE, so the
  // code that returns from the callback must not touch it. The handler goes with it.
  above.onRequest = [&](auto&, auto) { processor.reset(); };
  bob.request("INVITE");
  EXPECT_FALSE(above.handlers.back());
  EXPECT_THAT(above.reports, IsEmpty());
}

// However a request of the called side ends, the layer above hears of its end once.
enum class End { kAnswered2xx, kAnswered4xx, kNoAnswer, kShutDown, kSimFails, kChallenged };

class IncomingRequestEnd : public Incoming, public testing::WithParamInterface<std::tuple<const char*, End>> {
 protected:
  // REFER goes through Refer, which sends in one call, and BYE through its own pair of calls. The
  // remaining methods share the generic path.
  SipText sendRequest(const std::string& method) {
    if (method == "BYE") return sendBye();
    if (method != "REFER") return sendInDialog(method);
    EXPECT_EQ(call->Refer("<sip:carol@ims.example.com>", nullptr, 0), 0);
    return bob.expect("REFER");
  }
};

TEST_P(IncomingRequestEnd, IsReportedOnce) {
  const std::string method = std::get<0>(GetParam());
  const End end = std::get<1>(GetParam());
  task.device().sim.answerDelayMs = 100;
  establish();
  const SipText request = sendRequest(method);
  switch (end) {
    case End::kAnswered2xx:
      bob.reply(request, 200);
      break;
    case End::kAnswered4xx:
      bob.reply(request, 486);
      break;
    case End::kSimFails:
      // Scripted before the challenge is sent, because the SIM is asked as soon as that arrives.
      sim().script({kKelAuthFailed, std::vector<uint8_t>()});
      bob.reply(request, 401, server.akaChallenge("AKAv1-MD5", 1));
      break;
    case End::kChallenged: {
      // The methods that are sent again get their answer; the others have ended with the challenge.
      bob.reply(request, 401, server.challenge());
      const std::vector<SipText> sent = bob.drain(100ms);
      const auto again = std::ranges::find_if(sent, [&](const SipText& m) { return m.method() == method; });
      // A method that is not sent again leaves nothing to answer, and its one report has to come
      // from the 401 itself.
      if (again != sent.end()) bob.reply(*again, 200);
      break;
    }
    default:
      break;
  }
  if (end == End::kShutDown) {
    // Stops while the request still waits for its answer, so the end has to be reported during
    // shutdown.
    task.stop();
  } else {
    bob.drain(5min);
  }
  // That the SIM failed, and that the request's transactions are over, tell nothing of its end.
  std::erase(above.reports, kCcAkaFailed);
  // Removed without condition, so a request whose end is told by this code alone fails the check
  // below.
  std::erase(above.reports, CC_GENERIC_CLEANUP);
  EXPECT_EQ(above.reports.size(), 1u) << testing::PrintToString(above.reports);
}

INSTANTIATE_TEST_SUITE_P(EachRequest, IncomingRequestEnd,
                         testing::Combine(testing::Values("BYE", "INFO", "MESSAGE", "UPDATE", "REFER"),
                                          testing::Values(End::kAnswered2xx, End::kAnswered4xx, End::kNoAnswer,
                                                          End::kShutDown, End::kSimFails, End::kChallenged)));

// Session timers.

class TimedIncoming : public Incoming {
 protected:
  // Comes before the INVITE, as the settings decide how that is answered.
  void enable() { ASSERT_EQ(processor->EnableSessionTimer(&settings), 1); }

  static Extras offering(const std::string& interval) {
    return {.headers = {"Supported: timer", "Session-Expires: " + interval}};
  }

  rzSessionTimerConfigParams settings{.m_nSessionExpires = 1800,
                                      .m_nMinSE = 120,
                                      .m_eRefresher = rzSessionTimerConfigParams::kRefresherUas,
                                      .m_eRefreshMethod = rzSessionTimerConfigParams::kRefreshByUpdate};
};

TEST_F(TimedIncoming, SettingsAreChecked) {
  EXPECT_EQ(processor->EnableSessionTimer(nullptr), 0);
  // An interval below 90 s is refused, and so is a refresh method of 2 even with a valid interval.
  for (const rzSessionTimerConfigParams& refused :
       {rzSessionTimerConfigParams{.m_nSessionExpires = 89}, {.m_nSessionExpires = 90, .m_eRefreshMethod = 2}}) {
    EXPECT_EQ(processor->EnableSessionTimer(&refused), 0);
  }
  // A minimum below 90 does not make the call fail: the settings are taken and the minimum is
  // stored as 0.
  settings = {.m_nSessionExpires = 90, .m_nMinSE = 89};
  enable();
  EXPECT_EQ(processor->sessionTimerSettings()->m_nMinSE, 0);
}

TEST_F(TimedIncoming, The200NamesIntervalAndRefresher) {
  settings.m_bStandAloneTimer = 1;
  enable();
  // The caller's interval and refresher win over the settings, which fill in what is absent. 65566
  // is 65536 + 30, so an interval cut to 16 bits would turn into 30. Require appears only if the
  // caller supports the extension.
  const struct {
    Extras offer;
    const char* sessionExpires;
    const char* require;
  } cases[] = {
      {offering("600"), "600;refresher=uas", "timer"},
      {offering("600;refresher=uac"), "600;refresher=uac", "timer"},
      {offering("65566;some-long-parameter=1"), "65566;some-long-parameter=1;refresher=uas", "timer"},
      {{.headers = {"Supported: timer"}}, "1800;refresher=uas", "timer"},
      {{}, "1800;refresher=uas", ""},
  };
  for (const auto& [offer, sessionExpires, require] : cases) {
    establish(offer);
    EXPECT_EQ(ok.header("Session-Expires"), sessionExpires);
    EXPECT_EQ(ok.header("Require"), require) << sessionExpires;
  }
}

// Only a refresh and its 2xx name the interval and require the extension (RFC 4028, 7.1 and 9).
TEST_F(TimedIncoming, WhatThe200SaysOfTheTimerDoesNotReachTheBye) {
  enable();
  establish(offering("600"));
  EXPECT_EQ(ok.header("Session-Expires"), "600;refresher=uas");
  EXPECT_EQ(ok.header("Require"), "timer");
  // Require now has a value from the component beside the timer's. Only the timer's may go, so
  // dropping the whole header would be wrong.
  call->AddHeader("Require", "sec-agree", nullptr);
  const SipText bye = sendBye();
  EXPECT_EQ(bye.header("Session-Expires"), "") << bye;
  EXPECT_THAT(bye.values("Require"), ElementsAre("sec-agree"));
  bob.reply(bye, 200);
}

TEST_F(TimedIncoming, AShortIntervalIsRefusedUnseen) {
  enable();
  // 100 s lies below the configured minimum of 120. The stack answers 422 with that minimum by
  // itself, and the component hears of neither the INVITE nor its ACK.
  invite = bob.request("INVITE", offering("100"));
  const SipText refusal = bob.expectAfterTrying(422);
  EXPECT_EQ(refusal.header("Min-SE"), "120");
  bob.ack(invite, refusal);
  bob.expectSilence(1min);
  EXPECT_THAT(above.requests, IsEmpty());
}

TEST_F(TimedIncoming, RefreshesAreAskedForAndOnlyTheirFailureIsReported) {
  enable();
  establish(offering("200"));
  // The stack only says that a refresh is due; the component has to send it. The request is marked
  // as a refresh after UpdateEx has begun it and before it is sent.
  above.onReport = [&](auto&, rzErrorCodes code) {
    if (code != kCcRefreshByUpdateDue) return;
    ASSERT_EQ(call->UpdateEx(), 0);
    call->SetAsSessionRefreshRequest();
    ASSERT_EQ(call->UpdateExSend(nullptr, 0), 0);
  };

  SipText refresh = bob.expect("UPDATE", 1h);
  // The refresh falls due at half the interval: 200 s gives 100 s here, and the later 400 s gives
  // 200 s, counted from the 200 that granted it.
  EXPECT_EQ(refresh.time - ok.time, 100s);
  // The roles belong to the transaction. This side was the uas of the INVITE but sends the UPDATE,
  // so as refresher it is now the uac.
  EXPECT_THAT(refresh.values("Session-Expires"), ElementsAre("200;refresher=uac"));
  EXPECT_THAT(refresh.header("Supported"), HasSubstr("timer"));
  // The 422 is dealt with unseen: the stack raises the interval to the peer's minimum and repeats
  // the UPDATE.
  bob.reply(refresh, 422, {.headers = {"Min-SE: 400"}});
  refresh = bob.expect("UPDATE");
  EXPECT_THAT(refresh.values("Session-Expires"), ElementsAre("400;refresher=uac"));
  EXPECT_EQ(refresh.header("Min-SE"), "400");

  // Another request in between does not make the answer an ordinary one.
  const SipText info = sendInDialog("INFO");
  const SipText refreshed = bob.reply(refresh, 200, offering("400;refresher=uac"));
  bob.reply(info, 200);
  // Neither the 422 nor the successful refresh shows up here, only the request to refresh and the
  // INFO's result.
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcRefreshByUpdateDue, kCcInfoOk));

  refresh = bob.expect("UPDATE", 1h);
  EXPECT_EQ(refresh.time - refreshed.time, 200s);
  EXPECT_THAT(refresh.values("Session-Expires"), ElementsAre("400;refresher=uac"));
  bob.reply(refresh, 481);
  EXPECT_THAT(above.takeReports(), ElementsAre(kCcRefreshByUpdateDue, kCcRefreshTimedOut));
}

TEST_F(TimedIncoming, ASessionThatThePeerDoesNotRefreshExpires) {
  enable();
  establish(offering("300;refresher=uac"));
  // Bob has taken on the refreshing and does none. The component is told once the 300 s are over,
  // and the silence shows that the stack sends no BYE of its own.
  bob.expectSilence(300s);
  EXPECT_THAT(above.reports, ElementsAre(kCcSessionExpired));
}

}  // namespace
}  // namespace vesk::test
