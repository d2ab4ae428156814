#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/HeaderKey.h"
#include "sip/inc/connection/HeaderPairs.h"
#include "sip/inc/connection/HeaderStore.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/connection/TextPool.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/HeaderNames.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"
#include "tests/connection/MessageTest.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Headers : public MessageTest {
 protected:
  const Message message = newRequest();
};

TEST_F(Headers, KeepTheirPlacesWhileValuesComeAndGo) {
  message->rzSipAddHeader("First", "1");
  message->rzSipAddHeader("Via", "A, B");
  message->rzSipAddHeader("Last", "9");
  const char* untouched = message->rzSipGetHeader("Last");

  message->rzSipAddHeader("v", "C, b, D");
  message->rzSipParserAddHeader("VIA", "E");
  EXPECT_EQ(message->rzSipSetHeader("Via", "X, Y"), 0);
  EXPECT_EQ(message->rzSipAddHdrValueinListTail(" p,q ", 49, 0), 1);
  EXPECT_EQ(message->rzSipIsHeaderSet("V"), 48);
  EXPECT_STREQ(message->rzSipGetHdrValue(48), "X,Y,D,A,B,E");

  message->rzSipRemoveHeader("Via");
  char** copies = message->rzSipGetHeaders("Via");
  EXPECT_STREQ(copies[0], "Y");
  EXPECT_EQ(copies[5], nullptr);

  message->removeHeaderAllValues("Via");
  EXPECT_EQ(message->rzSipIsHeaderSet("Via"), SipMessage::kNoSlot);
  EXPECT_STREQ(untouched, "9");

  int count = 0;
  SipHdrStruct** records = message->getAllHeaders(&count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(records[0]->name, "Last");
  EXPECT_STREQ(records[1]->head->value, "1");
  EXPECT_STREQ(records[1]->head->next->value, "p,q");
  EXPECT_EQ(records[1]->head->next, records[1]->tail);
}

TEST_F(Headers, FindNamesWhateverTheirCaseButNoOtherName) {
  const std::pair<const char*, const char*> sameHeader[] = {
      {"To", "tO"},
      {"Via", "VIA"},
      {"CSeq", "cseq"},
      {"Contact", "contacT"},
      {"Supported", "sUPPORTED"},
      {"Content-Length", "l"},
      {"session-expires", "Session-Expires"},
      {"WWW-Authenticate", "www-authenticate"},
      {"Proxy-Authorization", "PROXY-AUTHORIZATION"},
  };
  for (const auto& [stored, asked] : sameHeader) {
    const Message fresh = newRequest();
    fresh->rzSipParserAddHeader(stored, "1");
    EXPECT_STREQ(fresh->rzSipGetHeader(asked), "1") << asked;
  }
  message->rzSipParserAddHeader("Content-Length", "0");
  message->rzSipParserAddHeader("Proxy-Authorization", "Digest a=1");
  message->rzSipParserAddHeader("CSeq", "1 INVITE");
  message->rzSipParserAddHeader("Contact", "<sip:b@h>");
  message->rzSipParserAddHeader("Via", "SIP/2.0/UDP h");
  // Each row but the first four has the length and the outer letters of a stored name, so that finding its kind
  // compares it with that name.
  for (const char* other : {"Content-Lengtx", "Xontent-Length", "Content-Lengths", "Proxy-Authorizatioo",
                            "Content-Xength", "Cxntact", "Contbct", "CSaq", "Vxa"}) {
    EXPECT_EQ(message->rzSipGetHeader(other), nullptr) << other;
  }
}

// A name written in the code has its kind and its bit found as it is compiled, any other as it is read: both must
// agree, and equal names must have one bit, or the store would miss a header whose name is of no known kind.
TEST(HeaderKey, HasOneKindWhetherItsNameIsCompiledOrRead) {
  for (const KnownHeaderName& known : kKnownHeaderNames) {
    EXPECT_EQ(HeaderKey(known.text).id(), known.id) << known.text;
    EXPECT_EQ(HeaderKey(std::string(known.text) + "x").id(), HeaderId::kOther) << known.text;
    // A name read into a buffer is looked up as it runs.
    char buffer[32] = {};
    known.text.copy(buffer, sizeof buffer - 1);
    EXPECT_EQ(HeaderKey(buffer).id(), known.id) << known.text;
    EXPECT_EQ(HeaderKey(buffer).text(), known.text);
  }
  for (const CompactHeaderName& form : kCompactHeaderNames) {
    EXPECT_EQ(HeaderKey(form.letter).id(), HeaderKey(form.name).id()) << form.letter;
  }
  const struct {
    HeaderKey key;
    std::string_view text;
  } compiled[] = {
      {"v", "v"},
      {"I", "I"},
      {"cseq", "cseq"},
      {"PROXY-AUTHORIZATION", "PROXY-AUTHORIZATION"},
      {"X-Via", "X-Via"},
      {"", ""},
      {"g", "g"},
      {"j", "j"},
      {"Max-Forwards", "Max-Forwards"},
      {"p-asserted-identity", "p-asserted-identity"},
  };
  const auto flipped = [](std::string_view text) {
    std::string flipped(text);
    for (char& c : flipped) c = static_cast<char>(std::isalpha(static_cast<unsigned char>(c)) ? c ^ 0x20 : c);
    return flipped;
  };
  for (const auto& [key, text] : compiled) {
    EXPECT_EQ(key.text(), text);
    EXPECT_EQ(key.id(), HeaderKey(text).id()) << text;
    EXPECT_EQ(key.bit(), HeaderKey(text).bit()) << text;
    const std::string other = flipped(text);
    ASSERT_EQ(HeaderKey(other), key) << other;
    EXPECT_EQ(HeaderKey(other).bit(), key.bit()) << other;
  }
  EXPECT_EQ(HeaderKey("l").id(), HeaderId::kContentLength);
}

TEST_F(Headers, SplitAtCommasOutsideQuotesAndBrackets) {
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {" a ,b,  c ", {"a", "b", "c"}},
      {"a,,b,", {"a", "", "b", ""}},
      {"<sip:a;p=1,2>, b", {"<sip:a;p=1,2>", "b"}},
      {"\"x, y\" <sip:a>,b", {"\"x, y\" <sip:a>", "b"}},
      {"\"x, \\\" y\", b", {"\"x, \\\" y\"", "b"}},
  };
  for (const auto& [list, items] : lists) {
    const Message fresh = newRequest();
    fresh->rzSipParserAddHeader("Accept", list);
    EXPECT_EQ(valuesOf(*fresh, "Accept"), items) << list;
  }
  char* values[SipMessageHeaders::kMaxSplitValues] = {};
  signed char count = SipMessageHeaders::kMaxSplitValues - 2;
  message->rzSipSplitHeaderValue(" a, <b,c> ,d", values, count);
  ASSERT_EQ(count, SipMessageHeaders::kMaxSplitValues);
  EXPECT_STREQ(values[count - 2], "a");
  EXPECT_STREQ(values[count - 1], "<b,c>");
  // The copies are the caller's to free.
  const std::vector<vesk::Text> owned(std::begin(values), std::end(values));
}

TEST_F(Headers, HoldFortyNineNamesOfTwentyOneValues) {
  std::string list = "0";
  for (int i = 1; i < 25; ++i) list += ',' + std::to_string(i);
  message->rzSipParserAddHeader("H0", list.c_str());
  EXPECT_EQ(valuesOf(*message, "H0").back(), "19");
  message->rzSipParserAddHeader("H0", "a, b");
  EXPECT_EQ(valuesOf(*message, "H0").back(), "a");
  EXPECT_EQ(message->rzSipGetHeaders("H0")[20], nullptr);
  // At the head the items go in from the last, so the first of them find the list full.
  const Message added = newRequest();
  added->rzSipAddHeader("H0", list.substr(list.find(",6,") + 1).c_str());
  added->rzSipAddHeader("H0", "p, q, r, s");
  const auto headValues = valuesOf(*added, "H0");
  ASSERT_EQ(headValues.size(), 21U);
  EXPECT_THAT(std::vector(headValues.begin(), headValues.begin() + 3), ElementsAre("r", "s", "6"));

  for (int i = 1; i < 49; ++i) ASSERT_EQ(message->addHeader(("H" + std::to_string(i)).c_str(), "x"), 0);
  EXPECT_EQ(message->addHeader("H49", "x"), 1);
  EXPECT_EQ(message->addHeader("H1", "y"), 1);
  EXPECT_EQ(message->GetLastErrorCode(), kErrGeneral);
  EXPECT_EQ(message->setHeader("H48", "y"), 0);
  EXPECT_THAT(textOf(*message), EndsWith("H48: y\r\nContent-Length: 0\r\n\r\n"));
}

TEST_F(Headers, MayBeSetFromTheirOwnValues) {
  const std::string huge(2000, 'x');
  message->rzSipAddHeader("A", (huge + "1," + huge + "2").c_str());
  EXPECT_EQ(message->setHeader("A", message->getHeader("A") + 1), 0);
  EXPECT_TRUE(message->copyHeader(*message, "A"));
  message->rzSipRemoveandAddHeaderValues("A", message->headerValues("A")[1].data(), 0);
  message->copyAllHeaders(*message);
  EXPECT_TRUE(message->replaceHeader("A", message->headerValue("A")));
  EXPECT_THAT(valuesOf(*message, "A"), ElementsAre(huge + "2"));
}

