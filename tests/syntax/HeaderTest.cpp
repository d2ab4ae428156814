/*
 * Exercises SipHeader, its parameter list and the body part that owns headers. Much of it compares
 * two readings of one value: SipHeader::validate must return the very code that building a header
 * leaves in lastError, for a table of values and for random ones put together from pieces. The
 * random tests have fixed seeds, so a failure comes back on the next run, and they trace the name
 * and value at hand. The other tests change one object step by step and check its texts, so the
 * order of their calls matters.
 */
#include <functional>
#include <random>
#include <string>

#include "host/kel/Memory.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

using Header = HostTest;

// Only parameters of the header itself are reordered; those inside the angle brackets stay as
// written. Ends are trimmed and inner white space is kept. Authorization headers separate
// parameters by commas, which is why "Digest a=1;b=2" is refused. The long rows look for a
// repeated name far down the list: b to s are 18 names, and a 19th that is R or B is refused,
// while 19 different ones pass.
TEST_F(Header, ParsesAndWritesParametersNewestFirst) {
  const struct {
    const char* name;
    const char* value;
    const char* expected;
  } cases[] = {
      {"Via", "SIP/2.0/UDP host:5060;branch=z9hG4bK1;rport", "Via: SIP/2.0/UDP host:5060;rport;branch=z9hG4bK1"},
      {"Via", "a;received=2001:db8::1;maddr=[::1]", "Via: a;maddr=[::1];received=2001:db8::1"},
      {" To ", " \"B\xC3\xB6;b\" <sip:b@h;lr?a=b> ; tag = 1 ", "To: \"B\xC3\xB6;b\" <sip:b@h;lr?a=b>;tag=1"},
      {"To", "<tel:+1;ext=2;b;a>;tag=1", "To: <tel:+1;ext=2;b;a>;tag=1"},
      {"To", "<tel:+1;a;ext=2>", "To: <tel:+1;a;ext=2>"},
      {"To", "<urn:service:sos>", "To: <urn:service:sos>"},
      {"m", R"(<sip:a@h>,<sip:b@h>;+sip.instance="<urn:a;b>")", R"(m: <sip:a@h>,<sip:b@h>;+sip.instance="<urn:a;b>")"},
      {"Subject", "x \r\n y  ", "Subject: x \r\n y"},
      {"authorization", R"(Digest username="a" , realm="b,c")", R"(authorization: Digest realm="b,c",username="a")"},
      {"WWW-Authenticate", "Digest a=1;b=2", kRefused},
      {"Call ID", "a", kRefused},
      {"", "a", kRefused},
      {"X", " ", kRefused},
      {"X", "a>b", kRefused},
      {"X", "a\xC3\xA9", kRefused},
      {"X", "a\r\nVia: b", kRefused},
      {"X", "\"a", kRefused},
      {"X", "a;", kRefused},
      {"X", "a;b=", kRefused},
      {"X", "a;b=1;B=2", kRefused},
      {"X", "a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;R", kRefused},
      {"X", "a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;B", kRefused},
      {"X", "a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;rr;S", "X: a;S;rr;r;q;p;o;n;m;l;k;j;i;h;g;f;e;d;c;b"},
      {"X", "a;tag=\"1\"", kRefused},
      {"X", "a;tag=ab cd", kRefused},
      {"To", "<sip:a@h:99999>", kRefused},
      {"To", "<sip:a@h;lr;lr>", kRefused},
      {"To", "<tel:+1", kRefused},
      {"Via", "SIP/2.0/UDP 10.0.0.1:5060;received=10.0.0.2;rport;branch=z9hG4bK-1",
       "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-1;rport;received=10.0.0.2"},
      {"CSeq", "1 INVITE", "CSeq: 1 INVITE"},
      {"X", "a  b;c", "X: a  b;c"},
      {"X", "a ;b", "X: a;b"},
      {"X", "a;b ;c", "X: a;c;b"},
      {"X", "a;b; c", "X: a;c;b"},
      {"X", "a;b;c;d;e;f;g;h;i", "X: a;i;h;g;f;e;d;c;b"},
      {"X", "a;b;c;d;e;f;g;h;i;B", kRefused},
      {"X", "a;b;B", kRefused},
      {"X", "a;b=1=2", kRefused},
      {"X", "a;b=c:d", kRefused},
      {"X", "a;tag=1:2", kRefused},
      {"X", "a\tb", "X: a\tb"},
      {"To", "<sip:a@h>;tag=1;TAG=2", kRefused},
      {"To", "<sip:a@h>;tag=1;x=[::1]", "To: <sip:a@h>;x=[::1];tag=1"},
  };
  for (const auto& [name, value, expected] : cases) {
    SCOPED_TRACE(value);
    SipHeader header(name, value);
    // The codes themselves must match, so it is not enough that both readings refuse the value.
    EXPECT_EQ(SipHeader::validate(name, value), header.lastError());
    EXPECT_EQ(written(header), expected);
  }
}

