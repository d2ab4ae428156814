#include <algorithm>
#include <string>
#include <vector>

#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipMatch.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

using Grammar = HostTest;

// Each case marks the end of the match with "|". It runs at an offset of a stream that has moved.
void expectMatches(SipMatch&& matcher, std::initializer_list<std::string_view> cases) {
  for (const std::string_view marked : cases) {
    const std::size_t length = marked.find('|');
    SipStrStream stream("ab" + std::string(marked).erase(length, 1));
    stream.discard(1);
    EXPECT_EQ(matcher.match(stream, 1), length) << marked;
  }
}

TEST_F(Grammar, WhiteSpaceAndQuoting) {
  expectMatches(SipMatchLWS(), {" \t |x", "\r\n |x", "| \r\nx", "|\r\n", "| \r\n \r\n ", "| \rx", " |\n"});
  expectMatches(SipMatchLWSChar(';'), {" ; |x", ";|", "|x", "| "});
  expectMatches(SipMatchUTF8NonASCII(), {"\xC3\xA9|x", "\xF0\x9F\x98\x80|", "|\xC3!", "|\xE2\x82", "|\xFE", "|\x80"});
  expectMatches(SipMatchQuotedString(), {R"("a\"b"|c")", "\"\"|", "\"a\t\r\n \xC3\xA9\"|", "|\"abc", "|\"a\\",
                                         "|\"a\rb\"", "|\"\\\n\"", "|\"\x7F\"", "|\"\xC3\"", "|a"});
  expectMatches(SipServerURIIMatchQuotedString(), {"%22a\"|x", "\"a%22|x", "|%22a"});
  expectMatches(SipServerURIMatchNestedQuotedString(), {R"("a;b="c""|;d)", R"(|"a"b)"});
}

TEST_F(Grammar, Hosts) {
  expectMatches(SipMatchHost(),
                {"[::1]|:5",        "ab.cd.|",   "a.b2|",     "1.2.3.4|:5", "255.0.10.199|", "0.0.0.0|", "1.2.3.4.com|",
                 "10.example.com|", "1.2.3.4|.", "1.2.3.4|a", "|[::1",      "|[x]",          "|[1::2:]", "|1.2.3.256",
                 "|1.2.3.260",      "|01.2.3.4", "|1.00.3.4", "|1.2.3",     "|1.2.3.1234",   "|a-.bc",   "|-a.bc",
                 "|a.2b",           "|"});
  expectMatches(SipMatchIIPV6Address(), {"1:2:3:4:5:6:7:8|:9", "::|", "::|:", "1::|", "::ffff:1.2.3.4|",
                                         "1:2:3:4:5:6:1.2.3.4|", "1::2|:", "1::2|::3", "1:2:3:4:5:6:7::|8",
                                         "|1:2:3:4:5:6:7", "|1:2:3:4:5:6:7:", "|1:1.2.3.4", "|12345::1", "|:1"});
}

// The reading of a Via logs what a match of its sent-by host logs, no line twice: hosts that start as an address and
// are names, or are neither.
TEST_F(Grammar, AViaLogsWhatAMatchOfItsHostLogs) {
  const auto linesOf = [&](const auto& read) {
    log.clear();
    read();
    std::vector<std::string> lines;
    for (const host::LogEntry& entry : log.entries()) lines.push_back(entry.text);
    return lines;
  };
  for (const char* host : {"10.example.com", "1.2.x4.example", "1.02.3.4", "1.2.3.4.example", "192.0.2.1", "a.b"}) {
    const std::string via = std::string("SIP/2.0/UDP ") + host + ";branch=z9hG4bK1";
    EXPECT_EQ(linesOf([&] { readVia(via); }), linesOf([&] { SipMatchHost().match(SipStrStream(host), 0); })) << host;
  }
}

// Every text of up to four digits and letters, against the rule itself: one to three digits, at most 255, and no
// leading zero before another digit.
TEST_F(Grammar, DecOctetsAsTheirRuleReads) {
  constexpr std::string_view kChars = "0125679a";
  const auto expected = [](std::string_view text) -> std::size_t {
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0 || digits > 3 || (digits > 1 && text.front() == '0')) return 0;
    return std::stoi(std::string(text.substr(0, digits))) <= 255 ? digits : 0;
  };
  std::vector<std::string> texts = {""};
  for (std::size_t from = 0; texts[from].size() < 4; ++from) {
    for (const char c : kChars) texts.push_back(texts[from] + c);
  }
  for (const std::string& text : texts) EXPECT_EQ(grammar::decOctet(text), expected(text)) << text;
}