// A received header section is kept as one text, each value ending on a NUL written over the separator after it.
TEST_F(Headers, SetFromAPartOfAReceivedValueLeaveThatValueWhole) {
  const Message request = received("Subject: abc def\r\nTo: <sip:b@x>;tag=1");
  EXPECT_TRUE(request->replaceHeader("X", request->headerValue("Subject").substr(0, 3)));
  EXPECT_TRUE(request->replaceTopValue("Y", request->headerValue("To").substr(1, 5)));
  EXPECT_EQ(request->headerValue("Subject"), "abc def");
  EXPECT_EQ(request->headerValue("To"), "<sip:b@x>;tag=1");
  EXPECT_EQ(request->headerValue("X"), "abc");
  EXPECT_EQ(request->headerValue("Y"), "sip:b");
}

TEST_F(Headers, CopiedFromAReceivedMessageOutliveItAndGrow) {
  const Message copy = newRequest();
  {
    const Message response = received("Via: A, B\r\nTo: <sip:b@x>;tag=1");
    copy->copyAllHeaders(*response);
  }
  const char* to = copy->rzSipGetHeader("To");
  copy->rzSipAddHeader("Via", "C, D");
  for (int i = 0; i < 30; ++i) ASSERT_EQ(copy->addHeader(("H" + std::to_string(i)).c_str(), "x"), 0);
  EXPECT_THAT(valuesOf(*copy, "Via"), ElementsAre("C", "D", "A", "B"));
  EXPECT_STREQ(to, "<sip:b@x>;tag=1");
  EXPECT_THAT(valuesOf(*copy, "H29"), ElementsAre("x"));
}

