// The headers that a connection builds by itself.

#include <algorithm>
#include <functional>

#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "tests/connection/MessageTest.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::MatchesRegex;

// Sets up a notifier with a fixed user, address and port, so that the tests can spell out the
// headers they expect. The usual path is messageAfter, which resets the device and the notifier,
// applies the change of one table row and returns a message tied to that notifier; no row inherits
// what an earlier one changed.
class OwnHeaders : public MessageTest {
 protected:
  using Change = std::function<void()>;

  OwnHeaders() { reset(); }

  // The device goes back to its defaults before its address is set, and the configuration is
  // reloaded before the new notifier is made. Assigning the new notifier destroys the old one,
  // whose bare pointer earlier messages were given, so a message from before a reset should not be
  // used with its notifier afterwards.
  void reset() {
    task.device() = {};
    task.device().address = "192.0.2.1";
    reloadConfig();
    notifier = make<SipConnectionNotifier>();
    notifier->SetSipPublicUserId("sip:alice@home.net");
    notifier->SetSipHomeDomainAddress("home.net");
    notifier->SetUEServerPort(5062);
  }

  // A message of the notifier, which has been set up afresh and then changed. With a status it is a response.
  Message messageAfter(const Change& change, const char* method, short status = 0) {
    // The change has to come after the reset, which would undo it, and before the second reload,
    // which lets a change of the sip configuration take effect.
    reset();
    if (change) change();
    reloadConfig();
    // A response starts as a parsed INVITE that already holds two Contact values, so a test that
    // then expects a single Contact also shows that the built one replaced both. The method is
    // overwritten below, which is how a row can ask for a 200 to OPTIONS.
    Message message = status ? received("To: <sip:a@b>\r\nContact: <sip:peer1>, <sip:peer2>") : newRequest();
    message->rzSipSetMethodName(method);
    message->rzSipSetStatusCode(status);
    message->rzSipSetConnNotifier(notifier.get());
    return message;
  }

  // Meant as a change for messageAfter, whose reload follows it. The Via and Contact expected of
  // it take the public address but keep port 5062 of the notifier, not the public port 40000.
  void goBehindNat() {
    config().normal.behindNat = 1;
    config().normal.publicAddress = "203.0.113.9";
    config().normal.publicPort = 40000;
    config().sip.keepAlive = 1;
    config().sip.sigComp = 1;
  }

  // Being a member of the derived fixture, it is destroyed before the members of the base
  // fixtures.
  std::unique_ptr<SipConnectionNotifier> notifier;
};

// A sip address gets the port and the parameter in the request URI, while To gets the parameter
// but no port. A urn gets neither and loses what follows its semicolon, and sos.animal falls back
// to plain sos. The rows with an empty To are addresses from which no To can be built, although
// "sip:@" still yields a request URI.
TEST_F(OwnHeaders, AddressTheRemoteParty) {
  // This makes 4 + 250 + 6 = 260 characters, which both the request URI and To must carry uncut.
  const std::string longUri = "sip:" + std::string(250, 'b') + "@x.org";
  const struct {
    std::string address;
    std::string uri;
    std::string to;
  } cases[] = {
      {"sip:bob@x.org", "sip:bob@x.org:5070;user=phone", "<sip:bob@x.org;user=phone>"},
      {longUri, longUri + ":5070;user=phone", '<' + longUri + ";user=phone>"},
      {"urn:service:sos.fire;x", "urn:service:sos.fire", "<urn:service:sos.fire>"},
      {"urn:service:sos.animal", "urn:service:sos", "<urn:service:sos>"},
      {"sip:@", "sip:@:5070;user=phone", ""},
      {"sip:bob@x.org\r\nX: y", "", ""},
  };
  for (const auto& c : cases) {
    const Message request = messageAfter({}, "MESSAGE");
    request->rzSipSetRemoteAddress(c.address.c_str());
    request->rzSipSetRemotePort(5070);
    request->rzSipSetParamNameVal("user=phone");
    request->rzSipInitRequestURI("MESSAGE");
    EXPECT_EQ(request->requestUri(), c.uri);
    // The result tells whether a To was built, so it is compared with whether the row expects one.
    EXPECT_EQ(request->rzSipInitToHeader(), !c.to.empty());
    EXPECT_EQ(request->headerValue("To"), c.to);
  }
}

