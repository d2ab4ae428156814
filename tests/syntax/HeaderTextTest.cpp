/*
 * Tests the functions that read numbers, lists, parameters, URIs, Via and CSeq values out of
 * header text. Tables pair an input with the expected piece, and kRefused stands for a reader that
 * returns nothing, so that an empty result and a missing one stay apart. Where two functions read
 * the same thing they are held against each other: isOneListItem against splitList, readViaSentBy
 * against readVia, and the parameters that readVia collects against parameterValue.
 */
#include <cstdint>
#include <random>
#include <tuple>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderNames.h"
#include "sip/inc/syntax/HeaderText.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

std::string joined(ListSplitter items) {
  std::string text;
  // The mark follows each item instead of standing between items, so an empty item at the end
  // still shows.
  for (const std::string_view item : items) text.append(item).append("|");
  return text;
}

TEST(Text, ReadsNumbersStrictly) {
  // Leading zeros do not count towards the size, so thirteen digits can still fit 32 bits.
  EXPECT_EQ(readDecimal("0004294967295"), 4294967295u);
  // The whole text has to be digits: a sign, a space or a letter refuses it. 4294967296 is the
  // first value that does not fit and would wrap to 0.
  for (const char* text : {"", "4294967296", "42949672950", "+1", "-1", " 1", "1 ", "1a"}) {
    EXPECT_EQ(readDecimal(text), std::nullopt) << text;
  }
  EXPECT_EQ(readDecimal<int>("2147483648"), std::nullopt);
  // At and around the largest value of each width, and with as many digits as fit any value of it.
  EXPECT_EQ(readDecimal<std::uint8_t>("99"), 99);
  EXPECT_EQ(readDecimal<std::uint8_t>("255"), 255);
  EXPECT_EQ(readDecimal<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(readDecimal<short>("9999"), 9999);
  EXPECT_EQ(readDecimal<short>("32767"), 32767);
  EXPECT_EQ(readDecimal<short>("32768"), std::nullopt);
  // Five digits may or may not fit a short, so their value has to be checked: 32767 fits and 99999
  // does not, while four digits fit whatever they are.
  EXPECT_EQ(readDecimal<short>("99999"), std::nullopt);
  EXPECT_EQ(readDecimal("999999999"), 999999999u);
  // Kept to 32 bits this would come out as 1410065407, a number that looks valid, so the overflow
  // has to be noticed while reading.
  EXPECT_EQ(readDecimal("9999999999"), std::nullopt);
  EXPECT_EQ(readDecimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(readDecimal<std::uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(readDecimalSaturating<std::uint16_t>("99999999999999999999999"), 65535);
  // Only the size is forgiven. The reading goes on to the end after the limit is reached, so the
  // letter still refuses the text.
  EXPECT_EQ(readDecimalSaturating("99999999999999999999999x"), std::nullopt);
}

TEST(Text, IgnoresTheCaseOfLettersOnly) {
  // The search starts at 3, just past the "T" of the first Tag at 2, so it finds the one at 6.
  EXPECT_EQ(findIgnoreCase("a;Tag;TAG", "tag", 3), 6u);
  EXPECT_FALSE(containsIgnoreCase("ta", "tag"));
  // These two differ by the same bit as an upper-case and a lower-case letter, so folding by that
  // bit alone would make them equal.
  EXPECT_FALSE(equalsIgnoreCase("[", "{"));
  EXPECT_TRUE(sameHeaderName("I", "call-id"));
  EXPECT_FALSE(sameHeaderName("d", "g"));
  EXPECT_EQ(compactHeaderName("session-expires"), "x");
}

TEST(HeaderText, SplitsOutsideQuotesAndBrackets) {
  // Items are trimmed and empty ones dropped. An escaped quote does not end its string, and an
  // open quote or bracket shields the rest of the text. Inside brackets a quote means nothing, so
  // the ">" in <g,"h> still closes and i is an item of its own.
  const TextCase cases[] = {
      {" a ,, b\t,", "a|b|"},
      {R"("x\",<" <sip:a,b@h>;p=",", c)", R"("x\",<" <sip:a,b@h>;p=","|c|)"},
      {"a,\"b,c", "a|\"b,c|"},
      {"a,<b,c", "a|<b,c|"},
      {"a;b, \"c,d\"<e,f>, <g,\"h>,i", "a;b|\"c,d\"<e,f>|<g,\"h>|i|"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(joined(splitList(input)), expected);
  // The raw splitter keeps blanks and empty items. With quotes as the only shield, the comma
  // inside the brackets splits.
  EXPECT_EQ(joined(splitRaw("<a, b>,\",\",", ',', Shield::kQuotes)), "<a| b>|\",\"||");
}

// The quick look at a list without a comma answers as the splitter does, for every mix of the characters it heeds.
TEST(HeaderText, TellsAListOfOneItemAsWrittenAsTheSplitterDoes) {
  const auto bySplitter = [](std::string_view list) {
    const std::optional<std::string_view> item = splitList(list).next();
    // If the first item is as long as the list, nothing was trimmed from it and no other item or
    // comma stood beside it.
    return item && item->size() == list.size();
  };
  constexpr std::string_view kAlphabet = "a, \t\"<>\\";
  std::mt19937 random(29);
  for (int round = 0; round < 20000; ++round) {
    // Up to eight characters from an alphabet of nine keep the lists short enough for quotes,
    // brackets and blanks to meet in many ways.
    std::string list(random() % 9, ' ');
    for (char& c : list) c = kAlphabet[random() % kAlphabet.size()];
    ASSERT_EQ(isOneListItem(list), bySplitter(list)) << '[' << list << ']';
  }
  EXPECT_TRUE(isOneListItem("<sip:a@h>;p=\",\""));
  EXPECT_FALSE(isOneListItem("a "));
  EXPECT_FALSE(isOneListItem(""));
  EXPECT_FALSE(isOneListItem("a,b"));
}

TEST(HeaderText, FindsParametersByWholeName) {
  // A name counts only behind a ";" that is outside quotes and brackets, and only as a whole, so
  // xtag and tags are passed over. The first match wins, and its value keeps its quotes.
  const TextCase tags[] = {
      {R"(";tag=1" <sip:a;tag=2>;xtag=3;tags=4;p=";tag=5"; TAG = 6 ;q)", "6"},
      {"sip:a@h;tag=1", "1"},
      {"sip:a@h;tag", ""},
      {"sip:a@h;;  ;tag=7;tag=8", "7"},
      {R"(<sip:a@h>;p="x;tag=1";tag="y;z";tag=9)", R"("y;z")"},
      {"<sip:a@h;tag=1>", kRefused},
      {"tag=1", kRefused},
  };
  for (const auto& [input, expected] : tags) {
    const auto tag = findParameter(input, "tag");
    // A tag without a value gives an empty text and must not be mistaken for a missing one.
    EXPECT_EQ(tag ? tag->value : kRefused, expected) << input;
  }
  // The scheme in front is optional. cnonce and nextnonce end in the name looked for but are other
  // parameters.
  const TextCase nonces[] = {
      {R"(Digest cnonce="1", realm="a,nonce=2", nonce="3", nc=4)", R"(nonce="3")"},
      {"Digest  Nonce=1", "Nonce=1"},
      {"nonce = 1,qop=auth", "nonce = 1"},
      {R"(nextnonce="1")", kRefused},
  };
  for (const auto& [input, expected] : nonces) {
    const auto nonce = findAuthParameter(input, "nonce");
    EXPECT_EQ(nonce ? nonce->whole : kRefused, expected) << input;
  }
}

TEST(HeaderText, ExtractsTheUri) {
  // The quoted "<a>" is not taken for the URI. Without brackets the URI ends at the first ";", and
  // an open bracket gives nothing.
  const TextCase cases[] = {
      {R"("<a>" <sip:a@h;lr>;tag=1)", "sip:a@h;lr"},
      {R"( sip:a@h;+sip.instance="<urn:x>")", "sip:a@h"},
      {"<sip:a@h", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(uriOf(input), expected);
}

TEST(HeaderText, ReadsVia) {
  // Only the first Via of a list is read. The transport is the third part of the protocol,
  // wherever else its name occurs, and white space may surround the slashes and the colon. A
  // missing port shows as "-", so it stays distinct from port 0.
  const TextCase cases[] = {
      {"SIP/2.0/TCP UDP.example;xbranch=1;branch=z9hG4bKUDP", "TCP UDP.example - z9hG4bKUDP"},
      {"SIP / 2.0 / TLS\t[::1] : 5061 ; rport, SIP/2.0/UDP b;branch=2", "TLS [::1] 5061 "},
      {"SIP/2.0/UDP a:65536", kRefused},
      {"SIP/2.0/UDP a b", kRefused},
      {"SIP/2.0/UDP ;branch=1", kRefused},
      {"SIP/UDP a", kRefused},
      {"SIP/2.0/ UDP a", "UDP a - "},
      {"SIP/2.0/\r\n UDP a:1", "UDP a 1 "},
      {"sip/2.0/udp 1.2.3.4", "udp 1.2.3.4 - "},
      {"SIP/2.0/", kRefused},
      {"SIP/2.0/UDP 1.2.3.256", kRefused},
      // A port right after its colon, and the ways around it.
      {"SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1", "UDP 10.0.0.1 5060 z9hG4bK1"},
      {"SIP/2.0/UDP a:0", "UDP a 0 "},
      {"SIP/2.0/UDP a: 5060", "UDP a 5060 "},
      {"SIP/2.0/UDP a\t:5060", "UDP a 5060 "},
      {"SIP/2.0/UDP a:\r\n 1", "UDP a 1 "},
      {"SIP/2.0/UDP a:", kRefused},
      {"SIP/2.0/UDP a:x", kRefused},
      {"SIP/2.0/UDP a:5060x", kRefused},
      {"SIP/2.0/UDP a::5060", kRefused},
      {"SIP/2.0/UDP a:-1", kRefused},
  };
  for (const auto& [input, expected] : cases) {
    std::string found = kRefused;
    const auto via = readVia(input);
    if (via) {
      found = std::string(via->transport) + " " + std::string(via->host) + " " +
              (via->port ? std::to_string(*via->port) : "-") + " " + std::string(via->branch);
    }
    EXPECT_EQ(found, expected) << input;
    // Refused alike, and read alike but for the parameters' values.
    const auto sentBy = readViaSentBy(input);
    // ASSERT is needed because the lines below read from both results.
    ASSERT_EQ(sentBy.has_value(), via.has_value()) << input;
    if (!via) continue;
    EXPECT_EQ(std::tie(sentBy->transport, sentBy->sentBy, sentBy->host, sentBy->port, sentBy->parameters),
              std::tie(via->transport, via->sentBy, via->host, via->port, via->parameters))
        << input;
    // The shorter reading skips the parameters' values and leaves the branch empty, so it is left
    // out of the comparison above.
    EXPECT_TRUE(sentBy->branch.empty()) << input;
  }
}

// The parameters that answering reads come from the one walk of readVia, and are those that findParameter finds.
TEST(HeaderText, ReadsTheParametersOfAViaInOneWalk) {
  // The first parameter of a name decides even if it has no value: ";branch;branch=1" gives an
  // empty branch. Names match in any case but only as a whole, and text inside quotes is not
  // searched.
  const struct {
    const char* via;
    const char* branch;
    const char* received;
    const char* maddr;
  } cases[] = {
      {"SIP/2.0/UDP h;Received=1.2.3.4;MADDR=5.6.7.8;received=9.9.9.9;branch=z9hG4bK1", "z9hG4bK1", "1.2.3.4",
       "5.6.7.8"},
      {"SIP/2.0/UDP h;branch;branch=1;received;received=2", "", "", ""},
      {R"(SIP/2.0/UDP h;x="a;maddr=1;branch=2";maddr=3 ; branch = 4)", "4", "", "3"},
      {"SIP/2.0/UDP h;receivedx=1;xmaddr=2;branches=3", "", "", ""},
      {"SIP/2.0/UDP h", "", "", ""},
  };
  for (const auto& [text, branch, received, maddr] : cases) {
    SCOPED_TRACE(text);
    const auto via = readVia(text);
    ASSERT_TRUE(via);
    EXPECT_EQ(via->branch, branch);
    EXPECT_EQ(via->received, received);
    EXPECT_EQ(via->maddr, maddr);
    // The walk must agree with a separate lookup of each name over the same parameters.
    EXPECT_EQ(via->branch, parameterValue(via->parameters, "branch"));
    EXPECT_EQ(via->received, parameterValue(via->parameters, "received"));
    EXPECT_EQ(via->maddr, parameterValue(via->parameters, "maddr"));
    // One that is absent has no data, so that a parameter without a value is told from none.
    EXPECT_EQ(via->received.data() != nullptr, !parameterWithSeparator(via->parameters, "received").empty());
  }
}

// The usual shape, one space between number and method, is read in a pass of its own; the cases around it must give
// what the general reading gives.
TEST(HeaderText, ReadsCSeq) {
  // Leading zeros are dropped, the number may reach 4294967295, and the method keeps its case.
  // White space of any length, folded lines included, may stand around both parts.
  const struct {
    std::string_view text;
    std::uint32_t number;
    std::string_view method;
  } read[] = {
      {"1 INVITE", 1, "INVITE"},
      {"0009 ACK", 9, "ACK"},
      {"4294967295 BYE", 4294967295u, "BYE"},
      {"2 x-Y.z!%*_+`'~", 2, "x-Y.z!%*_+`'~"},
      {" 0009 \t INVITE ", 9, "INVITE"},
      {"1  INVITE", 1, "INVITE"},
      {"1\tINVITE", 1, "INVITE"},
      {"1 INVITE\t", 1, "INVITE"},
      {"\r\n1 INVITE", 1, "INVITE"},
      {"1 \r\n INVITE", 1, "INVITE"},
  };
  for (const auto& c : read) {
    const auto cseq = readCSeq(c.text);
    ASSERT_TRUE(cseq) << c.text;
    EXPECT_EQ(cseq->number, c.number) << c.text;
    EXPECT_EQ(cseq->method, c.method) << c.text;
  }
  // A line break counts as white space only if a blank follows it, so "1 \r\nACK" is refused
  // although "1 \r\n INVITE" passes. Anything behind the method refuses the whole text.
  for (const char* text : {"", "1", "1 ", "1INVITE", "INVITE", " INVITE", "4294967296 ACK", "99999999999 ACK",
                           "1 ACK x", "1 ACK;x", "1 \"ACK\"", "1,ACK", "1 \r\nACK", "-1 ACK", "1a ACK", "1 A\x80"}) {
    EXPECT_FALSE(readCSeq(text)) << text;
  }
}

}  // namespace
}  // namespace vesk::test