TEST_F(Headers, DecodeEscapesOnlyWhereThatIsHarmless) {
  const struct {
    const char* name;
    const char* value;
    const char* whenReceived = value;
    const char* whenAdded = whenReceived;
    const char* whenReplaced = whenAdded;
  } cases[] = {
      {"Subject", "%41%0d%0A%00%7F%4g%", "A%0d%0A%00%7F%4g%"},
      {"To", "<sip:%41@b>", "<sip:%41@b>", "<sip:%41@b>", "<sip:A@b>"},
      {"Record-Route", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Refer-To", "<sip:%41>", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Referred-By", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Route", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Path", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Service-Route", "<sip:%41>", "<sip:%41>", "<sip:A>"},
      {"Contact", "<sip:%41>"},
      {"Call-ID", "a%41"},
      {"CSeq", "1 %41"},
      {"Via", "SIP/2.0/UDP a;branch=%41"},
      {"SIP-ETag", "%41"},
      {"SIP-If-Match", "%41"},
      {"Proxy-Authenticate", "Digest realm=\"%41\", nonce=\"%250D\""},
      {"Authorization", "Digest nonce=\"%41,\",username=\"%41\", opaque=\"%41\",realm=\"%41\"",
       "Digest nonce=\"%41,\",username=\"A\", opaque=\"%41\",realm=\"%41\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(received(c.name + ": "s + c.value)->headerValue(c.name), c.whenReceived);
    message->rzSipAddHeader(c.name, c.value);
    EXPECT_EQ(message->headerValue(c.name), c.whenAdded);
    message->rzSipSetHeader(c.name, "other");
    message->rzSipSetHeader(c.name, c.value);
    EXPECT_EQ(message->headerValue(c.name), c.whenReplaced);
    message->replaceHeader(c.name, c.value);
    EXPECT_EQ(message->headerValue(c.name), c.value);
  }
}

// A received value is decoded where it lies: its neighbours, the repeats that it is compared with and the message as
// written stay whole.
TEST_F(Headers, DecodeReceivedEscapesWithoutTouchingTheirNeighbours) {
  const Message request = received(
      "Accept-Contact: *;x=\"a%41%4\", *;y=\"%42b\"\r\n"
      "Subject:%43\r\n"
      "Accept-Contact: *;y=\"Bb\", *;y=\"%42%62\", *;z=\"%2c\"\r\n"
      "To: <sip:%41@b>\r\n"
      "Max-Forwards: 70");
  EXPECT_THAT(valuesOf(*request, "Accept-Contact"), ElementsAre("*;x=\"aA%4\"", "*;y=\"Bb\"", "*;z=\",\""));
  EXPECT_EQ(request->headerValue("Subject"), "C");
  EXPECT_EQ(request->headerValue("To"), "<sip:%41@b>");
  EXPECT_EQ(request->headerValue("Max-Forwards"), "70");
  EXPECT_THAT(textOf(*request), HasSubstr("\r\nSubject: C\r\nTo: <sip:%41@b>\r\nMax-Forwards: 70\r\n"));

  // A value that the store holds already is decoded in a copy, whether it is added whole or in part.
  const char* const to = request->rzSipGetHeader("To");
  request->rzSipParserAddHeader("Subject", to);
  request->rzSipParserAddHeader("X-Part", to + std::string_view("<sip:").size());
  EXPECT_THAT(valuesOf(*request, "Subject"), ElementsAre("C", "<sip:A@b>"));
  EXPECT_EQ(request->headerValue("X-Part"), "A@b>");
  EXPECT_EQ(request->headerValue("To"), "<sip:%41@b>");
  EXPECT_THAT(textOf(*request), HasSubstr("\r\nTo: <sip:%41@b>\r\n"));

  // Nor does one that is split into items change, whoever adds it.
  using Add = std::function<void(SipConnection&, const char*, const char*)>;
  const Add adders[] = {[](auto& m, auto name, auto value) { m.rzSipParserAddHeader(name, value); },
                        [](auto& m, auto name, auto value) { m.rzSipAddHeader(name, value); }};
  for (const Add& add : adders) {
    const Message held = received("Authorization: Digest a=1, b=2\r\nMax-Forwards: 70");
    add(*held, "X-Items", held->rzSipGetHeader("Authorization"));
    EXPECT_EQ(held->headerValue("Authorization"), "Digest a=1, b=2");
    EXPECT_THAT(valuesOf(*held, "X-Items"), ElementsAre("Digest a=1", "b=2"));
  }
}

// The parser stores a header that comes once with a plain value by a shorter way than rzSipParserAddHeader; each line
// must end up as that would store it.
TEST_F(Headers, StoreParsedLinesAsWhenAddedOneByOne) {
  const std::pair<const char*, const char*> lines[] = {
      {"Via", "SIP/2.0/UDP a;branch=z9hG4bK1"},
      {"Max-Forwards", "  70 "},
      {"Allow", "INVITE, ACK,BYE"},
      {"Via", "SIP/2.0/UDP b;branch=z9hG4bK2"},
      {"Subject", "100%25 sure"},
      {"Call-ID", "a%41,b"},
      {"From", "<sip:%41@b>;tag=1"},
      {"Contact", "<sip:x>, <sip:y>"},
      {"Authorization", "Digest a=1, b=\"%41\""},
      {"X-Empty", ""},
      {"Allow", "MESSAGE, ACK"},
      {"Subject", "100%25 sure"},
      {"v", "SIP/2.0/TCP c"},
  };
  std::string text;
  const Message added = newRequest();
  for (const auto& [name, value] : lines) {
    text.append(name).append(": ").append(value).append("\r\n");
    added->rzSipParserAddHeader(name, value);
  }
  text.resize(text.size() - 2);
  const Message parsed = received(text);

  const HeaderStore& store = parsed->headerStore();
  const HeaderStore& expected = added->headerStore();
  ASSERT_EQ(store.size(), expected.size());
  for (std::size_t at = 0; at < store.size(); ++at) {
    const auto& header = store.headers()[at];
    EXPECT_EQ(header.name().text(), expected.headers()[at].name().text());
    const auto values = store.values(header);
    const auto wanted = expected.values(expected.headers()[at]);
    EXPECT_EQ(std::vector(values.begin(), values.end()), std::vector(wanted.begin(), wanted.end()))
        << header.name().text();
  }
  EXPECT_THAT(valuesOf(*parsed, "Via"),
              ElementsAre("SIP/2.0/UDP a;branch=z9hG4bK1", "SIP/2.0/UDP b;branch=z9hG4bK2", "SIP/2.0/TCP c"));
  EXPECT_THAT(valuesOf(*parsed, "Allow"), ElementsAre("INVITE", "ACK", "BYE", "MESSAGE"));
  EXPECT_THAT(valuesOf(*parsed, "Subject"), ElementsAre("100% sure"));
  EXPECT_THAT(valuesOf(*parsed, "Call-ID"), ElementsAre("a%41", "b"));
  EXPECT_EQ(parsed->headerValue("Max-Forwards"), "70");
  EXPECT_EQ(parsed->headerValue("Authorization"), "Digest a=1, b=\"A\"");
  EXPECT_EQ(parsed->rzSipGetLastErrorCode(), added->rzSipGetLastErrorCode());

  // The same when the store is full.
  std::string many;
  const Message full = newRequest();
  for (std::size_t i = 0; i <= HeaderStore::kMaxHeaders; ++i) {
    const std::string name = "H" + std::to_string(i);
    many.append(name).append(": x\r\n");
    full->rzSipParserAddHeader(name.c_str(), "x");
  }
  many.append("H0: y");
  full->rzSipParserAddHeader("H0", "y");
  const Message parsedFull = received(many);
  EXPECT_EQ(parsedFull->headerStore().size(), HeaderStore::kMaxHeaders);
  EXPECT_EQ(valuesOf(*parsedFull, "H0"), valuesOf(*full, "H0"));
  EXPECT_EQ(parsedFull->rzSipGetLastErrorCode(), full->rzSipGetLastErrorCode());
}

// The same over random lines, which also log alike as they go in: each value stored, and each one refused.
TEST_F(Headers, StoreRandomParsedLinesAsWhenAddedOneByOne) {
  const char* const names[] = {"Via",
                               "v",
                               "Allow",
                               "Subject",
                               "Call-ID",
                               "i",
                               "From",
                               "To",
                               "Contact",
                               "m",
                               "Route",
                               "route",
                               "X-A",
                               "x-a",
                               "Authorization",
                               "Refer-To",
                               "Path",
                               "Service-Route",
                               "Record-Route",
                               "RECORD-ROUTE",
                               "Accept-Contact",
                               "Proxy-Authorization"};
  // A long list fills a header, and two of them are more than a list may be split into.
  const char* const longList = "a, b, c, d, e, f, g, h, i, j, k, l, m";
  const char* const pieces[] = {"a", "B",         "%41",       "%2C",    "%", ",",      ", ",
                                " ", "\"q,%41\"", "<sip:x,y>", ";tag=1", "=", longList, "\r\n "};
  const auto storedLines = [&] {
    std::vector<std::string> lines;
    for (const host::LogEntry& entry : log.entries()) {
      const bool stores = entry.text.find("rzSipAddHdrValueinList") != std::string::npos ||
                          entry.text.find("headres limit") != std::string::npos ||
                          entry.text.find("multiple values") != std::string::npos;
      if (entry.kind == host::LogEntry::Kind::kLine && stores) lines.push_back(entry.text);
    }
    return lines;
  };
  using Lines = std::vector<std::pair<std::string, std::string>>;
  const auto expectAlike = [&](const Lines& lines) {
    std::string text;
    for (const auto& [name, value] : lines) text += name + ": " + value + "\r\n";
    text.resize(text.size() - 2);

    log.clear();
    const Message added = newIncoming();
    for (const auto& [name, value] : lines) added->rzSipParserAddHeader(name.c_str(), value.c_str());
    const std::vector<std::string> addedLines = storedLines();
    log.clear();
    const Message parsed = received(text);
    EXPECT_EQ(storedLines(), addedLines) << text;
    EXPECT_EQ(parsed->rzSipGetLastErrorCode(), added->rzSipGetLastErrorCode()) << text;

    const HeaderStore& store = parsed->headerStore();
    const HeaderStore& expected = added->headerStore();
    ASSERT_EQ(store.size(), expected.size()) << text;
    for (std::size_t at = 0; at < store.size(); ++at) {
      const HeaderStore::Header& header = store.headers()[at];
      const HeaderStore::Header& wantedHeader = expected.headers()[at];
      EXPECT_EQ(header.name().text(), wantedHeader.name().text()) << text;
      EXPECT_EQ(header.isNeeded(), wantedHeader.isNeeded()) << text;
      EXPECT_EQ(header.isEscaped(), wantedHeader.isEscaped()) << text;
      const auto values = store.values(header);
      const auto wanted = expected.values(wantedHeader);
      EXPECT_EQ(std::vector(values.begin(), values.end()), std::vector(wanted.begin(), wanted.end())) << text;
    }
  };
  // Lists cut at their limit, a hop header that fills up, and values decoded alone or as items.
  const Lines filled[] = {
      {{"Allow", std::string(longList) + ", " + longList}, {"Supported", "x"}},
      {{"Record-Route", longList}, {"Record-Route", longList}, {"Record-Route", "<sip:u>"}, {"Via", "v"}},
      {{"Via", "a"}, {"Route", "<sip:r>"}, {"Via", "b"}, {"Route", "<sip:s>, <sip:t>"}, {"Route", "<sip:r>"}},
      {{"Subject", "%41,b"}, {"Accept-Contact", "*;x=\"%41\""}, {"Accept-Contact", "*;y=\"%42\""}},
  };
  for (const Lines& lines : filled) expectAlike(lines);

  // Some rounds start behind headers that leave the table a few places, so that it fills among their lines.
  Lines filler;
  for (std::size_t count = 0; count + 3 < HeaderStore::kMaxHeaders; ++count)
    filler.emplace_back("H" + std::to_string(count), "x");
  std::mt19937 random(29);
  const auto pick = [&](auto& from) { return from[random() % std::size(from)]; };
  for (int round = 0; round < 600; ++round) {
    const std::size_t before = random() % 4 == 0 ? filler.size() : 0;
    Lines lines(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(before));
    lines.resize(before + 1 + random() % 8);
    for (auto& [name, value] : std::span(lines).subspan(before)) {
      name = pick(names);
      for (auto count = random() % 5; count > 0; --count) value += pick(pieces);
      if (value.empty() || value.back() == ' ') value += "z";
      // The parser cuts a Via list into hops itself, before it stores them.
      if (HeaderKey(name).id() == HeaderId::kVia) std::replace(value.begin(), value.end(), ',', ';');
    }
    expectAlike(lines);
  }
}

TEST_F(Headers, NeverAddALineToTheMessage) {
  using Setter = std::function<void(SipConnection&, const char*, const char*)>;
  const Setter setters[] = {
      [](auto& m, auto name, auto value) { m.addHeader(name, value); },
      [](auto& m, auto name, auto value) { m.setHeader(name, value); },
      [](auto& m, auto name, auto value) { m.rzSipAddHeader(name, value); },
      [](auto& m, auto name, auto value) { m.rzSipParserAddHeader(name, value); },
      [](auto& m, auto name, auto value) { m.rzSipSetHeader(name, value); },
      [](auto& m, auto name, auto value) { m.rzSipRemoveandAddHeaderValues(name, value, 0); },
      [](auto& m, auto, auto value) { m.rzSipAddHdrValueinListHead(value, 49, 0); },
      [](auto& m, auto name, auto value) { m.replaceHeader(name, value); },
      [](auto& m, auto name, auto value) { m.replaceTopValue(name, value); },
      [](auto& m, auto name, auto value) { m.SetParameter(name, nullptr, "p", value); },
      [](auto& m, auto name, auto value) { SipParser::ParseViaHdr(&m, name, value); },
      [](auto& m, auto, auto value) { m.rzSipSetReqURI(value); },
      [](auto& m, auto, auto value) { m.rzSipSetMethodName(value); },
  };
  const char* values[] = {"a\r\nX: y",   "a\nX: y",         "a\rX: y",           "a\r\n",
                          "a\r\n ,X: y", "\"a\r\n b\"",     "a%0D%0AX: y",       "a%250D%250AX: y",
                          "a\r\r\n X",   "<sip:a%0D%0A@b>", "<sip:a%250AX: y@b>"};

  for (const char* name : {"Subject", "To", "Call-ID", "Record-Route", "Authorization", "Security-Client"}) {
    for (const char* value : values) {
      for (const Setter& set : setters) {
        const Message request = newRequest();
        request->rzSipAddHeader(name, "old");
        set(*request, name, value);
        request->rzSipRemoveandAddHeaderValues(name, request->joinedHeader(name).c_str(), 0);

        const std::string text = textOf(*request);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
      }
    }
  }

  message->rzSipAddHeader("A\r\nB", "x");
  EXPECT_EQ(message->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(message->setHeader("Authorization", "Digest a=1,\r\n\tb=2"), 0);
  EXPECT_EQ(message->headerValue("Authorization"), "Digest a=1, b=2");
}

TEST_F(Headers, KeepCredentialsOutOfLogs) {
  received("Proxy-Authorization: Digest response=\"secret\"");
  message->setHeader("Authorization", "Digest response=\"secret\"");
  message->setHeader("authorization", "secret\r\nX: y");
  message->addHeader("Proxy-Authorization", "Digest response=\"secret\"");
  message->rzValidateHeaderValue("Authorization", "Digest a=1, response=\"secret");
  textOf(*message);
  EXPECT_FALSE(log.contains("secret"));

  EXPECT_EQ(maskCredentials("A: b\r\nauthorization : x y\r\n\tzz\r\nC: d\r\n e\r\nProxy-Authorization:q"),
            "A: b\r\nauthorization : ***\r\n\t**\r\nC: d\r\n e\r\nProxy-Authorization:*");
}

// Lines end at CR LF, at a CR or a LF alone; a line that starts with a blank continues the header before it.
TEST(CredentialMask, HidesEachCharacterOfTheValuesAndNothingElse) {
  const struct {
    std::string_view text;
    std::string_view masked;
  } cases[] = {
      {"Via: x\r\nAuthorization: Digest a=1\r\nTo: y\r\n", "Via: x\r\nAuthorization: **********\r\nTo: y\r\n"},
      {"Via: x\nAuthorization: a b \nTo: y", "Via: x\nAuthorization: ****\nTo: y"},
      {"Via: x\rproxy-authorization:\tab\rTo: y", "Via: x\rproxy-authorization:\t**\rTo: y"},
      {"PROXY-AUTHORIZATION \t:  x\r\n", "PROXY-AUTHORIZATION \t:  *\r\n"},
      {"Authorization: a\r\n b\r\n\t c\r\n \r\nTo: d\r\n e", "Authorization: *\r\n *\r\n\t *\r\n \r\nTo: d\r\n e"},
      // An empty line ends the header, and CR LF is one line end where LF CR is two.
      {"Authorization: a\r\n\r\n b", "Authorization: *\r\n\r\n b"},
      {"Authorization: a\n\r b", "Authorization: *\n\r b"},
      {"Authorization: a\r\r\n b", "Authorization: *\r\r\n b"},
      // A body can carry a message of its own.
      {"Content-Type: message/sipfrag\r\n\r\nINVITE sip:a SIP/2.0\r\nAuthorization: x\r\n",
       "Content-Type: message/sipfrag\r\n\r\nINVITE sip:a SIP/2.0\r\nAuthorization: *\r\n"},
      {"Authorization:", "Authorization:"},
      {"Authorization: a", "Authorization: *"},
      {"", ""},
      {"X-Authorization: a\r\nAuthorizations: b\r\nAuthentication-Info: c\r\nAuthorization d\r\n e\r\na: f\r\n:g",
       "X-Authorization: a\r\nAuthorizations: b\r\nAuthentication-Info: c\r\nAuthorization d\r\n e\r\na: f\r\n:g"},
      {"Proxy-Authorizatio: a\r\nProxy-Authenticate: b\r\nSubject: Authorization: c",
       "Proxy-Authorizatio: a\r\nProxy-Authenticate: b\r\nSubject: Authorization: c"},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(maskCredentials(text), masked) << text;
    std::string inPlace(text);
    maskCredentialsIn(inPlace);
    EXPECT_EQ(inPlace, masked) << text;
  }
}

TEST_F(Headers, AreWrittenInOrderWhenNeeded) {
  const Message response = received(
      "Via: SIP/2.0/UDP a\r\nSubject: x\r\nl: 0\r\nl: 7\r\nv: SIP/2.0/UDP b\r\nCall-ID: sip:a:b@c\r\n"
      "m: <sip:a b@c>;+g.3gpp.icsi-ref=\"urn:x\", <sip:d>;+g.3gpp.iari-ref=\"urn:y\"");
  response->rzSipSetAllHeadersToNotNeeded();
  for (const char* name : {"Contact", "Via", "i"}) response->rzSipSetThisHeader(name);
  response->rzSipSetResponseCode("489");
  response->rzSipSetResponsePhrase("Bad\r\nX: y");

  const std::string expected =
      "SIP/2.0 489 \r\nVia: SIP/2.0/UDP a,SIP/2.0/UDP b\r\nl: 0\r\nCall-ID: sip:a:b@c\r\n"
      "m: <sip:a%20b@c>;+g.3gpp.icsi-ref=\"urn%3Ax\",<sip:d>;+g.3gpp.iari-ref=\"urn%3Ay\"\r\n\r\n";
  EXPECT_EQ(textOf(*response), expected);
  EXPECT_EQ(response->GetCurrentSipMsgBuf(), expected);

  // What changes after a build is escaped in the next one.
  response->replaceTopValue("Contact", "<sip:e f@g>");
  EXPECT_THAT(textOf(*response), HasSubstr("m: <sip:e%20f@g>,<sip:d>;"));
  response->rzSipAddHeader("Contact", "<sip:h i@j>");
  EXPECT_THAT(textOf(*response), HasSubstr("m: <sip:h%20i@j>,<sip:e%20f@g>,<sip:d>;"));
}

// A value that grows behind its text after a build, as by a tag, is written as the grown value would be if it had not
// been built before.
TEST_F(Headers, ThatGrowAfterABuildAreEscapedAsIfNew) {
  const std::string tails[] = {";tag=1a-b.c~", ";x=b c@d", ";x=\"a b@c\"", ";+g.3gpp.icsi-ref=\"urn:x\"", "%"};
  for (const std::string head : {"<sip:a b@c>", "sip:a b@c", "sip:a@c"}) {
    for (const std::string& tail : tails) {
      const Message built = received("To: " + head);
      const Message fresh = received("To: " + head);
      for (SipConnection* response : {built.get(), fresh.get()}) {
        response->rzSipSetResponseCode("200");
        response->rzSipSetResponsePhrase("OK");
      }
      textOf(*built);
      const std::string grown = std::string(built->headerValue("To")) + tail;
      ASSERT_TRUE(built->extendTopValue("To", grown));
      ASSERT_TRUE(fresh->replaceTopValue("To", grown));
      EXPECT_EQ(textOf(*built), textOf(*fresh)) << head << tail;
    }
  }
}

// The escapes apply to what this side writes: a value that names something to the peer goes back byte for byte, while
// the same text elsewhere is escaped.
TEST_F(Headers, GoBackAsThePeerWroteWhenOpaque) {
  const Message response = received(
      "Via: SIP/2.0/UDP a;+g.3gpp.icsi-ref=\"urn:x\"\r\nSIP-ETag: sip:a b@c\r\n"
      "Contact: <sip:a b@c>;+g.3gpp.icsi-ref=\"urn:x\"");
  response->rzSipSetResponseCode("200");
  response->rzSipSetResponsePhrase("OK");

  const std::string text = textOf(*response);
  EXPECT_THAT(text, HasSubstr("Via: SIP/2.0/UDP a;+g.3gpp.icsi-ref=\"urn:x\"\r\n"));
  EXPECT_THAT(text, HasSubstr("SIP-ETag: sip:a b@c\r\n"));
  EXPECT_THAT(text, HasSubstr("Contact: <sip:a%20b@c>;+g.3gpp.icsi-ref=\"urn%3Ax\"\r\n"));
}

// Each value is escaped as it would be alone, whichever values, plain or not, near or equal to it, went before it.
TEST_F(Headers, AreEscapedAloneWhateverWentBefore) {
  const std::string contacts[] = {
      "<sip:a@c>",     "<sip:a b@c>",           "<sip:a@c>x",        "<sip:a@c >", "<sip:A@c>",
      "<sip:a%20b@c>", "<sip:a@c>,<sip:d e@f>", "\"a b\" <sip:a@c>", "sip:a;b@c",  "<sip:a\"b@c>"};
  const auto alone = [](const std::string& value) {
    const auto escaped = changedUserInfos(value);
    return escaped && !equalsIgnoreCase(*escaped, value) ? *escaped : value;
  };
  std::minstd_rand draw(1);
  for (int round = 0; round < 300; ++round) {
    const std::string& contact = contacts[draw() % std::size(contacts)];
    const Message request = newRequest();
    request->replaceHeader("Contact", contact);
    EXPECT_THAT(textOf(*request), HasSubstr("\r\nContact: " + alone(contact) + "\r\n")) << round << " " << contact;
  }
}

// A value whose user info cannot be escaped is told to the log each time a message holding it is written.
TEST_F(Headers, TellTheLogOfAnUnescapableUserInfoEachTime) {
  for (const char* contact : {"<sip:@c>", "<sip:a:@c>", "\"a <sip:a b@c>"}) {
    SCOPED_TRACE(contact);
    std::vector<std::string> writes[2];
    for (auto& texts : writes) {
      const Message request = newRequest();
      request->replaceHeader("Contact", contact);
      log.clear();
      textOf(*request);
      for (const host::LogEntry& entry : log.entries()) {
        if (entry.text.starts_with("rzQuoteUserInfo")) texts.push_back(entry.text);
      }
    }
    EXPECT_THAT(writes[0], Not(IsEmpty()));
    EXPECT_EQ(writes[1], writes[0]);
  }
}

TEST_F(Headers, TakeCompactNamesWhenConfigured) {
  config().sip.compactForm = 1;
  reloadConfig();
  message->setHeader("Call-ID", "1");
  message->addHeader("Supported", "timer");
  message->rzSipAddHeader("Subject", "long");
  EXPECT_EQ(textOf(*message),
            "MESSAGE sip:bob@example.com SIP/2.0\r\ni: 1\r\nk: timer\r\nSubject: long\r\nl: 0\r\n\r\n");
}

TEST_F(Headers, FromTheApplicationAreCheckedAndRemembered) {
  EXPECT_EQ(message->addHeader("Bad Name", "x"), 1);
  EXPECT_EQ(message->addHeader("From", "<sip:a@b"), 1);
  EXPECT_EQ(message->setHeader("Contact", "<sip:a@b>, a>b"), 1);
  EXPECT_EQ(message->GetLastErrorCode(), kErrInvalidArgument);
  EXPECT_EQ(message->setHeader("Authorization", nullptr), 1);
  EXPECT_EQ(message->headerStore().size(), 0u);

  EXPECT_EQ(message->setHeader("Contact", "\"a, b\" <sip:a,b@c>, <sip:d>"), 0);
  EXPECT_EQ(message->setHeader("Authorization", "a>b"), 0);
  EXPECT_EQ(message->addHeader("Subject", "one"), 0);
  EXPECT_EQ(message->addHeader("Subject", "two"), 0);
  message->rzRemoveHeaderInTempArray("Authorization");
  message->rzSipInitHdrStructs();
  message->rzAttachTempHeaders();
  EXPECT_THAT(textOf(*message),
              HasSubstr("2.0\r\nContact: \"a, b\" <sip:a,b@c>,<sip:d>\r\nSubject: two,one\r\nContent-L"));
}

// The application's headers are remembered alike on a request that this side sends and on the response to one that
// it received: the list can be read from either, and overflows with the same complaint.
TEST_F(Headers, FromTheApplicationAreRememberedOnEitherSideUpToTheirRoom) {
  const Message incoming = newIncoming();
  for (SipConnection* side : {message.get(), incoming.get()}) {
    log.clear();
    for (int i = 0; i < 30; ++i) side->rzSetHeaderInTempArray(std::to_string(i).c_str(), "x");
    EXPECT_EQ(side->addHeader("Subject", "late"), 0);
    EXPECT_EQ(side->companion()->tempHeaders().size(), 25u) << side->isIncoming();
    EXPECT_TRUE(log.contains("ERROR Temporary Header Array FULL")) << side->isIncoming();
    side->rzRemoveHeaderInTempArray("0");
    EXPECT_EQ(side->addHeader("Subject", "late"), 0);
    const HeaderPairs& remembered = side->companion()->tempHeaders();
    const auto subject = remembered.findLast([](const HeaderPairs::Pair& pair) { return pair.name == "Subject"; });
    ASSERT_NE(subject, remembered.end()) << side->isIncoming();
    EXPECT_EQ((*subject).value, "late");
  }
}

// The pairs share one text, so that a value handed back from it must survive its own move.
TEST(HeaderPairs, KeepTheirOrderWhenTheirOwnTextsComeBack) {
  HeaderPairs pairs;
  pairs.append("A", "1");
  pairs.append("B", "two, three");
  pairs.append("A", "4");
  const auto isA = [](const HeaderPairs::Pair& pair) { return pair.name == "A"; };
  const auto isB = [](const HeaderPairs::Pair& pair) { return pair.name == "B"; };

  const auto b = pairs.findLast(isB);
  pairs.replaceValue(b, (*b).value.substr(5));
  pairs.append((*b).name, (*b).value);
  pairs.replaceValue(pairs.findLast(isA), std::string(300, 'x'));
  pairs.erase(pairs.begin());

  std::vector<std::string> seen;
  for (const auto& [name, value] : pairs) seen.push_back(std::string(name) + "=" + std::string(value.substr(0, 5)));
  EXPECT_THAT(seen, ElementsAre("B=three", "A=xxxxx", "B=three"));
  EXPECT_EQ((*pairs.findLast(isA)).value.size(), 300u);
  EXPECT_EQ(*((*pairs.begin()).value.data() + 5), '\0');
  EXPECT_EQ(pairs.eraseIf(isB), 2u);
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs.findLast(isB), pairs.end());

  // A pair copied from the list itself while the text has to grow for it.
  const std::string longValue(316, 'y');
  HeaderPairs full;
  full.append("C", longValue);
  const HeaderPairs::Pair copied = *full.begin();
  full.append(copied.name, copied.value);
  std::vector<std::string> copies;
  for (const auto& [name, value] : full) copies.push_back(std::string(name) + "=" + std::string(value));
  EXPECT_THAT(copies, ElementsAre("C=" + longValue, "C=" + longValue));
}

// A short list lives within the pairs' own room and a long one in a text of its own; random changes, some with texts of
// the list itself, keep both alike to a plain list, and every view ends on a NUL, as the list shrinks and grows across
// that room and is cleared.
TEST(HeaderPairs, FollowAPlainListWhereverTheirTextLives) {
  std::mt19937 random(29);
  const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  const auto someText = [&] { return std::string(pick(100), static_cast<char>('a' + pick(26))); };
  HeaderPairs pairs;
  std::vector<std::pair<std::string, std::string>> model;
  for (int step = 0; step < 20000; ++step) {
    const std::size_t at = model.empty() ? 0 : pick(model.size());
    auto place = pairs.begin();
    for (std::size_t i = 0; i < at && place != pairs.end(); ++i) ++place;
    // Either a new text, or one that the list holds.
    const bool reuses = !model.empty() && pick(2) == 0;
    const HeaderPairs::Pair held = reuses ? *place : HeaderPairs::Pair{};
    const std::string fresh = someText();
    const std::string_view value = reuses ? held.value : std::string_view(fresh);
    const std::string copied(value);
    switch (model.empty() ? 0 : pick(model.size() > 3 ? 4 : 3)) {
      case 0:
        model.emplace_back(reuses ? std::string(held.name) : "N" + std::to_string(pick(5)), copied);
        pairs.append(reuses ? held.name : std::string_view(model.back().first), value);
        break;
      case 1:
        model[at].second = copied;
        pairs.replaceValue(place, value);
        break;
      case 2:
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        pairs.erase(place);
        break;
      default:
        if (pick(4) == 0) {
          model.clear();
          pairs.clear();
        } else {
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
          pairs.erase(place);
        }
    }
    ASSERT_EQ(pairs.size(), model.size()) << step;
    std::size_t i = 0;
    for (const auto& [name, text] : pairs) {
      ASSERT_LT(i, model.size()) << step;
      ASSERT_EQ(name, model[i].first) << step;
      ASSERT_EQ(text, model[i].second) << step;
      ASSERT_EQ(name.data()[name.size()], '\0') << step;
      ASSERT_EQ(text.data()[text.size()], '\0') << step;
      ++i;
    }
    ASSERT_EQ(i, model.size()) << step;
  }
}

// The store keeps where each header stands, so what it finds must follow removes, clones and moves.
TEST(HeaderStore, FindsEachNameWhereItStandsAfterRemovesClonesAndMoves) {
  HeaderStore store;
  for (const char* name : {"Via", "Max-Forwards", "From", "Allow", "Accept", "Min-SE", "To", "Content-Length"}) {
    store.append(name);
  }
  for (const char* name : {"Max-Forwards", "f", "VIA"}) store.remove(*store.find(name));
  store.append("Via");

  const std::pair<const char*, const char*> cases[] = {
      {"allow", "Allow"},  {"ACCEPT", "Accept"},    {"Min-SE", "Min-SE"}, {"t", "To"},
      {"v", "Via"},        {"l", "Content-Length"}, {"From", nullptr},    {"Max-Forwards", nullptr},
      {"Aceept", nullptr}, {"Min-SE2", nullptr},    {"Route", nullptr},
  };
  HeaderStore clone = store.clone();
  HeaderStore moved = std::move(clone);
  for (const HeaderStore* copy : {&store, &moved}) {
    for (const auto& [asked, found] : cases) {
      const HeaderStore::Header* header = copy->find(asked);
      EXPECT_EQ(header ? header->name().text() : "-", found ? found : "-") << asked;
    }
    std::vector<std::string_view> order;
    for (const HeaderStore::Header& header : copy->headers()) order.push_back(header.name().text());
    EXPECT_THAT(order, ElementsAre("Allow", "Accept", "Min-SE", "To", "Content-Length", "Via"));
  }

  // A moved-from store forgets where its headers stood, and starts again.
  EXPECT_EQ(clone.find("To"), nullptr);
  clone.append("Route");
  EXPECT_EQ(clone.find("To"), nullptr);
  EXPECT_EQ(clone.find("route"), &clone.headers().front());
}

// Most names of no known kind are told apart by a bit of their hash alone. Whatever the names, their case, the bits
// they share and the bytes that differ from one another as the case of a letter does, the store must find what a look
// at every stored name finds, through removes and clones, for a name read or compiled.
TEST(HeaderStore, FindsEveryNameThatALookAtEachStoredNameFinds) {
  std::mt19937 random(29);
  constexpr std::string_view kBytes = "aBxY-@`[{";
  const auto randomName = [&] {
    std::string text(1 + random() % 4, ' ');
    for (char& c : text) c = kBytes[random() % kBytes.size()];
    return text;
  };
  const HeaderKey compiled[] = {"@", "`", "aB", "AB", "x-y", "[-{", "{-[", "B@", "b`"};
  for (int round = 0; round < 100; ++round) {
    HeaderStore store;
    const auto lookedAt = [&store](const HeaderKey& key) -> const HeaderStore::Header* {
      const auto headers = store.headers();
      const auto found = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.name() == key; });
      return found == headers.end() ? nullptr : &*found;
    };
    const auto expectFound = [&](const HeaderKey& key) {
      ASSERT_EQ(store.find(key), lookedAt(key)) << key.text() << " of " << store.size();
    };
    for (int step = 0; step < 30; ++step) {
      const std::string text = randomName();
      const HeaderKey key{std::string_view(text)};
      if (HeaderStore::Header* found = store.find(key)) {
        if (random() % 3 == 0) store.remove(*found);
      } else if (!store.isFull()) {
        store.append(key);
      }
      if (step % 10 == 9) store = store.clone();
      for (int probe = 0; probe < 10; ++probe) {
        const std::string asked = randomName();
        expectFound(HeaderKey(std::string_view(asked)));
      }
      for (const HeaderKey& name : compiled) expectFound(name);
    }
  }
}