TEST_F(OwnHeaders, NameTheUser) {
  // The lambda reaches the notifier through the fixture when it runs, so it changes the one that
  // the reset has just made, not the one that existed when the table was written.
  const Change tel = [&] { notifier->SetSipPublicUserId("tel:+15550100"); };
  const struct {
    Change change;
    const char* method;
    const char* from;
  } cases[] = {
      {[&] { notifier->SetSipDisplayName("A \"B\", \\"); }, "REGISTER", R"("A \"B\", \\" <sip:alice@home.net>)"},
      {[&] { notifier->SetSipDisplayName("Hotel: desk"); }, "REGISTER", R"("Hotel: desk" <sip:alice@home.net>)"},
      {tel, "REGISTER", "<sip:+15550100@home.net;user=phone>"},
      {tel, "INVITE", "<tel:+15550100>"},
  };
  for (const auto& c : cases) {
    const Message request = messageAfter(c.change, c.method);
    EXPECT_EQ(request->rzSipInitFromHeader(notifier.get()), 1);
    EXPECT_THAT(valuesOf(*request, "From"), ElementsAre(c.from));
    // Only a REGISTER goes on: it is addressed to the home domain, and its To names the same party
    // as its From.
    if (!request->hasMethod("REGISTER")) continue;
    request->rzSipInitRequestURI("REGISTER");
    request->rzSipInitToHeader();
    EXPECT_EQ(request->requestUri(), "sip:home.net");
    EXPECT_EQ(request->headerValue("To"), c.from);
  }

  // A line break in the display name would start a header of its own, X in this case, so none may
  // reach From. Without a notifier there is no user to name, and From turns anonymous, replacing
  // the value built before.
  const Message request = messageAfter([&] { notifier->SetSipDisplayName("A\r\nX: y"); }, "INVITE");
  request->rzSipInitFromHeader(notifier.get());
  EXPECT_FALSE(contains(request->headerValue("From"), '\n'));
  request->rzSipInitFromHeader(nullptr);
  EXPECT_EQ(request->headerValue("From"), "Anonymous <sip:Anonymous@anonymous.invalid>");
}

TEST_F(OwnHeaders, NumberAndIdentifyTheRequest) {
  const Message request = messageAfter([&] { config().operationMode = RZ_CONFIG_IMS_OPRT_DOVRA_MODE; }, "SUBSCRIBE");
  // The value set by hand must give way. The first build numbers the request 1 and the second 2,
  // so neither 77 nor the old method survives, and attaching the remembered headers afterwards
  // must not bring a second CSeq.
  request->setHeader("CSeq", "77 OLD");
  request->rzSipInitCSeqHeader();
  request->rzSipInitCSeqHeader();
  request->rzAttachTempHeaders();
  EXPECT_THAT(valuesOf(*request, "CSeq"), ElementsAre("2 SUBSCRIBE"));

  request->rzSipInitCallIDHeader();
  // Copied, because the next build gives the message another Call-ID to compare with this one.
  const std::string first(request->callId());
  EXPECT_THAT(first, MatchesRegex("[0-9]+_[0-9]+@192.0.2.1"));
  request->rzSipInitCallIDHeader();
  EXPECT_NE(request->callId(), first);

  // This request has no notifier and takes its first number from the clock: the milliseconds
  // modulo 2^30, but at least 1. A clock at 2^30 + 5 gives 5, and one at exactly 2^30 gives 1
  // instead of 0. The comparison reads the clock again, so it needs both readings to agree.
  const Message invite = newRequest("INVITE");
  invite->rzSipInitCSeqHeader();
  EXPECT_EQ(invite->cseqNumber(), std::max<std::uint64_t>(1, rzKelGetTimeInMilliSeconds() % (1U << 30)));
}

