/*
 * Checks the syntax layer's helper functions, mostly by running small tables of input and expected
 * text through them. A text handed out as a raw pointer goes through `taken`, which assumes
 * ownership and turns null into `kRefused`; a parsed address or header goes through `written`,
 * which does the same for a parse error. One expected string therefore covers both ways of
 * refusing. The tests on `Utils` share nothing but their fixture, whose `log` and `task` let them
 * read messages and set the device's time offset.
 */
#include <random>

#include "base/Text.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

using Utils = HostTest;

// Gives up ownership, because the functions under test take a `char**`. The caller has to pass the
// result on to `taken` or to a record that frees it.
char* copyOf(std::string_view text) { return copyText(MemoryCategory::kSip, text).release(); }

TEST_F(Utils, CutsAndTrimsInPlace) {
  // Has to be a writable array, as the text is cut in place. The lone `\r` shows that the
  // delimiter is matched as a whole sequence, not as a set of characters.
  char text[] = "  a\r b  \r\n  ";
  char* rest = nullptr;
  EXPECT_STREQ(RemoveSpaces(NSIP_strtok(text, "\r\n", &rest)), "a\r b");
  // With no delimiter left the call returns null, yet `rest` still points at the tail, so a last
  // piece without a line end has to be read from `rest`.
  EXPECT_EQ(NSIP_strtok(rest, "\r\n", &rest), nullptr);
  EXPECT_STREQ(rest, "  ");
  EXPECT_STREQ(RemoveSpaces(rest), "");
}

// The two readers refuse different things: port 99999 fails the address but stays in the header,
// while the repeated parameter `b` fails the header only. The TLS row is refused by both, although
// its branch says UDP.
TEST_F(Utils, ReadsTheTransportOfAViaFromItsProtocolOnly) {
  const struct {
    const char* via;
    const char* address;
    const char* header;
  } cases[] = {
      {"SIP/2.0/TCP UDP.example:5070;branch=z9hG4bKUDP", "sip:UDP.example:5070",
       "Via: sip:UDP.example:5070;branch=z9hG4bKUDP"},
      {R"(SIP / 2.0 / UDP [::1] : 5 ; a = "b c";d)", "sip:[::1]:5", R"(Via: sip:[::1]:5;d;a="b c")"},
      {"SIP/2.0/UDP a:99999", kRefused, "Via: sip:a:99999"},
      {"SIP/2.0/UDP a;b;b", "sip:a", kRefused},
      {"SIP/2.0/TLS a;branch=UDP", kRefused, kRefused},
      {"", kRefused, kRefused},
      {nullptr, kRefused, kRefused},
  };
  for (const auto& [via, expectedAddress, expectedHeader] : cases) {
    const std::unique_ptr<SipAddress> address(ParseViaHeaderToAdress(via));
    const std::unique_ptr<SipHeader> header(ParseViaHeaderToHeader(via));
    // A null result and an object that carries a parse error both count as refused here.
    EXPECT_EQ(address ? written(*address) : kRefused, expectedAddress) << viewOf(via);
    EXPECT_EQ(header ? written(*header) : kRefused, expectedHeader) << viewOf(via);
  }
}

// The result is the index of the largest value, so 0.5, 1, 0.999 gives 1. Null entries are passed
// over. A tie for the largest (0.5 and 0.50), zero as the only value, a fourth decimal, or a
// number without its leading digit gives `kNoQValue`.
TEST_F(Utils, FindsTheLargestQValue) {
  const struct {
    std::vector<const char*> values;
    int index;
  } cases[] = {
      {{"0.5", "1", "0.999"}, 1},   {{"0.001", "0."}, 0}, {{"1.000", nullptr}, 0}, {{"0", nullptr}, kNoQValue},
      {{"0.5", "0.50"}, kNoQValue}, {{"1.5"}, kNoQValue}, {{"0.1234"}, kNoQValue}, {{"-0.5"}, kNoQValue},
      {{".5"}, kNoQValue},          {{"2"}, kNoQValue},   {{"0.x"}, kNoQValue},    {{}, kNoQValue},
  };
  for (const auto& [values, index] : cases) {
    EXPECT_EQ(ValidateAndGetMaxQValue(values.data(), values.size()), index) << testing::PrintToString(values);
  }
}