// A text lands in the block while that has room, in a block of the pool's own where it was given none, and singly
// beyond: each must stay whole with its NUL behind it, overlap no other, and be one that the pool may hold.
TEST(TextPool, KeepsEachTextWholeWhereverItLands) {
  std::mt19937 random(29);
  for (const std::size_t roomBytes : {0, 1, 2, 17, 64}) {
    std::vector<char> room(roomBytes);
    TextPool pool;
    if (roomBytes != 0) pool.reserve(std::span(room));
    std::vector<std::pair<std::string, std::string_view>> kept;
    for (int i = 0; i < 300; ++i) {
      const std::string text(random() % 40, static_cast<char>('a' + i % 26));
      kept.emplace_back(text, i % 3 == 0 ? pool.keepInPlace(text) : pool.keep(text));
    }
    std::vector<std::string_view> byPlace;
    for (const auto& [text, view] : kept) {
      ASSERT_EQ(view, text) << roomBytes;
      EXPECT_EQ(view.data()[view.size()], '\0') << roomBytes;
      EXPECT_TRUE(pool.mayHold(view)) << roomBytes;
      byPlace.push_back(view);
    }
    const std::less<const char*> before;
    std::sort(byPlace.begin(), byPlace.end(), [&](auto a, auto b) { return before(a.data(), b.data()); });
    for (std::size_t at = 1; at < byPlace.size(); ++at) {
      const std::string_view& last = byPlace[at - 1];
      EXPECT_TRUE(before(last.data() + last.size(), byPlace[at].data())) << roomBytes << " " << at;
    }
  }
}