// Only a tag parameter of the header itself counts as the party's tag. One inside the angle
// brackets or the quoted name does not, nor does a longer name such as tagged, while case and
// spaces around the name make no difference. A 100 response is left without a tag.
TEST_F(OwnHeaders, TagTheLocalPartyOnce) {
  const std::string longTo = "<sip:%41%0D%0A" + std::string(270, 'a') + "@b>";
  // A tag without a value is still the party's tag, here and beyond the reach of the store's note of it.
  const std::string farUri = "<sip:" + std::string(300, 'a') + "@b>";
  const struct {
    std::string to;
    short status;
    bool getsTag;
  } cases[] = {
      {longTo, 180, true},
      {"<sip:a@b;tag=ofTheUri>", 200, true},
      {"\"x;tag=1\" <sip:a@b>", 180, true},
      {"<sip:a@b>;tagged=1", 180, true},
      {"<sip:a@b> ; TAG = 1", 200, false},
      {"<sip:a@b>;tag", 180, false},
      {"<sip:a@b>;x=1;tag=", 180, false},
      {farUri + ";tag", 180, false},
      {farUri + ";tag=far", 180, false},
      {"<sip:a@b>", 100, false},
  };
  // The tag is the clock's milliseconds cut to 32 bits. It is worked out once for all the rows and
  // lengths below, so the test needs a clock that stands still meanwhile.
  const std::string tag = ";tag=" + std::to_string(static_cast<std::uint32_t>(rzKelGetTimeInMilliSeconds()));
  for (const auto& c : cases) {
    const Message response = received("To: " + c.to);
    response->rzSipSetStatusCode(c.status);
    // Called twice, because the second call must find the tag of the first and add no other, yet
    // still report success.
    EXPECT_EQ(response->rzSipGenerateTagValue(), 0);
    EXPECT_EQ(response->rzSipGenerateTagValue(), 0);
    EXPECT_EQ(response->headerValue("To"), c.getsTag ? c.to + tag : c.to);
  }
  // The tagged value is joined in place up to a length and on the heap beyond it: either way it is whole.
  for (std::size_t length = 96; length <= 136; ++length) {
    // With 5 characters before and 3 after the run of letters, the values are 104 to 144
    // characters long before the tag is added. Going up one at a time meets the switch from one
    // way of joining to the other wherever it lies in that range.
    const std::string to = "<sip:" + std::string(length, 'a') + "@b>";
    const Message response = received("To: " + to);
    response->rzSipSetStatusCode(sip_status::kRinging);
    EXPECT_EQ(response->rzSipGenerateTagValue(), 0);
    EXPECT_EQ(response->headerValue("To"), to + tag) << length;
    EXPECT_EQ(";tag=" + std::string(response->toTag()), tag) << length;
  }

  // On a request the local party is in From, not To. Without a From the call returns 1, and once
  // there is one, the tag is that of the dialog instead of one made from the clock.
  const Message request = newRequest();
  EXPECT_EQ(request->rzSipGenerateTagValue(), 1);
  request->rzSipAddHeader("From", "<sip:a@b>");
  request->rzSipGetDialog()->rzSipUpDateLocalTag("ofTheDialog");
  request->rzSipGenerateTagValue();
  EXPECT_EQ(request->fromTag(), "ofTheDialog");
}

// The writer copies short pieces by words that overlap: every length up to well past them comes out whole and in place.
TEST_F(OwnHeaders, TheTextHoldsEveryNameAndValueAsStored) {
  // Names take letters from the front and values from the back, so a piece copied short or to the
  // wrong place shows up as wrong text. Length 3 gives "X01: XYZ". The names differ in length, so
  // no header replaces an earlier one.
  const std::string letters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const Message request = newRequest();
  std::string expected = "MESSAGE sip:bob@example.com SIP/2.0\r\n";
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string name = "X" + letters.substr(0, length - 1);
    const std::string value = letters.substr(letters.size() - length);
    ASSERT_EQ(request->rzSipSetHeader(name.c_str(), value.c_str()), 0) << name;
    expected += name + ": " + value + "\r\n";
  }
  EXPECT_EQ(textOf(*request), expected + "Content-Length: 0\r\n\r\n");
}

// Short lines are made in place and long ones on the heap: both read as the code, a space and the phrase.
TEST_F(OwnHeaders, TheStatusLineOfAResponseIsItsCodeAndPhrase) {
  // With "500 " in front, the line is 64 characters long, and 65 with the added q, whose different
  // letter shows whether the last character was kept. The code -32768 is the longest that a short
  // can have, six characters with its sign.
  const std::string longest(60, 'p');
  const struct {
    short code;
    std::string phrase;
  } cases[] = {{100, "Trying"}, {180, "Ringing"}, {-32768, "x"}, {500, longest}, {500, longest + "q"}, {699, ""}};
  for (const auto& c : cases) {
    const Message response = newIncoming();
    response->setOwnStatus(c.code, c.phrase);
    EXPECT_EQ(viewOf(response->responseLine()), std::to_string(c.code) + " " + c.phrase);
    EXPECT_EQ(viewOf(response->reasonPhrase()), c.phrase);
  }
  const Message response = newIncoming();
  // Goes through the whole range of codes without a given phrase, so the line has to agree with
  // the phrase table for each of them.
  for (short code = sip_status::kTrying; code <= sip_status::kHighest; ++code) {
    response->setOwnStatus(code);
    EXPECT_EQ(viewOf(response->responseLine()), std::to_string(code) + " " + std::string(reasonPhraseFor(code)));
    EXPECT_EQ(viewOf(response->reasonPhrase()), reasonPhraseFor(code));
  }
  // Codes just outside the range and at the ends of a short have no phrase. The line still ends in
  // its space, and the phrase reads as an empty string rather than null.
  for (const short code : {-32768, 0, 99, 700, 32767}) {
    response->setOwnStatus(code);
    EXPECT_EQ(viewOf(response->responseLine()), std::to_string(code) + " ") << code;
    EXPECT_STREQ(response->reasonPhrase(), "") << code;
    EXPECT_EQ(reasonPhraseFor(code), "") << code;
  }
}