// The check that a received header passes takes the plain shapes in one pass, and must come to the same verdict as
// the full reading of the value: random values made of the pieces where the two could part.
TEST_F(Header, ValidatesAsTheFullReadingParses) {
  // Beside plain values there are those that need more care: double spaces, a tab, a comma, an
  // address, an open quote, a stray ">" and a byte beyond ASCII.
  constexpr std::string_view kValues[] = {
      "a",   "a b", "a  b",     "a,b", "a\tb", " a", "1 INVITE", "", "a:", "<sip:a@h>", "\"q\" <sip:a@h>",
      "\"a", "a>",  "a\xC3\xA9"};
  // Repeated entries weight the choice: three picks in six give a plain ";", so enough values stay
  // well-formed to reach their later parameters.
  constexpr std::string_view kSeparators[] = {";", ";", ";", " ;", "; ", ";\r\n "};
  // "tag" and "b" occur in two cases, so repeated names that differ only in case turn up often,
  // and the empty name tests a separator with nothing behind it.
  constexpr std::string_view kNames[] = {"tag", "TAG", "b", "B", "x", "y", "z", "a.b", ""};
  constexpr std::string_view kEquals[] = {"=", "=", " = "};
  constexpr std::string_view kParameterValues[] = {"1",     "z9hG4bK", "a.b",  "",    "\"q,r\"",
                                                   "[::1]", "1:2",     "1::2", "b=c", "~"};
  constexpr std::string_view kEnds[] = {"", "", "", "", " ", ";", ",", ":", "\""};
  std::mt19937 random(7);
  // The remainder is taken directly because the standard fixes the numbers of mt19937 but not
  // those of its distributions. Thus the values are the same with any standard library.
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int round = 0; round < 20000; ++round) {
    std::string value(pick(kValues));
    // Zero to ten parameters. The comparison sees the count before it is lowered, so a count of
    // zero ends the loop although the type is unsigned.
    for (auto parameters = random() % 11; parameters-- > 0;) {
      value.append(pick(kSeparators)).append(pick(kNames));
      if (random() % 2 == 0) value.append(pick(kEquals)).append(pick(kParameterValues));
    }
    value.append(pick(kEnds));
    // What a value may hold depends on the name, so each value is tried as a header without
    // special meaning and as one that holds an address.
    for (const char* name : {"X", "To"}) {
      SCOPED_TRACE(testing::Message() << name << ": " << value);
      // ASSERT ends the test at the first difference, which keeps one cause from filling the log
      // with thousands of failures.
      ASSERT_EQ(SipHeader::validate(name, value), SipHeader(name, value).lastError());
    }
  }
}