// The room for a reading of the received texts lies in the block that holds them: it must go wherever they go, and
// never outlast them in a store that gets a block of its own again.
TEST(HeaderStore, KeepRoomForAReadingOnlyWithTheReceivedTexts) {
  const auto receivedStore = [] {
    HeaderStore store;
    const std::string_view copy = store.receive("Via: SIP/2.0/UDP h\r\n", 1);
    store.append("Via", copy.substr(std::string_view("Via: ").size(), std::string_view("SIP/2.0/UDP h").size()));
    return store;
  };
  HeaderStore received = receivedStore();
  ASSERT_NE(received.readingRoom(), nullptr);
  // What a user places there lasts as long as the received texts, and is not among them.
  auto* reading = static_cast<std::string_view*>(received.readingRoom());
  *reading = received.values(*received.find("Via")).front();
  EXPECT_FALSE(received.holds(std::string_view(static_cast<const char*>(received.readingRoom()), 1)));

  HeaderStore moved = std::move(received);
  EXPECT_EQ(moved.readingRoom(), reading);
  EXPECT_EQ(*static_cast<std::string_view*>(moved.readingRoom()), "SIP/2.0/UDP h");
  EXPECT_EQ(moved.clone().readingRoom(), nullptr);
  EXPECT_EQ(received.readingRoom(), nullptr);
  received.append("Route", "<sip:p>");
  EXPECT_EQ(received.readingRoom(), nullptr);
  EXPECT_EQ(HeaderStore().readingRoom(), nullptr);

  // Room that the owner of the store gives holds the reading too.
  std::vector<std::max_align_t> given(HeaderStore::receivingBytes(40, 1) / sizeof(std::max_align_t) + 1);
  HeaderStore inGivenRoom;
  inGivenRoom.receive("Via: SIP/2.0/UDP h\r\n", 1, std::as_writable_bytes(std::span(given)));
  EXPECT_EQ(inGivenRoom.readingRoom(), given.data());
  EXPECT_EQ(inGivenRoom.take().readingRoom(), nullptr);
  EXPECT_EQ(inGivenRoom.readingRoom(), nullptr);
  moved.clear();
  EXPECT_EQ(moved.readingRoom(), nullptr);
}