// The text's status line is written with the digits of every code, those of three and all others, as the code and the
// phrase read. A negative code reads as 0.
TEST_F(OwnHeaders, TheTextStartsWithTheVersionTheCodeAndThePhrase) {
  // The four extra codes bring negative values and five digits, and the loop runs through codes of
  // one to four digits with each step in length, such as 99 to 100 and 999 to 1000.
  std::vector<short> codes = {-32768, -1, 32767, 10000};
  for (short code = 0; code <= 1100; ++code) codes.push_back(code);
  const Message response = newIncoming();
  for (const short code : codes) {
    response->setOwnStatus(code, "Some Phrase");
    // Here -1 is written as "SIP/2.0 0 Some Phrase", whereas responseLine() gives a negative code
    // with its sign.
    const std::string line = "SIP/2.0 " + std::to_string(std::max<short>(code, 0)) + " Some Phrase\r\n";
    EXPECT_EQ(textOf(*response).substr(0, line.size()), line) << code;
  }
  // With an empty phrase, the space after the code stays in the text.
  response->setOwnStatus(sip_status::kOk, "");
  EXPECT_THAT(textOf(*response), testing::StartsWith("SIP/2.0 200 \r\n"));
}

// The line of an own status is the one that it was given with, whatever changes after it, until another replaces it;
// whether it is read before the change or only after it.
TEST_F(OwnHeaders, TheStatusLineOfAResponseFollowsWhatReplacesIt) {
  // Code, phrase and line are set independently: a new code alone changes neither text, a new
  // phrase leaves the line alone, and a new line leaves the phrase. An empty line uncovers the
  // line of the own status again. Another own status overrides whatever was set before it, and
  // clearing takes away both texts, the line of the own status included.
  const struct {
    const char* name;
    std::function<void(SipConnection&)> change;
    const char* line;
    const char* phrase;
  } cases[] = {
      {"nothing", [](SipConnection&) {}, "180 Ringing", "Ringing"},
      {"code", [](SipConnection& r) { r.rzSipSetStatusCode(183); }, "180 Ringing", "Ringing"},
      {"phrase", [](SipConnection& r) { r.rzSipSetResponsePhrase("Rings"); }, "180 Ringing", "Rings"},
      {"line", [](SipConnection& r) { r.rzSipSetResponseLine("199 Early"); }, "199 Early", "Ringing"},
      {"empty line", [](SipConnection& r) { r.rzSipSetResponseLine(""); }, "180 Ringing", "Ringing"},
      {"own status", [](SipConnection& r) { r.setOwnStatus(200); }, "200 OK", "OK"},
      {"phrase, own status",
       [](SipConnection& r) {
         r.rzSipSetResponsePhrase("Rings");
         r.setOwnStatus(183);
       },
       "183 Session Progress", "Session Progress"},
      {"line, own status",
       [](SipConnection& r) {
         r.rzSipSetResponseLine("199 Early");
         r.setOwnStatus(200);
       },
       "200 OK", "OK"},
      {"cleared", [](SipConnection& r) { r.clearResponseTexts(); }, nullptr, nullptr},
      {"own status, cleared",
       [](SipConnection& r) {
         r.setOwnStatus(200);
         r.clearResponseTexts();
       },
       nullptr, nullptr},
  };
  // The phrase of the table is kept where it lies, one that is given is copied: both follow the same changes.
  for (const bool fromTable : {true, false}) {
    for (const bool readsFirst : {false, true}) {
      for (const auto& c : cases) {
        const Message response = newIncoming();
        if (fromTable) {
          response->setOwnStatus(sip_status::kRinging);
        } else {
          response->setOwnStatus(sip_status::kRinging, "Ringing");
        }
        // Reading here makes the line exist before the change. The runs without it ask for the
        // line only afterwards, when it must still show the phrase that the status was given with
        // and not a later one.
        if (readsFirst) EXPECT_STREQ(response->responseLine(), "180 Ringing") << c.name;
        c.change(*response);
        const std::string how = std::string(fromTable ? "" : ", given") + (readsFirst ? ", read first" : "");
        // EXPECT_STREQ accepts null and matches it only with null, so the cleared rows tell a
        // missing text from an empty one.
        EXPECT_STREQ(response->responseLine(), c.line) << c.name << how;
        EXPECT_STREQ(response->reasonPhrase(), c.phrase) << c.name << how;
      }
    }
  }
}