TEST_F(Utils, LooksAtNoMoreThanTwentyHeaderValues) {
  // The array has no closing null, so the search must stop by itself after the twentieth entry,
  // which is where the match stands.
  std::vector<const char*> values(20, "100rel");
  values.back() = "Timer";
  // The stored `Timer` differs from `timer` only in case: it matches with 1 as the last argument
  // and not with 0.
  EXPECT_EQ(rzSipCheckIfHeaderValuePresent(values.data(), "timer", 1), 1);
  EXPECT_EQ(rzSipCheckIfHeaderValuePresent(values.data(), "timer", 0), 0);
}

// Equality ignores display name, password, parameters and the spelling of an IPv6 address, and a
// missing port equals the scheme's default, 5060 or 5061. User and host are compared with case. A
// text that is no valid URI equals nothing, so even `*` differs from itself.
TEST_F(Utils, ComparesUris) {
  const struct {
    const char* remote;
    const char* local;
    int same;
  } cases[] = {
      {"sip:a@[::1]:5060", "Desk <sip:a@[0:0:0:0:0:0:0:1];lr>", 1},
      {"sips:a:secret@b", "sip:a@b:5061", 1},
      {"sip:a@b", "sip:A@b", 0},
      {"sip:a@b", "sip:a@B", 0},
      {"sip:a@b", "sips:a@b", 0},
      {"sip:1.2.3.4", "sip:1.2.3.5", 0},
      {"sip:a@b:99999", "sip:a@b", 0},
      {"*", "*", 0},
  };
  for (const auto& [remote, local, same] : cases)
    EXPECT_EQ(CompareSIPURI(remote, local), same) << remote << " " << local;
}

TEST_F(Utils, TellsAddressesFromNames) {
  for (const char* host : {"[2001:db8::1]", "::1"}) EXPECT_EQ(GetHostType(host), kHostIPv6) << host;
  EXPECT_EQ(GetHostType("10.0.0.1"), kHostIPv4);
  // `kHostName` is the fallback for whatever is not a literal, so it doesn't prove that the host
  // is a well-formed name.
  for (const char* host : {"a.b", "10.0.0.1:5060", "1::2:", "[", "[]", ""})
    EXPECT_EQ(GetHostType(host), kHostName) << host;
}

// The platform's own reading of a literal is the yardstick; every other text is no address.
TEST_F(Utils, ReadsTheAddressOfALiteralAsThePlatformDoes) {
  const struct {
    const char* host;
    uint32_t type;
  } cases[] = {
      {"192.0.2.1", kKelIpV4},
      {"0.0.0.0", kKelIpV4},
      {"255.255.255.255", kKelIpV4},
      {"[2001:db8::1]", kKelIpV6},
      {"::1", kKelIpV6},
      {"::ffff:192.0.2.1", kKelIpV6},
      {"256.0.0.1", kKelIpUnknown},
      {"01.2.3.4", kKelIpUnknown},
      {"1.2.3", kKelIpUnknown},
      {"1.2.3.4.", kKelIpUnknown},
      {"1.2.3.4a", kKelIpUnknown},
      {"1.2.3.4:5060", kKelIpUnknown},
      {"1.2.3.1000", kKelIpUnknown},
      {"a.b", kKelIpUnknown},
      {"1::2:", kKelIpUnknown},
      {"[", kKelIpUnknown},
      {"[]", kKelIpUnknown},
      {"", kKelIpUnknown},
      {"1.2.3.4.example", kKelIpUnknown},
      {"1.2.3.4-x.example", kKelIpUnknown},
  };
  for (const auto& [host, type] : cases) {
    const KelNetAddr address = addressOfLiteral(host);
    EXPECT_EQ(address.type, type) << host;
    // The brackets come off first because the platform's function reads a bare IPv6 address.
    if (type != kKelIpUnknown) EXPECT_EQ(address, rzKelInetPton(std::string(withoutBrackets(host)).c_str())) << host;

    // The numbers that the reading of a Via keeps give the same address, for its sent-by host and for any other.
    const std::string text = std::string("SIP/2.0/UDP ") + host + ";received=192.0.2.9";
    const auto via = readVia(text);
    // A host that makes the Via unreadable ends its row here; the checks above have already
    // covered it.
    if (!via) continue;
    EXPECT_EQ(addressOfLiteral(*via, via->host), addressOfLiteral(via->host)) << host;
    // The received address differs from every host in the table, so numbers kept for the wrong one
    // of the two would show.
    EXPECT_EQ(addressOfLiteral(*via, via->received), addressOfLiteral("192.0.2.9")) << host;
  }
}