TEST_F(Headers, AreHandedOutAsTextsAndObjects) {
  message->rzSipAddHeader("Accept", "a/b;q=1;x, c/d");
  EXPECT_STREQ(Text(message->GetHeaderValuesAsCommaList("Accept")).get(), "a/b;q=1;x,c/d");

  signed char count = 0;
  EXPECT_EQ(message->GetSplitSipHeaders("Absent", &count), nullptr);
  EXPECT_EQ(count, -1);
  const Block<SipHeader*> headers(message->GetSplitSipHeaders("Accept", &count));
  ASSERT_EQ(count, 2);
  const std::unique_ptr<SipHeader> first(headers[0]), second(headers[1]);
  EXPECT_EQ(headers[2], nullptr);
  EXPECT_STREQ(message->rzSipGetHeaderParamValues(first.get()), "x;q=1");
  EXPECT_EQ(message->rzSipGetHeaderParamValues(second.get()), nullptr);

  char list[] = "\"a,b\" <c,d>,e";
  char* rest = nullptr;
  EXPECT_STREQ(Text(SipMessage::TokenizeByComma(list, &rest)).get(), "\"a,b\" <c,d>");
  EXPECT_STREQ(rest, "e");
  EXPECT_EQ(SipMessage::TokenizeByComma(rest, &rest), nullptr);
}

TEST_F(Headers, TakeAParameterOnOneValue) {
  message->rzSipAddHeader("Contact", "<sip:a>, <sip:b>, <sip:c>");
  message->rzSipAddHeader("To", "<sip:%41@b>");
  message->rzSipAddHeader("Broken", "a;b;b;c");

  EXPECT_EQ(message->SetParameter("To", nullptr, "tag", "T"), 1);
  EXPECT_EQ(message->headerValue("To"), "<sip:%41@b>;tag=T");
  EXPECT_EQ(message->SetParameter("Contact", "<sip:b>", "q", "0.5"), 1);
  EXPECT_THAT(valuesOf(*message, "Contact"), ElementsAre("<sip:a>", "<sip:b>;q=0.5", "<sip:c>"));
  EXPECT_EQ(message->rzSipIsHeaderSet("Contact"), 47);

  EXPECT_EQ(message->SetParameter("Absent", nullptr, "a", "b"), 0);
  EXPECT_EQ(message->SetParameter("Broken", nullptr, "a", "b"), 0);
  EXPECT_EQ(message->headerValue("Broken"), "a;b;b;c");
}