// Cleaning up a message traces each text that it frees, the phrase of an own status as well as one that is set.
TEST_F(OwnHeaders, CleaningUpTracesTheFreedPhrase) {
  // Each row leaves the message with or without a phrase. An own status that was cleared has none
  // left to free, so it must trace as little as a message that never had one.
  const struct {
    const char* name;
    std::function<void(SipConnection&)> set;
    bool traces;
  } cases[] = {
      {"nothing", [](SipConnection&) {}, false},
      {"own status", [](SipConnection& r) { r.setOwnStatus(180); }, true},
      {"given status", [](SipConnection& r) { r.setOwnStatus(180, "Ringing"); }, true},
      {"phrase", [](SipConnection& r) { r.rzSipSetResponsePhrase("Rings"); }, true},
      {"own status, cleared",
       [](SipConnection& r) {
         r.setOwnStatus(180);
         r.clearResponseTexts();
       },
       false},
  };
  for (const auto& c : cases) {
    const Message response = newIncoming();
    c.set(*response);
    // Emptied right before the cleanup, so that a trace from setting or clearing the texts cannot
    // pass for one of the cleanup.
    log.clear();
    response->CleanUpConnection();
    EXPECT_EQ(log.contains("Deleted m_strReasonPhrase"), c.traces) << c.name;
    EXPECT_EQ(response->reasonPhrase(), nullptr) << c.name;
  }
}

// A phrase that the caller gives is the message's own: the text that it was read from may end, or go on past it.
TEST_F(OwnHeaders, AnOwnStatusKeepsItsPhraseWhateverBecomesOfTheCallersText) {
  const Message response = newIncoming();
  {
    const std::string text = "Ringing, and a text that goes on well past the phrase";
    // The view stops at the comma, with no null behind it, and the text is gone when the block
    // ends. Keeping the pointer, or copying up to the next null, would show in the reads below.
    response->setOwnStatus(sip_status::kRinging, std::string_view(text).substr(0, 7));
  }
  EXPECT_STREQ(response->reasonPhrase(), "Ringing");
  EXPECT_STREQ(response->responseLine(), "180 Ringing");
}

// An IPv6 address is put in brackets, a server port of 0 gives way to 5060, and behind a NAT the
// public address and the two extra parameters appear.
TEST_F(OwnHeaders, ViaNamesThisEndWithAFreshBranch) {
  const std::pair<Change, const char*> cases[] = {
      {{}, "192.0.2.1:5062;branch=z9hG4bK[0-9]+"},
      {[&] { task.device().address = "2001:db8::1"; }, R"(\[2001:db8::1\]:5062;branch=z9hG4bK[0-9]+)"},
      {[&] { notifier->SetUEServerPort(0); }, "192.0.2.1:5060;branch=z9hG4bK[0-9]+"},
      {[&] { goBehindNat(); }, "203.0.113.9:5062;branch=z9hG4bK[0-9]+;keep;comp=sigcomp"},
  };
  for (const auto& [change, pattern] : cases) {
    const Message request = messageAfter(change, "INVITE");
    request->rzSipInitViaHeader();
    // Copied before the second build replaces the branch. That build must leave a single Via whose
    // branch differs from this one and is the one that rzSipGetBranchValue returns.
    const std::string first(request->topViaBranch());
    request->rzSipInitViaHeader();
    EXPECT_THAT(valuesOf(*request, "Via"), ElementsAre(MatchesRegex("SIP/2.0/UDP "s + pattern)));
    EXPECT_EQ(request->topViaBranch(), request->rzSipGetBranchValue());
    EXPECT_NE(request->topViaBranch(), first);
  }

  // The companion keeps whatever branch it is given, whatever its length.
  const Message request = newRequest();
  // The middle branch has 7 + 40 = 47 characters and stands between two short ones, so the value
  // has to grow and then shrink without keeping a rest of the longer one. Null leaves the last
  // branch in place.
  for (const std::string& branch : {"z9hG4bK1"s, "z9hG4bK" + std::string(40, 'x'), "z9hG4bK2"s}) {
    request->companion()->rzSipSetBranchValue(branch.c_str());
    EXPECT_STREQ(request->rzSipGetBranchValue(), branch.c_str());
  }
  request->companion()->rzSipSetBranchValue(nullptr);
  EXPECT_STREQ(request->rzSipGetBranchValue(), "z9hG4bK2");
}