// While nothing is logged, the check also takes SIP URIs in angle brackets in one pass; the verdict stays that of the
// full reading: random values of names, URIs and parameters, with the pieces where the two could part.
TEST_F(Header, ValidatesAddressesAsTheFullReadingParses) {
  // This is what lets the test reach the one-pass reading. With a sink set, the check would go
  // through the full reading, and the comparison would say little.
  host::setLogSink({});
  // Some of these cannot be a display name, or hold a second URI, so the search for the opening
  // "<" is tested as well.
  constexpr std::string_view kNames[] = {"", "", "a ", "a b ", "a  b ", "\"q\" ", "a<sip:x@h>", " ", "a\t", "a@b "};
  constexpr std::string_view kUris[] = {"<sip:a@h>",           "<sip:a@127.0.0.1:5060>",
                                        "<sips:a@[::1]:5061>", "<sip:h>",
                                        "<sip:a@h:99999>",     "<sip:a@h:0>",
                                        "<sip:a@1.2.3.256>",   "<sip:a@h;lr>",
                                        "<sip:a@h;lr;LR>",     "<sip:a@h;x=y?a=b>",
                                        "<sip:%41@h>",         "<sip:a:b@h>",
                                        "<sip:a@-h>",          "<sip:a@h",
                                        "<sip:a@h>>",          "<tel:+1>",
                                        "<mailto:a@b>",        "<urn:service:sos>",
                                        "<sip:a@h.>",          "<sip:a@1.2.3.4.5>",
                                        "<sip:a b@h>",         "<>",
                                        "<sip:a@h:>",          "<SIP:A@H>",
                                        "<sip:a@h;x=\"y\">",   "<sip:a@h> <sip:b@h>"};
  // What follows the ">" is often nothing, so that the parameters behind it get read.
  constexpr std::string_view kAfters[] = {"", "", "", "x", ">", " ", "<sip:b@h>", "\"", " b"};
  constexpr std::string_view kParameters[] = {";tag=1",  ";tag=1",     ";TAG=2",   ";x", ";x=y", ";x=[::1]",
                                              "; tag=1", ";tag=\"1\"", ";tag=a:b", ";",  ",",    ";expires=60"};
  std::mt19937 random(11);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int round = 0; round < 20000; ++round) {
    std::string value = std::string(pick(kNames)).append(pick(kUris)).append(pick(kAfters));
    // Up to three parameters are enough for a tag to meet a second one in either case.
    for (auto parameters = random() % 4; parameters-- > 0;) value.append(pick(kParameters));
    for (const char* name : {"To", "X"}) {
      SCOPED_TRACE(testing::Message() << name << ": " << value);
      ASSERT_EQ(SipHeader::validate(name, value), SipHeader(name, value).lastError());
    }
  }
}

// The verdict of a check does not depend on what is logged: random values of pieces of addresses, each checked while
// nothing is logged, while only the most serious lines are, and while every line is.
TEST_F(Header, ValidatesAlikeWhateverIsLogged) {
  // These pieces are smaller than whole URIs, so they can break an address at nearly any point: a
  // cut escape (%4) beside a whole one (%41), a lone bracket, and numbers on both sides of the
  // limits 255 and 65535.
  constexpr std::string_view kPieces[] = {
      "<sip:",  "<sips:", "<SIP:", "<tel:", "<urn:", "sip:",    ">",     "<",        "a",    "@",     "h",
      ".",      ":",      ";",     "=",     "?",     "&",       "\"",    " ",        "\t",   "%41",   "%4",
      "%zz",    "0",      "01",    "255",   "256",   "1.2.3.4", "[::1]", "[",        "]",    "65535", "65536",
      "999999", "lr",     "tag",   "-",     "_",     "~",       ",",     "\xC3\xA9", "\r\n "};
  std::mt19937 random(13);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  const auto verdict = [](std::string_view name, const std::string& value, int lowestLevel) {
    using Sink = std::function<void(const host::LogEntry&)>;
    // Level 0 stands for no sink at all. Otherwise the sink throws its lines away, so nothing but
    // the level differs between the calls. Both arms are spelled as Sink because the conditional
    // operator needs a common type.
    host::setLogSink(lowestLevel == 0 ? Sink() : Sink([](const host::LogEntry&) {}), lowestLevel);
    return SipHeader::validate(name, value);
  };
  for (int round = 0; round < 20000; ++round) {
    // Half of the values start inside a plausible address, since random pieces alone would seldom
    // get past the scheme and host.
    std::string value = random() % 2 == 0 ? "<sip:a@h" : "";
    for (auto pieces = 1 + random() % 12; pieces-- > 0;) value.append(pick(kPieces));
    if (random() % 2 == 0) value.append(">");
    for (const char* name : {"To", "X"}) {
      SCOPED_TRACE(testing::Message() << name << ": " << value);
      // The verdict without logging is the yardstick for the two that follow.
      const VESK_EXCEPTION_CODES quiet = verdict(name, value, 0);
      ASSERT_EQ(verdict(name, value, kKelLogSerious), quiet);
      ASSERT_EQ(verdict(name, value, kKelLogTrace), quiet);
    }
  }
  // The last call of `verdict` leaves its sink in place, so it is taken out again here.
  host::setLogSink({});
}

