// Which transaction or subscription a received message belongs to, and what a request must carry.

#include "sip/inc/connection/SipParser.h"
#include "sip/inc/transaction/TransactionMatch.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

class TransactionMatch : public ConnectionFlow {
 protected:
  // Builds a message from text alone, without sending it, so that a test can hand it straight to
  // the matching code. The Via is always the first header; further headers come in lines,
  // separated by CRLF but without one at the end.
  static std::unique_ptr<SipConnection> parsed(const std::string& startLine, const std::string& via,
                                               const std::string& lines) {
    const std::string text = startLine + "\r\nVia: " + via + "\r\n" + lines + "\r\n\r\n";
    auto message = make<SipConnection>(kResponseCarrier);
    // The length given includes the terminating zero and must fit an unsigned short.
    SipParser::ParseAndInitializeSipConn(message.get(), text.c_str(), static_cast<unsigned short>(text.size() + 1), 0);
    return message;
  }
};

// The near misses share a beginning or an end with the stored values: 11 and 21 against CSeq 1,
// INVITES against INVITE, and a branch with one x more. Leading zeros and extra blanks do not
// count, so "001   INVITE" still matches. A Via that cannot be read has a result of its own, apart
// from a plain mismatch.
TEST_F(TransactionMatch, NumbersMethodsAndBranchesAreComparedWhole) {
  start();
  const std::string via = "SIP/2.0/UDP 192.0.2.2;branch=z9hG4bKone";
  bob.request("INVITE", {.headers = {"Via: " + via, "CSeq: 1 INVITE", "Supported: 100rel"}});
  SipServerConnection* stored = app.lastRequest();
  // The caller supports 100rel, so this 183 waits for a PRACK and keeps timer R running, which the
  // end of the test relies on.
  respond(stored, 183);

  const struct {
    const char* startLine;
    std::string via;
    const char* lines;
    unsigned short expected;
  } cases[] = {
      {"SIP/2.0 200 OK", via, "CSeq: 1 INVITE", 0},
      {"SIP/2.0 200 OK", via, "CSeq: 001   INVITE", 0},
      {"SIP/2.0 200 OK", via, "CSeq: 11 INVITE", kNoTransactionMatch},
      {"SIP/2.0 200 OK", via, "CSeq: 1 INVITES", kNoTransactionMatch},
      {"SIP/2.0 200 OK", via, "CSeq: 1 CANCEL", kNoTransactionMatch},
      {"SIP/2.0 200 OK", via + "x", "CSeq: 1 INVITE", kNoTransactionMatch},
      {"SIP/2.0 200 OK", "SIP/2.0/UDP 192.0.2.2", "CSeq: 1 INVITE", kNoTransactionMatch},
      {"SIP/2.0 200 OK", "nonsense", "CSeq: 1 INVITE", kUnparsableForMatch},
      {"INVITE sip:a SIP/2.0", via, "CSeq: 1 INVITE", 0},
      {"INVITE sip:a SIP/2.0", via, "CSeq: 21 INVITE", kNoTransactionMatch},
      {"CANCEL sip:a SIP/2.0", via, "CSeq: 1 CANCEL", 0},
      {"CANCEL sip:a SIP/2.0", via + "x", "CSeq: 1 CANCEL", kNoTransactionMatch},
      {"ACK sip:a SIP/2.0", via, "CSeq: 10 ACK", kNoTransactionMatch},
      {"ACK sip:a SIP/2.0", "nonsense", "CSeq: 1 ACK", kUnparsableForMatch},
      {"PRACK sip:a SIP/2.0", via + "x", "CSeq: 2 PRACK\r\nRAck: 2 1 INVITE", kNoTransactionMatch},
      {"PRACK sip:a SIP/2.0", via + "x", "CSeq: 2 PRACK\r\nRAck: 1 11 INVITE", kNoTransactionMatch},
      {"PRACK sip:a SIP/2.0", via + "x", "CSeq: 2 PRACK", kNoTransactionMatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored->rzSipValidateTransaction(parsed(c.startLine, c.via, c.lines).get()), c.expected)
        << c.startLine << " " << c.via << " " << c.lines;
  }

  // None of the messages above may have stopped the timer, not even the PRACKs with a wrong or
  // absent RAck. The PRACK that does match comes last because matching it has an effect: it stops
  // timer R. Its RAck names response 1 to CSeq 1 INVITE.
  EXPECT_TRUE(stored->transaction(0)->hasTimer(kTimerR));
  EXPECT_EQ(
      stored->rzSipValidateTransaction(parsed("PRACK sip:a SIP/2.0", via, "CSeq: 2 PRACK\r\nRAck: 1 1 INVITE").get()),
      0);
  EXPECT_FALSE(stored->transaction(0)->hasTimer(kTimerR));
}