// The rows pair each setting with messages that it affects and messages that it does not. The
// public GRUU replaces the address in a REFER request and an INVITE response, but not in a REFER
// response or a MESSAGE. The mobility tag goes on a MESSAGE request and an OPTIONS response, but
// not on a MESSAGE response. An emergency puts sos in the URI of a REGISTER only, yet gives the
// INVITE the instance too.
TEST_F(OwnHeaders, ContactFollowsTheConfiguration) {
  const Change emergency = [&] { notifier->SetMirelConfigId(kMirelEmergency); };
  const Change gruu = [&] {
    config().sip.gruu = 1;
    config().normal.publicGruu = "sip:alice@home.net;gr=1";
  };
  const Change sorel = [&] { config().operationMode = RZ_CONFIG_IMS_OPRT_SOREL_MODE; };
  const std::string plain = "<sip:alice@192.0.2.1:5062>";
  const std::string instance = ";+sip.instance=\"<urn:gsma:imei:49015420-323751-8>\"";
  const struct {
    Change change;
    const char* method;
    short status;
    std::string contact;
  } cases[] = {
      {{}, "INVITE", 0, plain},
      {{}, "INVITE", 200, plain},
      {{}, "REGISTER", 0, plain + instance},
      {emergency, "REGISTER", 0, "<sip:alice@192.0.2.1:5062;sos>" + instance},
      {emergency, "INVITE", 0, plain + instance},
      {[&] { task.device().address = "2001:db8::1"; }, "INVITE", 0, "<sip:alice@[2001:db8::1]:5062>"},
      {[&] { goBehindNat(); }, "INVITE", 0, "<sip:alice@203.0.113.9:5062;transport=tcp;comp=sigcomp>"},
      {[&] { notifier->SetSipPublicUserId("tel:+1555"); }, "INVITE", 0, "<sip:+1555@192.0.2.1:5062;user=phone>"},
      {gruu, "REFER", 0, "<sip:alice@home.net;gr=1>"},
      {gruu, "INVITE", 183, "<sip:alice@home.net;gr=1>"},
      {gruu, "REFER", 202, plain},
      {gruu, "MESSAGE", 0, plain},
      {sorel, "MESSAGE", 0, plain + ";mobility=\"mobile\""},
      {sorel, "OPTIONS", 200, plain + ";mobility=\"mobile\""},
      {sorel, "MESSAGE", 200, plain},
  };
  for (const auto& c : cases) {
    const Message message = messageAfter(c.change, c.method, c.status);
    message->rzSipInitContactHeader();
    EXPECT_THAT(valuesOf(*message, "Contact"), ElementsAre(c.contact)) << c.method << ' ' << c.status;
  }
}

// The Contact that the connection builds takes the place of one that the application had set, on a request as on a
// response: what the application set is no longer remembered to come back.
TEST_F(OwnHeaders, ContactForgetsTheOneTheApplicationSet) {
  for (const short status : {0, 200}) {
    const Message message = messageAfter({}, "INVITE", status);
    message->rzSetHeaderInTempArray("Contact", "<sip:app@192.0.2.7>");
    message->rzSetHeaderInTempArray("Subject", "kept");
    // Makes sure that both headers were remembered to begin with; otherwise the check that Contact
    // is gone would prove nothing.
    ASSERT_EQ(message->companion()->tempHeaders().size(), 2u) << status;
    message->rzSipInitContactHeader();
    EXPECT_THAT(valuesOf(*message, "Contact"), ElementsAre("<sip:alice@192.0.2.1:5062>")) << status;
    std::vector<std::string> remembered;
    for (const auto& [name, value] : message->companion()->tempHeaders()) remembered.emplace_back(name);
    EXPECT_THAT(remembered, ElementsAre("Subject")) << status;
  }
}

TEST_F(OwnHeaders, FeatureTagsReplaceEachOther) {
  const Message request = messageAfter({}, "INVITE");
  request->rzSipInitContactHeader();
  request->setContactFeatureTags("+a");
  // The second set of tags takes the place of the first instead of joining it. The message keeps
  // the tags, so a rebuilt Contact has them again without being told, until an empty string
  // removes them.
  request->setContactFeatureTags("+b=\"1,2\"");
  EXPECT_THAT(valuesOf(*request, "Contact"), ElementsAre("<sip:alice@192.0.2.1:5062>;+b=\"1,2\""));
  request->rzSipInitContactHeader();
  EXPECT_THAT(valuesOf(*request, "Contact"), ElementsAre("<sip:alice@192.0.2.1:5062>;+b=\"1,2\""));
  request->setContactFeatureTags("");
  EXPECT_EQ(request->headerValue("Contact"), "<sip:alice@192.0.2.1:5062>");
}