// A value that passes and has no tag passes with a token tag too, which lets a header keep its check when the answer
// gives it our tag: random values that pass, against the full reading of each with the tag.
TEST_F(Header, PassesWithATagThatItLacked) {
  // A quoted name with ";tag=1" in it looks like a tag but is none, and so does a tag inside the
  // URI's brackets below. Such values must still count as having no tag.
  constexpr std::string_view kNames[] = {"", "", "a ", "a b ", "\"q\" ", "\"a;tag=1\" ", "a<sip:x@h>", " "};
  constexpr std::string_view kUris[] = {"<sip:a@h>",
                                        "<sip:a@127.0.0.1:5060>",
                                        "<sips:a@[::1]:5061>",
                                        "<sip:a@h;lr;x=y?a=b>",
                                        "<sip:%41@h>",
                                        "<sip:a@h;tag=1>",
                                        "<tel:+1;ext=2>",
                                        "<urn:service:sos>",
                                        "sip:a@h",
                                        "a",
                                        "<sip:a@h> <sip:b@h>",
                                        "<sip:a@h:99999>"};
  constexpr std::string_view kAfters[] = {"", "", "x", " ", "\t", " \r\n ", " b"};
  constexpr std::string_view kParameters[] = {
      ";tag=1", ";x",          ";x=y",   ";x=[::1]", "; y=1", " ;z", ";w=\"1;tag=2\"",
      ";v=a:b", ";expires=60", ";q=0.5", ";p= 1",    ";r =2", ";a",  ";b",
      ";c",     ";d",          ";e",     ";f",       ";g",    ";h",  ";i"};
  std::mt19937 random(5);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  int passed = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string value = std::string(pick(kNames)).append(pick(kUris)).append(pick(kAfters));
    for (auto parameters = random() % 12; parameters-- > 0;) value.append(pick(kParameters));
    if (random() % 3 == 0) value.append(pick(kAfters));
    // Values that fail, or have a tag of their own, say nothing about the rule. findParameter
    // skips quotes and brackets, so the lookalikes above stay in the test.
    if (SipHeader::validate("To", value) != kErrNone || findParameter(value, "tag")) continue;
    ++passed;
    SCOPED_TRACE(value);
    // The tag goes to the very end, also behind trailing white space or up to eleven parameters,
    // which must not turn a value that passed into one that fails.
    ASSERT_EQ(SipHeader("To", value + ";tag=3277103522").lastError(), kErrNone);
  }
  // Without this the test could pass by skipping nearly every round, for instance after a change
  // to the pieces.
  EXPECT_GT(passed, 1000);
}

TEST_F(Header, KeepsWhatPrecedesAFailure) {
  SipHeader header("X", "a;b=1;c=");
  // Parameters are stored as they are read, so b=1 stays when the empty value of c ends the
  // parsing.
  EXPECT_EQ(header.getHeaderValue().view(), "a;b=1");
}

TEST_F(Header, ChangesShowInItsTexts) {
  SipHeader header("To", "<sip:a@h>;tag=1;x");
  // The names come in the order of writing, newest first.
  EXPECT_EQ(listed(header.getParameterNames()), "x tag ");
  EXPECT_EQ(header.toString().view(), "To: <sip:a@h>;x;tag=1");

  // The value handed in is the one this header returned for the same parameter, so it must outlive
  // the replacement of the old entry. The name is trimmed, takes its new spelling and moves to the
  // front as if it were new.
  EXPECT_EQ(header.setParameter(" TAG ", *header.getParameter("tag")), kErrNone);
  EXPECT_EQ(listed(header.getParameterNames()), "TAG x ");
  EXPECT_EQ(header.toString().view(), "To: <sip:a@h>;TAG=1;x");
  header.removeParameter("X");
  EXPECT_EQ(header.toString().view(), "To: <sip:a@h>;TAG=1");
  header.setName("From");
  EXPECT_EQ(header.toString().view(), "From: <sip:a@h>;TAG=1");
  header.setValue("");
  header.removeParameter("tag");
  // With neither value nor parameters the header writes nothing at all, not even its name and
  // colon.
  EXPECT_EQ(header.toString().view(), "");
  EXPECT_EQ(header.getParameterNames(), nullptr);
}