// A set spans as far as a byte-by-byte count of its members goes: every text of up to nine bytes of a member, a
// non-member, a NUL and a byte above 0x7F, so that each byte of each step of four is the first non-member once.
TEST_F(Grammar, SpansAsFarAsTheirMembersGo) {
  constexpr std::string_view kBytes("a;\0\xE9", 4);
  const auto counted = [](std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() && chars::kToken.contains(text[count])) ++count;
    return count;
  };
  std::vector<std::string> texts = {""};
  for (std::size_t from = 0; texts[from].size() < 9; ++from) {
    for (const char c : kBytes) texts.push_back(texts[from] + c);
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(chars::kToken.span(text), counted(text)) << testing::PrintToString(text);
    ASSERT_EQ(chars::kToken.covers(text), counted(text) == text.size()) << testing::PrintToString(text);
  }
  // A view that stops inside a longer run ends the span at its own end.
  EXPECT_EQ(chars::kToken.span(std::string_view("abcdefgh").substr(0, 6)), 6u);
}

TEST_F(Grammar, Runs) {
  expectMatches(SipMatchToken(), {"a-.!%*_+`'~9|/", "|\xE9"});
  expectMatches(SipMatchUric(), {"a%2Fb?|<", "a|%2", "|%zz"});
  expectMatches(SipMatchSpecificString("tel:"), {"tel:|1", "|TEL:", "|tel"});
  expectMatches(SipServerURIIMatchToken(), {"a%20b|%22"});
  expectMatches(SipHeaderMatchAbsoluteURI(), {"urn:service:sos|>", "|http://a", "|urn:"});
}

TEST_F(Grammar, OffsetBeyondTheTextIsReportedAndMatchesNothing) {
  EXPECT_EQ(SipMatchToken().match(SipStrStream("ab"), 3), 0u);
  EXPECT_TRUE(log.contains("ASSERT Failure:"));
}

TEST(String, IsValidOnceItHasHeldText) {
  SipString text;
  EXPECT_EQ(text.append(nullptr, 0), kErrNone);
  EXPECT_EQ(text.append(nullptr, 3), kErrInvalidArgument);
  EXPECT_FALSE(text.valid());
  text.append("a\0b", 3);
  text.append(text);
  EXPECT_EQ(text.view(), std::string_view("a\0ba\0b", 6));
  text.clear();
  EXPECT_TRUE(text.valid());
  EXPECT_FALSE(SipString(text).valid());
}

TEST(String, ComparesAndCopies) {
  EXPECT_LT(SipString("To").compare("Tom"), 0);
  EXPECT_GT(SipString("\xE9").compare("z"), 0);
  EXPECT_EQ(SipString("To").compare(nullptr), 2);
  EXPECT_EQ(SipString("via").caseCompare("VIA"), 0);
  EXPECT_LT(SipString("a[").caseCompare("A{"), 0);

  char bytes[4] = {};
  SipString part;
  EXPECT_EQ(SipString("abc").copy(bytes, 10, 2), 1u);
  EXPECT_STREQ(bytes, "c");
  EXPECT_EQ(SipString("abc").copy(part, 1, 3), kErrNone);
  EXPECT_EQ(SipString("abc").copy(part, 1, 4), kErrInvalidArgument);
}

TEST(Stream, NeverLeavesItsText) {
  auto original = std::make_unique<SipStrStream>("a\xFF");
  SipStrStream stream(*original);
  original.reset();

  char bytes[3] = {};
  EXPECT_EQ(stream.get(bytes, 3), kErrTooLong);
  EXPECT_STREQ(bytes, "a\xFF");
  EXPECT_EQ(stream.discard(3), kErrTooLong);
  EXPECT_EQ(stream.peek(1), 0xFF);
  EXPECT_EQ(stream.peek(2), -1);
  SipString rest;
  EXPECT_EQ(stream.get(9, rest), kErrNone);
  EXPECT_TRUE(stream.done());

  SipLWSStrStream spaced(" \tab  ");
  EXPECT_EQ(spaced.take(2), "ab");
  EXPECT_TRUE(spaced.done());
  EXPECT_FALSE(SipLWSStrStream(" \r\n").done());
}

}  // namespace
}  // namespace vesk::test