// A Contact is built in a room of its own, and one that outgrows it, once or several times, is whole all the same:
// the feature tags take it out of the room, and a REGISTER's instance after them may make it grow again.
TEST_F(OwnHeaders, ContactIsWholeAcrossTheEndOfItsRoom) {
  const std::string plain = "<sip:alice@192.0.2.1:5062>";
  const std::string instance = ";+sip.instance=\"<urn:gsma:imei:49015420-323751-8>\"";
  for (const char* method : {"INVITE", "REGISTER"}) {
    // An INVITE's Contact has 26 characters of address, a semicolon and the tags, so it grows from
    // 232 to at least 1100 characters over the loop, and a REGISTER adds 50 more for the instance.
    // Small steps put the end of the room at different places within the tags and the instance.
    for (std::size_t length = 200; length <= 1100; length += 7) {
      const std::string tags = "+t=\"" + std::string(length, 'x') + "\"";
      const Message request = messageAfter({}, method);
      request->rzSipInitContactHeader();
      request->setContactFeatureTags(tags.c_str());
      // The second build starts from the kept tags, so it assembles the long value in one go,
      // while the call before it had to extend a Contact that was already there.
      request->rzSipInitContactHeader();
      const std::string expected = plain + ";" + tags + (std::string_view(method) == "REGISTER" ? instance : "");
      EXPECT_THAT(valuesOf(*request, "Contact"), ElementsAre(expected)) << method << ' ' << length;
    }
  }
}

// A bare host or IPv6 address is made into a URI with the notifier's proxy port and lr, whereas a
// proxy that is already a sip URI is taken as it stands, without port or lr.
TEST_F(OwnHeaders, RouteIsTheProxyThenTheServiceRoute) {
  const std::pair<const char*, const char*> cases[] = {
      {"2001:db8::9", "<sip:[2001:db8::9]:5070;lr>"},
      {"proxy.net", "<sip:proxy.net:5070;lr>"},
      {"sip:proxy.net", "<sip:proxy.net>"},
  };
  for (const auto& [proxy, first] : cases) {
    const Message request = messageAfter([&] { task.device().address = "2001:db8::1"; }, "INVITE");
    // The port and the proxy are set after messageAfter, because its reset would discard them.
    notifier->SetPCSCFServerPort(5070);
    config().normal.outboundProxy = proxy;
    // The service route is learned from a received message tied to the same notifier, and the
    // request below then finds it there behind the proxy.
    const Message registered = received("Service-Route: <sip:s1>\r\nService-Route: <sip:s2>");
    registered->rzSipSetConnNotifier(notifier.get());
    EXPECT_EQ(registered->rzSipSetServiceRoute(kMirelNormal), 1);

    request->rzSipInitRouteHeader();
    // A second build must replace the routes, not add them again. The joined text has a bare comma
    // after the proxy, but a comma and a space between the service routes.
    request->rzSipInitRouteHeader();
    EXPECT_THAT(valuesOf(*request, "Route"), ElementsAre(first, "<sip:s1>", "<sip:s2>"));
    EXPECT_EQ(request->GetInviteRoute(), first + ",<sip:s1>, <sip:s2>"s);
  }

  // With an empty proxy the build writes no Route and leaves its reason in the last error code.
  const Message request = messageAfter([&] { config().normal.outboundProxy = ""; }, "INVITE");
  request->rzSipInitRouteHeader();
  EXPECT_FALSE(request->hasHeader("Route"));
  EXPECT_EQ(request->rzSipGetLastErrorCode(), kErrNoMemory);
}

TEST_F(OwnHeaders, ReceivedRoutesSurviveWhole) {
  // The commas inside the quoted name and inside the angle brackets belong to their values, so
  // there are two routes and not four. The v is the short form of Via.
  const Message message = received("Record-Route: \"a,b\" <sip:r1>, <sip:%41,b@r2>\r\nv: SIP/2.0/UDP a, SIP/2.0/UDP b");
  message->rzSipInitRecordRouteHeader();
  message->rzSipInitRecordRouteHeader();
  const std::string routes = message->joinedHeader("Record-Route");
  EXPECT_EQ(routes, "\"a,b\" <sip:r1>,<sip:%41,b@r2>");

  // The order is reversed at first, and kept as received once the dialog notes that the routes
  // came in a request. Reversing must split at the comma between the routes only.
  EXPECT_STREQ(Text(message->rzSipRearrangeRecordRoute(routes.c_str())).get(), "<sip:%41,b@r2>, \"a,b\" <sip:r1>");
  message->rzSipGetDialog()->rzSipSetRecordRouteRcvIn(kRecordRouteInRequest);
  EXPECT_EQ(Text(message->rzSipRearrangeRecordRoute(routes.c_str())).get(), routes);

  // The Via values are stored before they are removed, so those that come back can only be the
  // stored ones, in their old order.
  message->rzSipStoreInviteViaHeaders();
  message->removeHeaderAllValues("Via");
  message->companion()->rzSipAddInviteViaHeaders();
  EXPECT_THAT(valuesOf(*message, "Via"), ElementsAre("SIP/2.0/UDP a", "SIP/2.0/UDP b"));
}