// The package name is compared whole, so presence.winfo is not presence, and a name inside a
// parameter does not count. A subscription without an id takes a NOTIFY with any of the ids tried
// here, but one with id=7 refuses id=77. Other parameters, such as x, are passed over.
TEST_F(TransactionMatch, ANotifyNeedsTheVeryPackageThatWasSubscribedTo) {
  start();
  const struct {
    const char* subscribed;
    const char* notified;
    int expected;
  } cases[] = {
      {"presence", "presence", 1}, {"presence", "presence ;id=7", 1},       {"presence", "presence.winfo", 0},
      {"reg", "dialog;x=reg", 0},  {"presence;id=7", "presence;x;id=7", 1}, {"presence;id=7", "presence;id=77", 0},
      {nullptr, "refer;id=2", 1},
  };
  for (const auto& c : cases) {
    // A REFER sets up its subscription without an Event header of its own, and its NOTIFY then
    // carries the refer package.
    SipClientConnection* subscription = newRequest(c.subscribed ? "SUBSCRIBE" : "REFER");
    if (c.subscribed) subscription->setHeader("Event", c.subscribed);
    subscription->send();
    const auto notify = parsed("NOTIFY sip:a SIP/2.0", "SIP/2.0/UDP h", std::string("Event: ") + c.notified);
    EXPECT_EQ(subscription->rzSipMatchNotifyEvent(notify.get()), c.expected) << c.notified;
  }
}

// Each row changes one header of a request that is otherwise valid, so a 0 can only come from that
// header. The Subject row shows that the request passes before anything is spoilt.
TEST_F(TransactionMatch, ARequestNeedsFiveValidHeadersAndTheMagicCookie) {
  start();
  const struct {
    const char* name;
    const char* value;
    int expected;
  } cases[] = {
      {"Subject", "anything", 1},
      {"From", "", 0},
      {"To", "", 0},
      {"Call-ID", "", 0},
      {"Call-ID", "a@b@c", 0},
      {"CSeq", "", 0},
      {"CSeq", "one OPTIONS", 0},
      {"Via", "SIP/2.0/UDP h", 0},
      {"Via", "SIP/2.0/UDP h;branch=xz9hG4bK1", 0},
      {"Via", "SIP/2.0/UDP h;branch", 0},
      {"Via", "SIP/2.0/UDP h;x=z9hG4bK1", 0},
      {"Via", "SIP/2.0/UDP h;BRANCH=z9hG4bK1", 1},
      {"Via", "SIP/2.0/UDP h;x=\"a,b\";branch=z9hG4bK1", 1},
      {"Via", "SIP/2.0/UDP h:99999;branch=z9hG4bK1", 1},
  };
  for (const auto& c : cases) {
    const auto request = parsed("OPTIONS sip:a SIP/2.0", "SIP/2.0/UDP h;branch=z9hG4bK1",
                                "f: <sip:b@h>;tag=1\r\nt: <sip:a@h>\r\ni: a@b\r\nCSeq: 1 OPTIONS");
    // The request has the short names f, t and i while the rows use the long ones, so both forms
    // must lead to the same header.
    request->replaceHeader(c.name, c.value);
    EXPECT_EQ(request->rzSipCheckMandatoryHeaders(), c.expected) << c.name << ": " << c.value;
  }
}

// A Via without a branch and one whose branch lacks the magic cookie are refused with lines of their own.
TEST_F(TransactionMatch, TheCheckTellsAMissingBranchFromAnOldOne) {
  start();
  constexpr std::string_view kMissing = "branch not present in via header";
  constexpr std::string_view kOld = "branch in via does not start with magic cookie";
  // A branch without a value counts as present but old, not as missing. Text inside quotes is no
  // parameter, so the branch in x="a,b;branch=z9hG4bK1" is missing.
  const std::pair<const char*, std::string_view> cases[] = {
      {"SIP/2.0/UDP h", kMissing},
      {"SIP/2.0/UDP h;x=z9hG4bK1", kMissing},
      {"SIP/2.0/UDP h;x=\"a,b;branch=z9hG4bK1\"", kMissing},
      {"SIP/2.0/UDP h;branch", kOld},
      {"SIP/2.0/UDP h;branch=xz9hG4bK1", kOld},
      {"SIP/2.0/UDP h:99999;branch=1", kOld},
  };
  for (const auto& [via, expected] : cases) {
    const auto request =
        parsed("OPTIONS sip:a SIP/2.0", via, "f: <sip:b@h>;tag=1\r\nt: <sip:a@h>\r\ni: a@b\r\nCSeq: 1 OPTIONS");
    // Drops the lines of parsing and of earlier rows, so that what is found below comes from this
    // check.
    log.clear();
    EXPECT_EQ(request->rzSipCheckMandatoryHeaders(), 0) << via;
    EXPECT_TRUE(log.contains("SipConnection::rzSipCheckMandatoryHeaders | " + std::string(expected))) << via;
    EXPECT_FALSE(log.contains(expected == kMissing ? kOld : kMissing)) << via;
  }
}

TEST_F(TransactionMatch, TheCheckReadsTheViaThatTheRequestHasNow) {
  start();
  const auto request = parsed("OPTIONS sip:a SIP/2.0", "SIP/2.0/UDP h;branch=z9hG4bK1",
                              "f: <sip:b@h>;tag=1\r\nt: <sip:a@h>\r\ni: a@b\r\nCSeq: 1 OPTIONS");
  // The answers go 1, 0, 1 as the Via changes, so neither a good nor a bad result may be
  // remembered from an earlier check.
  EXPECT_EQ(request->rzSipCheckMandatoryHeaders(), 1);
  request->replaceHeader("Via", "SIP/2.0/UDP h;branch=1");
  EXPECT_EQ(request->rzSipCheckMandatoryHeaders(), 0);
  request->replaceHeader("Via", "SIP/2.0/UDP h;branch=z9hG4bK2");
  EXPECT_EQ(request->rzSipCheckMandatoryHeaders(), 1);
}

}  // namespace
}  // namespace vesk::test