// Values of one tag are gathered without repeats at its first place: 1, then 2,1, then 3 become
// "1,2,3". A bare `a` stays apart from the `a` that has values, a second bare `b` is dropped, and
// a semicolon inside quotes does not split.
TEST_F(Utils, MergesAndSortsFeatureTags) {
  const std::string longList = "a=\"" + std::string(2000, 'x') + "\";b";
  const TextCase cases[] = {
      {R"(a="1";b;a="2,1";b;a;a=3)", R"(a="1,2,3";b;a)"},
      {R"(a=1;a="1")", "a=1"},
      {R"(a="1","2","1")", R"(a="1,2")"},
      {R"(a="<x;v=1>";b="<y;v=1>")", R"(a="<x;v=1>";b="<y;v=1>")"},
      {longList.c_str(), longList.c_str()},
  };
  for (const auto& [input, expected] : cases) {
    char* tags = copyOf(input);
    EXPECT_EQ(taken(rzSortfeatureTagStrings(&tags)), expected);
    // The sorted list is a new text and the input stays unchanged, so the caller has two texts to
    // free.
    EXPECT_EQ(taken(tags), input);
  }

  char* tag = copyOf("a=b,c,b");
  // Unlike the call above, this one and the next leave their result in the pointer passed in.
  rzSortSinglefeatureTags(&tag);
  EXPECT_EQ(taken(tag), R"(a="b,c")");
  // The items are separated by semicolons and ordered by character code, so `B` comes before `a`;
  // the quoted semicolon keeps `a="z;b"` whole.
  char* items = copyOf(R"(c;a="z;b";B)");
  EXPECT_EQ(rzSortCommaSepStrings(&items), 1);
  EXPECT_EQ(taken(items), R"(B;a="z;b";c)");
}

TEST_F(Utils, InventsNoValueForMalformedNumbers) {
  EXPECT_EQ(rzAtoi32("4294967295"), 4294967295u);
  // 4294967297 is 2^32 + 1 and would wrap to 1 if the overflow went unnoticed.
  for (const std::string& text : {std::string("4294967297"), std::string("12a"), "7" + std::string(256, 'x')}) {
    // Without this, the message from an earlier round would satisfy the check. The message matters
    // because 0 is also a valid result.
    log.clear();
    EXPECT_EQ(rzAtoi32(text.c_str()), 0u);
    EXPECT_TRUE(log.contains("rzAtoi32 | Conversion Failed"));
  }

  unsigned short length = 0;
  const Block<unsigned char> bytes(strToH8("00fF1a", &length));
  // The first byte is zero, so only the returned length tells where the bytes end.
  EXPECT_EQ(encodeHex({bytes.get(), length}), "00ff1a");
  for (const char* text : {"abc", "0g", " 1"}) EXPECT_EQ(strToH8(text, &length), nullptr) << text;
}