TEST_F(OwnHeaders, ExtrasComeFromTheNotifierAndTheRegistration) {
  const Message request = messageAfter({}, "INVITE");
  // Asked for requests, the call adds A, and C which is for all messages, but not B, which is for
  // responses. The entry with the value a>b does not appear either.
  notifier->setAppSpecificHeaders(
      {{"A", "1", kSipRequests}, {"B", "2", kSipResponses}, {"Bad", "a>b"}, {"C", "3", kAllSipMessages}});
  config().normal.securityVerify = "ipsec-3gpp;q=0.1, tls;q=0.2";

  request->rzSipAddAppSpecificHeaders(kSipRequests);
  request->rzSipAddSecurityVerifyHeader();
  // The repeated call must not add a second header. The expected text runs from the end of the
  // request line to the start of Content-Length, which leaves no place for a header that is not
  // listed.
  request->rzSipAddSecurityVerifyHeader();
  EXPECT_THAT(textOf(*request),
              testing::HasSubstr("2.0\r\nA: 1\r\nC: 3\r\nSecurity-Verify: ipsec-3gpp;q=0.1,tls;q=0.2\r\nContent-L"));
}

TEST_F(OwnHeaders, AccessNetworkInfoFollowsTheRadioAndTheOperator) {
  const struct {
    KelAccessType type;
    int mode;
    const char* value;
  } cases[] = {
      {kKelAccessGeran, 3, "3GPP-GERAN; cgi-3gpp=0010100020000101"},
      {kKelAccessUtranTdd, 3, "3GPP-UTRAN-TDD; utran-cell-id-3gpp=0010100020000101"},
      {kKelAccessUtranFdd, 6, "3GPP-UTRAN; utran-cell-id-3gpp=0010100020000101"},
      {kKelAccessEutranFdd, 3, "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000101"},
      {kKelAccessEutranTdd, 4, "3GPP-E-UTRAN-TDD; utran-cell-id-3gpp=001010000101"},
      {kKelAccessCdma1x, 6, "3GPP2-1X; ci-3gpp2=1234567812FFFF"},
      {kKelAccessHrpd, 3, "3GPP2-1X-HRPD; ci-3gpp2=1234123412341234123412341234123411"},
      {kKelAccessWlanB, 3, "IEEE-WLAN-802.11b; i-wlan-node-id=00005E005301"},
      {kKelAccessWlan, 5, "IEEE-802.11; i-wlan-node-id=000000000000;local-time-zone=\"UTC+05:30\""},
      {kKelAccessUnknown, 3, nullptr},
  };
  const Message request = messageAfter({}, "INVITE");
  // 330 minutes are five and a half hours, which the row of plain WLAN shows as UTC+05:30.
  task.device().utcOffsetMinutes = 330;
  // The fixture's own address serves as the profile pointer although there is no profile behind
  // it, so nothing may read through it.
  notifier->SetDCMProfileId(reinterpret_cast<RzDcmProfile*>(this));
  notifier->SetPDPID(6);
  for (const auto& c : cases) {
    // One message serves all rows: the access type and the mode are changed in place and the value
    // is generated afresh, so it must not be kept from the row before. An unknown access gives
    // null, not an empty string.
    task.device().access.type = c.type;
    config().operationMode = c.mode;
    reloadConfig();
    EXPECT_STREQ(request->rzSipIMSGeneratePAccessNetworkInfo(), c.value);
  }

  // Replaces the whole access description, with defaults for all but the empty network code. The
  // value is then null, and the log names the lookup that failed.
  task.device().access = {.mnc = ""};
  EXPECT_EQ(request->rzSipIMSGeneratePAccessNetworkInfo(), nullptr);
  EXPECT_TRUE(log.contains("rzKelGetMNC Failed"));
}

}  // namespace
}  // namespace vesk::test