TEST_F(Header, RefusedChangesLeaveItAlone) {
  SipHeader header("To", "a;tag=1");
  // A new name is checked against the present contents: ";tag=1" does not fit a header whose
  // parameters are separated by commas.
  EXPECT_EQ(header.setName("Authorization"), kErrInvalidArgument);
  EXPECT_EQ(header.setValue("b;c=1"), kErrInvalidArgument);
  EXPECT_EQ(header.setParameter("a b", "1"), kErrInvalidArgument);
  EXPECT_EQ(header.setParameter("tag", "1;2"), kErrInvalidArgument);
  // A blank name or value gives kErrGeneral, which sets it apart from one with characters that are
  // not allowed.
  EXPECT_EQ(header.setParameter(" ", "1"), kErrGeneral);
  EXPECT_EQ(header.setParameter("tag", " "), kErrGeneral);
  // From here on allocations fail, so setting the tag has to give up without having touched the
  // old value. Failing must stop again before the text is built below.
  host::failAllocationAfter(0);
  EXPECT_EQ(header.setParameter("tag", "2"), kErrNoMemory);
  host::stopFailingAllocations();
  EXPECT_EQ(header.toString().view(), "To: a;tag=1");
}

TEST_F(Header, ParameterNamesFollowParsingAndClearing) {
  SipHdrParamList list;
  list.setHeaderType(kHeaderTypeOther);
  VESK_EXCEPTION_CODES error = kErrGeneral;
  // The list already holds c when this is parsed, so C is a duplicate. Parsing stops there with an
  // error, but a! and b have been added by then and stay.
  SipStrStream stream(";a!;b;C");
  list.setParameter("c", "");
  EXPECT_EQ(listed(list.getParameterNames(&error)), "c ");
  EXPECT_EQ(list.parseParamList(stream), kErrInvalidArgument);
  EXPECT_EQ(listed(list.getParameterNames(&error)), "b a! c ");
  list.clearParamList();
  EXPECT_EQ(list.getParameterNames(&error), nullptr);
  // Null for the names means an empty list here, and only the error code tells that from a
  // failure.
  EXPECT_EQ(error, kErrNone);
}

using BodyPart = HostTest;

TEST_F(BodyPart, OwnsTheHeadersThatFit) {
  SipMultipartMessageBody part;
  // This one lives on the stack, so it may only be offered where it will be refused: the part owns
  // the headers that it accepts. A result of 0 leaves ownership with the caller.
  SipHeader spare("C", "3");
  EXPECT_EQ(part.AddSipHeaders(&spare), 0u);
  // Room has to be made before the first header is added. With two places, the third header below
  // is refused.
  part.AllocSipHeaders(2);
  EXPECT_EQ(part.AddSipHeaders(new SipHeader("A", "1")), 1u);
  EXPECT_EQ(part.AddSipHeaders(new SipHeader("B", "2")), 1u);
  EXPECT_EQ(part.AddSipHeaders(&spare), 0u);
  EXPECT_EQ(part.headers()[1]->getName().view(), "B");
  // The array ends with a null pointer behind its last header, so it can be walked without a
  // count.
  EXPECT_EQ(part.headers()[2], nullptr);

  // The zero in the middle shows that the body goes by its length and does not end at a NUL.
  const unsigned char bytes[] = {1, 0, 2};
  EXPECT_EQ(part.SetMessageBody(bytes, 3), 1u);
  // An empty body is refused and leaves the earlier three bytes in place, as the next check shows.
  EXPECT_EQ(part.SetMessageBody(bytes, 0), 0u);
  EXPECT_THAT(std::vector(part.body(), part.body() + part.bodyLength()), testing::ElementsAreArray(bytes));
  EXPECT_EQ(part.GetNestedMessagebodyList(), nullptr);
}

}  // namespace
}  // namespace vesk::test