// A received message keeps the reading in its store's block, which other headers may take away or bring along; a
// message that it builds keeps it apart.
TEST_F(Headers, GiveTheTopViaAsItReadsNow) {
  const std::string longVia = "SIP/2.0/TCP h:1;branch=z9hG4bK3;x=" + std::string(300, 'x');
  const auto receivedRequest = [] { return received("Via: SIP/2.0/UDP r:1;branch=z9hG4bKr\r\nTo: <sip:a@b>"); };
  const std::function<Message()> makers[] = {[] { return newRequest(); }, receivedRequest};
  for (const auto& make : makers) {
    const Message request = make();
    const std::pair<std::function<void()>, const char*> changes[] = {
        {[&] { request->rzSipAddHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK1, SIP/2.0/UDP g:2;branch=z9hG4bK0"); },
         "z9hG4bK1"},
        {[&] { request->rzSipSetHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK2"); }, "z9hG4bK2"},
        {[&] { request->rzSipRemoveHeader("Via"); }, "z9hG4bK0"},
        {[&] { request->rzSipSetHeader("Via", longVia.c_str()); }, "z9hG4bK3"},
        {[&] { request->rzSipSetHeader("Via", "SIP/2.0/UDP h:1:2;branch=z9hG4bK4"); }, nullptr},
        {[&] { request->rzSipSetHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK5"); }, "z9hG4bK5"},
        {[&] { request->removeHeaderAllValues("Via"); }, nullptr},
        {[&] {
           request->rzSipInitHdrStructs();
           request->rzSipSetHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK6");
         },
         "z9hG4bK6"},
    };
    for (const auto& [change, branch] : changes) {
      change();
      // A reading held while the unchanged header is read again stays whole.
      const std::optional<Via>& held = request->topVia();
      const std::string_view heldBranch = held ? held->branch : "";
      for (int read = 0; read < 2; ++read) {
        const auto via = request->topVia();
        ASSERT_EQ(via.has_value(), branch != nullptr) << request->headerValue("Via");
        if (via) EXPECT_EQ(via->branch, branch);
        EXPECT_EQ(request->topViaBranch(), parameterValue(request->headerValue("Via"), "branch"));
      }
      ASSERT_EQ(held.has_value(), branch != nullptr);
      if (held) EXPECT_EQ(held->branch, branch);
      EXPECT_EQ(heldBranch, branch ? std::string_view(branch) : "");
    }

    // A parameter that the transport adds is read, whether or not the Via is short enough to keep.
    for (const std::string& via : {"SIP/2.0/UDP h:1;branch=z9hG4bK6"s, longVia}) {
      request->rzSipSetHeader("Via", via.c_str());
      ASSERT_TRUE(request->topVia());
      EXPECT_EQ(request->SetParameter("Via", nullptr, "received", "192.0.2.1"), 1);
      const std::optional<Via>& read = request->topVia();
      ASSERT_TRUE(read) << via;
      EXPECT_EQ(read->received, "192.0.2.1") << via;
    }
  }

  // Headers that take the place of the read ones are read anew, although their own reading has marked them, or bring
  // their reading along.
  const std::pair<std::function<void(SipConnection&, SipConnection&)>, const char*> replacements[] = {
      {[](SipConnection& to, SipConnection& from) { to.copyAllHeaders(from); }, "z9hG4bK8"},
      {[](SipConnection& to, SipConnection& from) { to.takeAllHeaders(from); }, "z9hG4bK9"},
  };
  for (const auto& [replace, branch] : replacements) {
    for (const auto& makeTarget : makers) {
      for (const bool isOtherReceived : {false, true}) {
        SCOPED_TRACE(testing::Message() << branch << (isOtherReceived ? " from a received one" : ""));
        const Message target = makeTarget();
        if (!target->hasHeader("Via")) target->rzSipSetHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK7");
        ASSERT_TRUE(target->topVia());
        const Message other = isOtherReceived ? received("Via: SIP/2.0/UDP h:1;branch="s + branch) : newRequest();
        if (!isOtherReceived) other->rzSipSetHeader("Via", ("SIP/2.0/UDP h:1;branch="s + branch).c_str());
        ASSERT_TRUE(other->topVia());
        replace(*target, *other);
        ASSERT_TRUE(target->topVia());
        EXPECT_EQ(target->topVia()->branch, branch);
        EXPECT_EQ(target->topViaBranch(), branch);
        target->rzSipSetHeader("Via", "SIP/2.0/UDP h:1;branch=z9hG4bK10");
        EXPECT_EQ(target->topVia()->branch, "z9hG4bK10");
      }
    }
  }
}

// The branch that the reading of the top Via gives is the parameter that a search of its value finds: random values
// made of the pieces where the two could part.
TEST_F(Headers, GiveTheBranchThatTheTopViaHolds) {
  constexpr std::string_view kProtocols[] = {"SIP/2.0/UDP ", "SIP / 2.0 / TCP ", "SIP/2.0/TLS ", "sip/2.0/udp ", ""};
  constexpr std::string_view kSentBy[] = {"h", "1.2.3.4", "[::1]", "h:5060", "h : 5060", "h:99999", "\"h\"", ""};
  constexpr std::string_view kSeparators[] = {";", ";", " ; ", ";\r\n ", ","};
  constexpr std::string_view kNames[] = {"branch", "BRANCH", "branchx", "x", ""};
  constexpr std::string_view kValues[] = {"z9hG4bK1", "\"a;branch=2\"", "\"a,b\"", "", "1", " z9hG4bK3 "};
  std::mt19937 random(5);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  for (int round = 0; round < 5000; ++round) {
    std::string via = std::string(pick(kProtocols)).append(pick(kSentBy));
    for (auto parameters = random() % 4; parameters-- > 0;) {
      via.append(pick(kSeparators)).append(pick(kNames));
      if (random() % 3 != 0) via.append("=").append(pick(kValues));
    }
    message->rzSipSetHeader("Via", via.c_str());
    ASSERT_EQ(message->topViaBranch(), parameterValue(message->headerValue("Via"), "branch")) << via;
  }
}

// The number that the reading of a received CSeq gives is the one that the message keeps from its first value, for
// every value that the reading accepts: random values made of the pieces where the two could part.
TEST_F(Headers, KeepTheCSeqNumberThatTheirReadingGives) {
  constexpr std::string_view kBlanks[] = {"", " ", "\t", "  ", "\r\n ", " \r\n\t"};
  constexpr std::string_view kNumbers[] = {"0",          "1",          "0001",          "2147483647", "2147483648",
                                           "4294967295", "4294967296", "0004294967295", "",           "12345678901"};
  constexpr std::string_view kMethods[] = {"INVITE", "invite", "INVITE x", "BYE", ""};
  std::mt19937 random(7);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string value = std::string(pick(kBlanks))
                                  .append(pick(kNumbers))
                                  .append(pick(kBlanks))
                                  .append(pick(kMethods))
                                  .append(pick(kBlanks));
    const Message request = newIncoming();
    if (parse(*request, "INVITE sip:a@b SIP/2.0\r\nCSeq:" + value + "\r\n\r\n") != 0) continue;
    const auto cseq = request->cseq();
    if (!cseq) continue;
    ++accepted;
    request->rzSipSetCSeqNum();
    ASSERT_EQ(request->cseqNumber(), cseq->number) << request->headerValue("CSeq");
  }
  EXPECT_GT(accepted, 0);

  // A text given directly: its leading digits after blanks, the largest number for too many, none for none.
  const std::pair<const char*, std::uint32_t> given[] = {
      {" \t42 INVITE", 42}, {"12ab", 12}, {"99999999999 BYE", 4294967295u}, {"x1", 0}, {"", 0}, {"\r\n1", 0}};
  for (const auto& [text, expected] : given) {
    const Message request = newIncoming();
    request->rzSipSetCallCSeqNum(7);
    request->rzSipSetCSeqNum(text);
    EXPECT_EQ(request->cseqNumber(), expected) << text;
  }
}

TEST_F(Headers, AreValidated) {
  const struct {
    int (*check)(const char*);
    std::vector<const char*> valid;
    std::vector<const char*> invalid;
  } cases[] = {
      {SipMessage::rzValidateHeaderName, {"X-a.b_1"}, {"a b", "a:", "a@", nullptr}},
      {SipMessage::rzValidateCallId,
       {"a<1>", "a@[::1]", "", "@", "a@", "@b"},
       {"a@b@c", "a@b@", "@@", "a b", "a,b", "a@b c", "a\x80", nullptr}},
      {SipMessage::rzValidateCSeqNumber,
       {"1234567890 BYE", "1", "0 ACK", "12 ", "7  BYE"},
       {"12345678901 BYE", "12345678901", "1a BYE", " BYE", "", "1\tBYE", nullptr}},
      {SipMessage::rzSipValidateMethod, {"INVITE", "PUBLISH"}, {"invite", "", nullptr}},
  };
  for (const auto& c : cases) {
    for (const char* text : c.valid) EXPECT_EQ(c.check(text), 1) << text;
    for (const char* text : c.invalid) EXPECT_EQ(c.check(text), 0) << viewOf(text);
  }
  // Each known method, and the names next to it: longer, shorter, in other case.
  for (const std::string method : {"INVITE", "REGISTER", "BYE", "ACK", "REFER", "SUBSCRIBE", "NOTIFY", "MESSAGE",
                                   "INFO", "UPDATE", "CANCEL", "PRACK", "OPTIONS", "PUBLISH"}) {
    EXPECT_EQ(SipMessage::rzSipValidateMethod(method.c_str()), 1) << method;
    std::string lower = method;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(c | 0x20); });
    for (const std::string& near : {method + "S", method.substr(0, method.size() - 1), " " + method, lower}) {
      EXPECT_EQ(SipMessage::rzSipValidateMethod(near.c_str()), 0) << near;
    }
  }

  for (const auto& [name, longest] : {std::pair{"f", 201u}, {"To", 301u}, {"i", 156u}, {"v", 201u}, {"m", 1025u}}) {
    EXPECT_EQ(received(name + ": "s + std::string(longest, 'x'))->rzValidateHeaderValueLength(), 1) << name;
    EXPECT_EQ(received(name + ": "s + std::string(longest + 1, 'x'))->rzValidateHeaderValueLength(), 0) << name;
  }
}

// The number that a dialog keeps of a received CSeq: the first run of characters between blanks, its leading digits
// read and a number too large for 32 bits taken as the largest; a run longer than ten characters leaves the kept one.
TEST_F(Headers, GiveTheDialogTheNumberOfTheirCSeq) {
  constexpr std::uint32_t kKept = 5;
  const struct {
    const char* cseq;
    std::uint32_t expected;
  } cases[] = {
      {"7 BYE", 7},
      {" \t8\tBYE", 8},
      {"9", 9},
      {"  10  ", 10},
      {"1234567890 BYE", 1234567890},
      {"4294967296 BYE", 4294967295u},
      {"12x BYE", 12},
      {"abc BYE", 0},
      {"", 0},
      {"12345678901 BYE", kKept},
      {"  12345678901", kKept},
  };
  for (const auto& c : cases) {
    SipDialog dialog(nullptr);
    dialog.rzSipSetRemoteCSeq("5 INVITE");
    ASSERT_EQ(dialog.remoteCSeq(), kKept);
    dialog.rzSipSetRemoteCSeq(c.cseq);
    EXPECT_EQ(dialog.remoteCSeq(), c.expected) << c.cseq;
  }
}

// While nothing is logged, a topmost value that has passed is not validated again, and its tag is not looked up again;
// every change of that value must bring a new check and a new look.
TEST_F(Headers, AreReadAgainWhenTheirTopmostValueChanges) {
  constexpr const char* kBelow = "<sip:a@b;tag=1";
  constexpr const char* kBroken = "<sip:c@d;tag=2";
  for (const char* broken : {kBelow, kBroken}) ASSERT_NE(SipHeader::validate("To", broken), kErrNone);
  // Its tag stands too far into the value to be kept.
  const std::string farTag = "\"" + std::string(300, 'x') + "\" <sip:a@b>;tag=far";

  const struct {
    const char* change;
    std::function<void(SipConnection&)> make;
  } cases[] = {
      {"replaced", [](SipConnection& m) { m.rzSipSetHeader("To", kBroken); }},
      {"put in front", [](SipConnection& m) { m.rzSipAddHeader("To", kBroken); }},
      {"put in front as a list", [](SipConnection& m) { m.rzSipAddHeader("To", "<sip:cd@e>;tag=23;, <sip:f@g>"); }},
      {"put at the head", [](SipConnection& m) { m.rzSipAddHdrValueinListHead(kBroken, m.rzSipIsHeaderSet("To"), 0); }},
      {"uncovered", [](SipConnection& m) { m.rzSipRemoveHeader("To"); }},
      {"all replaced", [](SipConnection& m) { m.replaceHeader("To", std::string_view(kBroken)); }},
      {"removed", [](SipConnection& m) { m.removeHeaderAllValues("To"); }},
      {"replaced by a far tag", [&](SipConnection& m) { m.rzSipSetHeader("To", farTag.c_str()); }},
  };
  host::setLogSink({});
  for (const auto& c : cases) {
    const Message request = newRequest();
    request->rzSipAddHeader("To", kBelow);
    request->rzSipAddHeader("To", "<sip:a@b>;tag=1");
    ASSERT_EQ(request->validateHeader("t"), kErrNone);
    ASSERT_EQ(request->toTag(), "1");
    c.make(*request);
    EXPECT_EQ(request->validateHeader("To"), SipHeader::validate("To", request->headerValue("To"))) << c.change;
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(request->toTag(), parameterValue(request->headerValue("To"), "tag")) << c.change;
    }
  }
}

// A header that the store finds by a name of a known kind is checked as its name written out would be: names of
// each kind, in each case and form, over values that pass or fail as an authentication header or as any other.
TEST_F(Headers, AreValidatedAsTheirNameWrittenOutIs) {
  constexpr const char* kNames[] = {"WWW-Authenticate",
                                    "www-authenticate",
                                    "Authorization",
                                    "PROXY-AUTHORIZATION",
                                    "Proxy-Authenticate",
                                    "From",
                                    "f",
                                    "t",
                                    "v",
                                    "CSeq",
                                    "cseq",
                                    "Call-ID",
                                    "i",
                                    "Content-Length",
                                    "l",
                                    "X-Other",
                                    "Authorisation"};
  constexpr const char* kValues[] = {"Digest realm=\"a\", nonce=\"b\"",
                                     "Digest realm=a,nonce=b",
                                     "Digest",
                                     "<sip:a@127.0.0.1:5060>;tag=1",
                                     "a <sip:a@h>;tag=1;tag=2",
                                     "1 INVITE",
                                     "SIP/2.0/UDP 127.0.0.1:5061;branch=z9hG4bK-1",
                                     "a\"b",
                                     "",
                                     "a;b=[::1]",
                                     "Digest realm=\"a"};
  for (const bool logs : {false, true}) {
    host::setLogSink(logs ? std::function<void(const host::LogEntry&)>([](const host::LogEntry&) {})
                          : std::function<void(const host::LogEntry&)>());
    for (const char* name : kNames) {
      for (const char* value : kValues) {
        const Message request = newRequest();
        request->rzSipSetHeader(name, value);
        const std::string_view stored = request->headerValue(name);
        EXPECT_EQ(request->validateHeader(std::string_view(name)), SipHeader::validate(name, stored))
            << name << ": " << stored;

        // A value that the application gives is checked item by item, by its name as written, whether that name is
        // given as text or has been read into its key already.
        bool isValid = true;
        for (const std::string_view item : splitRaw(value))
          isValid = isValid && SipHeader::validate(name, item) == kErrNone;
        EXPECT_EQ(request->rzValidateHeaderValue(name, value), isValid ? 1 : 0) << name << ": " << value;
        EXPECT_EQ(request->rzValidateHeaderValue(HeaderKey(std::string_view(name)), value), isValid ? 1 : 0)
            << name << ": " << value;
        const bool isChecked = !HeaderKey(std::string_view(name)).isAuthentication();
        EXPECT_EQ(newRequest()->setHeader(name, value), isChecked && !isValid ? 1 : 0) << name << ": " << value;
      }
    }
  }
}

// A topmost value that has passed keeps its mark when it is given a token tag, and only then. An empty value passes,
// but a tag alone does not. The tag that it is given is the one read from then on, wherever quotes and brackets stand
// and whether or not its absence was read first.
TEST_F(Headers, KeepTheirCheckWhenGivenATokenTag) {
  const struct {
    const char* top;
    const char* extended;
    const char* tag;
  } cases[] = {
      {"<sip:a@b>", "<sip:a@b>;tag=1", "1"},
      {"<sip:a@b>", "<sip:a@b>;tag=a b", "a b"},
      {"<sip:a@b>", "<sip:a@b>;tag=1;tag=2", "2"},
      {"<sip:a@b>", "<sip:a@b>x;tag=1", "1"},
      {"<sip:a@b>", "<sip:a@b>;tax=1", "1"},
      {"<sip:a@b>", "<sip:a@b>;tag=\"1\"", "\"1\""},
      {"<sip:a@b>", "<sip:a@b>;tag=", ""},
      {"<sip:a@b>", "<sip:a@b>;tag=1>", "1>"},
      {"<sip:a@b>", "<sip:a@b;tag=1", "1"},
      {"", ";tag=1", "1"},
      {"\"a;tag=2\" <sip:a@b;x=y>;tagx=3", "\"a;tag=2\" <sip:a@b;x=y>;tagx=3;tag=1", "1"},
      {"<sip:a@b>;x=\"tag=2;tag=3\"", "<sip:a@b>;x=\"tag=2;tag=3\";tag=1", "1"},
      {"b <sip:a@b?tag=2>", "b <sip:a@b?tag=2>;tag=1", "1"},
      {"sip:a@b", "sip:a@b;tag=1", "1"},
      {"<sip:tag@b;x=tag>", "<sip:tag@b;x=tag>;tag=1", "1"},
      {"\"a;tag=9\" <sip:a@b>;x=\"tag=8\"", "\"a;tag=9\" <sip:a@b>;x=\"tag=8\";tag=1", "1"},
      {"<sip:a@b>;x", "<sip:a@b>;x;tag=1", "1"},
      // A tag without a value is still the first tag, which the one given after it does not replace.
      {"<sip:a@b>;tag", "<sip:a@b>;tag;tag=1", "1"},
      {"<sip:a@b>; TAG ;x=y", "<sip:a@b>; TAG ;x=y;tag=1", "1"},
  };
  host::setLogSink({});
  for (const bool readFirst : {false, true}) {
    for (const auto& [top, extended, tag] : cases) {
      const Message request = received("To: "s + top);
      ASSERT_EQ(request->headerValue("To"), top);
      ASSERT_EQ(request->validateHeader("To"), kErrNone);
      if (readFirst) ASSERT_EQ(request->toTag(), "") << top;
      ASSERT_TRUE(request->extendTopValueWithTag("To", extended, tag));
      EXPECT_EQ(request->headerValue("To"), extended);
      EXPECT_EQ(request->validateHeader("To"), SipHeader::validate("To", extended)) << extended;
      for (int read = 0; read < 2; ++read) EXPECT_EQ(request->toTag(), parameterValue(extended, "tag")) << extended;
    }
  }
}

// A request of a call takes the checks and the tags of an earlier one where its From or To is the same text, and reads
// them from its own text, also once the earlier one is gone; a value that differs, or that changes, is read anew.
TEST_F(Headers, TakeTheTagsThatTheSameTextHoldsInAnotherRequest) {
  const char* const values[] = {
      "<sip:a@b>;tag=1",     "\"x tag=2\" <sip:a@b;x=tag>;tag=4", "<sip:a@b>;tag", "<sip:a@b>",
      "<sip:a@b>;x;TAG = 5", "<sip:a@b>;x=\"tag=6;y\";tag=7",
  };
  host::setLogSink({});
  for (const char* value : values) {
    for (const char* other : {value, "<sip:a@b>;tag=8"}) {
      const std::string headers = "From: "s + value + "\r\nTo: " + value;
      const Message taker = received(headers);
      {
        const Message earlier = received("From: "s + value + "\r\nTo: " + other);
        for (const char* name : {"From", "To"}) ASSERT_EQ(earlier->validateHeader(name), kErrNone) << value;
        static_cast<void>(earlier->fromTag());
        static_cast<void>(earlier->toTag());
        taker->takeValidMarks(*earlier);
      }
      for (const auto& [name, tag] :
           {std::pair{"From", &SipMessageHeaders::fromTag}, {"To", &SipMessageHeaders::toTag}}) {
        const std::string_view own = taker->headerValue(name);
        const std::string_view read = (*taker.*tag)();
        EXPECT_EQ(read, parameterValue(own, "tag")) << name << ": " << value;
        if (read.data()) EXPECT_TRUE(read.data() >= own.data() && read.data() + read.size() <= own.data() + own.size());
      }
      ASSERT_EQ(taker->rzSipSetHeader("To", "<sip:a@b>;tag=9"), 0);
      EXPECT_EQ(taker->toTag(), "9");
    }
  }
}

// A value can pass and still log lines, which each validation logs anew.
TEST_F(Headers, LogWhatEachValidationFinds) {
  const Message request = received("To: <tel:+1234>");
  const auto hostLines = [&] {
    return std::count_if(log.entries().begin(), log.entries().end(), [](const host::LogEntry& entry) {
      return entry.text.find("couldn't find host") != std::string::npos;
    });
  };
  log.clear();
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(request->validateHeader("To"), kErrNone);
    EXPECT_EQ(hostLines(), round);
  }
}

}  // namespace
}  // namespace vesk::test