// The last `@` outside quotes ends the user part, so earlier ones are escaped, as is a colon. A
// valid escape such as `%41` is kept, while a percent sign without two hex digits becomes `%25`.
// Quoted display names are left alone.
TEST_F(Utils, EscapesUserInfo) {
  const TextCase cases[] = {
      {"sip:a:b#@h", "sip:a%3Ab%23@h"},
      {"<sip:a@b@h>", "<sip:a%40b@h>"},
      {R"(<sip:a@h>;x="b@c")", R"(<sip:a@h>;x="b@c")"},
      {R"(sip:a@h;x="b@c")", R"(sip:a@h;x="b@c")"},
      {R"(uri="sip:a b@h";x=b@c)", R"(uri="sip:a%20b@h";x=b@c)"},
      {"sip:%41%00b%23%@h", "sip:%41%00b%23%25@h"},
      {"<sip:st%3Dab%2C1@p;lr>, sip:a%2Cb@h, <sip:+1;x=a&b$d(e)?/*@h>",
       "<sip:st%3Dab%2C1@p;lr>, sip:a%2Cb@h, <sip:+1;x=a&b$d(e)?/*@h>"},
      {"sip:a\x80\x01{b}%4@h", "sip:a%80%01%7Bb%7D%254@h"},
      {R"("sip:x,\"@" <sip:#@h>, <tel:1>, "sip:#@" <sip:#@h>)",
       R"("sip:x,\"@" <sip:%23@h>, <tel:1>, "sip:#@" <sip:%23@h>)"},
      {R"(<sip:h>;x="b@c")", kRefused},
      {"sip:@h", kRefused},
      {"sip:a:@h", kRefused},
      {"\"sip:a@h", kRefused},
      {"sips:a#@h", kRefused},
  };
  for (const auto& [input, expected] : cases) {
    char* out = nullptr;
    const int result = rzQuoteUserInfoInSipUri(input, &out);
    // The return value is 1 exactly when a text was handed out.
    EXPECT_EQ(result, out != nullptr);
    EXPECT_EQ(taken(out), expected) << input;
  }
}

// Nothing comes back where escaping would leave the value as it is; the usual shapes are told apart quickly, and each
// row here has a neighbour that needs the escape.
TEST_F(Utils, GivesOnlyUserInfoThatEscapingChanges) {
  // No value means only that there is nothing to replace: `sip:@h`, which the quoting function
  // refuses, gives none either.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"sipp <sip:sipp@127.0.0.1:5061>;tag=1", std::nullopt},
      {"sipp <sip:si#pp@127.0.0.1:5061>;tag=1", "sipp <sip:si%23pp@127.0.0.1:5061>;tag=1"},
      {"<sip:a%41b@h>", std::nullopt},
      {"<sip:a%4@h>", "<sip:a%254@h>"},
      {"sip:a:b@h", "sip:a%3Ab@h"},
      {"<sip:a@b@h>", "<sip:a%40b@h>"},
      {"<sip:h>;x=a#b@c", std::nullopt},
      {"sip:@h", std::nullopt},
      {R"("A B" <sip:a@h>)", std::nullopt},
      {R"("A B" <sip:a b@h>)", R"("A B" <sip:a%20b@h>)"},
      {"<sip:a@h>, <sip:b@h>", std::nullopt},
      {"<sip:a@h>, <sip:#@h>", "<sip:a@h>, <sip:%23@h>"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(changedUserInfos(input), expected) << input;
}

// What comes back is what the escaping makes of the value, whenever that differs from it: random lists of addresses
// made of the pieces that tell the usual shape apart from the others.
TEST_F(Utils, GivesWhatEscapingChangesForAnyValue) {
  // Entries that occur twice make the plain shapes more frequent among the random ones.
  constexpr std::string_view kBefore[] = {"", "", "<", "x <", "\"A B\" <", "\"a,b\" <", "\"sip:q@r\" <", "tel:1;", " "};
  constexpr std::string_view kUser[] = {"a", "a", "B", "#", "%41", "%4", ":", "@", " ", ";", "=", "\"", ">", ","};
  constexpr std::string_view kAfter[] = {"", ">", ">", ">;tag=1", ">;x=\"a@b\"", ";x=a#b@c", ">@", "\""};
  constexpr std::string_view kBetween[] = {",", ", ", " , "};
  // The fixed seed yields the same lists on each run, so a failure can be repeated.
  std::mt19937 random(11);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int round = 0; round < 20000; ++round) {
    std::string value;
    // Inside the body `uris` counts the addresses still to come, so the last one gets no
    // separator.
    for (auto uris = 1 + random() % 3; uris-- > 0;) {
      value.append(pick(kBefore)).append("sip:");
      for (auto pieces = random() % 4; pieces-- > 0;) value.append(pick(kUser));
      value.append(random() % 4 == 0 ? "" : "@h").append(pick(kAfter));
      if (uris != 0) value.append(pick(kBetween));
    }
    const std::optional<std::string> escaped = escapeUserInfos(value);
    // When the escaping refuses the value, `escaped` is empty and thus differs from it, so the
    // expected result is empty too.
    ASSERT_EQ(changedUserInfos(value), escaped != value ? escaped : std::nullopt) << value;
  }
}

// Only the named tag changes; `x="c:d"` keeps its colon. A tag without a value is refused rather
// than given the quoted value of a later one.
TEST_F(Utils, EscapesOnlyTheQuotedValueOfAFeatureTag) {
  const TextCase cases[] = {
      {R"(<sip:h:1>;+icsi="urn:a:b";x="c:d")", R"(<sip:h:1>;+icsi="urn%3Aa%3Ab";x="c:d")"},
      {"<sip:h>;+icsi", kRefused},
      {R"(+icsi;a=b:c;x="d")", kRefused},
      {R"(+icsi="a:b)", kRefused},
      {R"(="a:b")", kRefused},
  };
  for (const auto& [input, expected] : cases) {
    char* out = nullptr;
    rzQuoteFeatureTagValue(input, "+icsi", &out);
    EXPECT_EQ(taken(out), expected) << input;
  }
}

TEST_F(Utils, FormatsTimeZoneAndImei) {
  // The offset is in minutes: 330 is 5 * 60 + 30, hence +05:30. The quotes belong to the result.
  const std::pair<int, const char*> zones[] = {
      {330, R"("UTC+05:30")"}, {-600, R"("UTC-10:00")"}, {0, R"("UTC+00:00")"}};
  for (const auto& [minutes, expected] : zones) {
    task.device().utcOffsetMinutes = minutes;
    EXPECT_EQ(taken(rzGetLocalTimeZoneForPANI()), expected);
  }
  // Fifteen digits are used, grouped 8-6-1, and the sixteenth is dropped; fourteen are too few.
  EXPECT_EQ(taken(SipFormatIMEInumber("1234567890123456")), "12345678-901234-5");
  EXPECT_EQ(taken(SipFormatIMEInumber("12345678901234")), kRefused);
}

TEST_F(Utils, CredentialsFreeWhatTheyHold) {
  rzCredentialsStruct record;
  // Each field gets a block of its own, since the record frees them one by one when it goes out of
  // scope.
  for (char** field : {&record.m_pAuthChallange, &record.m_pUsername, &record.m_pCnonce, &record.m_pDigestURI,
                       &record.m_pNonceCount, &record.m_pMethod, &record.m_pEntityBody}) {
    *field = copyOf("x");
  }
  record.m_pPassword = makeBlock<unsigned char>(MemoryCategory::kSip, 1).release();
}

TEST(Keywords, EachRowStandsAtItsId) {
  // Ids have to run from 0 without gaps, in row order; a row inserted in the middle shifts all
  // those after it.
  for (std::uint32_t id = 0; id < std::size(CC_STR_TABLE); ++id) EXPECT_EQ(CC_STR_TABLE[id].id, id);
  EXPECT_STREQ(CC_GET_STR(std::size(CC_STR_TABLE)), "");
}

}  // namespace
}  // namespace vesk::test
