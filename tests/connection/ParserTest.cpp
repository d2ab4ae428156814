/*
 * Feeds texts to the SIP parser and checks what it leaves in a message: result code, start line,
 * headers in store order, and body. One group of tests reads tables whose rows give the expected
 * outcome. Another parses one text in two ways, such as on the heap and in the message's own room,
 * and demands equal stores, so those tests need no expected values of their own. Random inputs
 * come from generators with fixed seeds, which makes a failing round come back on the next run.
 * The tests share only two helpers, one that copies a store and one that tells whether a pointer
 * lies in a room.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <span>

#include "host/kel/Memory.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"
#include "tests/connection/MessageTest.h"
#include "tests/support/Files.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

class Parser : public MessageTest {};

// Copies the store into plain strings in its own order. Comparing two results thus covers the
// spelling of the names, how values are grouped under them, and the order of both, and a
// difference is printed readably.
std::vector<std::pair<std::string, std::vector<std::string>>> storeOf(const SipConnection& message) {
  std::vector<std::pair<std::string, std::vector<std::string>>> headers;
  for (const HeaderStore::Header& header : message.headerStore().headers()) {
    const auto values = message.headerStore().values(header);
    headers.emplace_back(header.name().text(), std::vector<std::string>(values.begin(), values.end()));
  }
  return headers;
}

// Tells whether text points into room, with the end excluded; an empty room holds nothing.
// std::less and std::less_equal give a total order even for pointers into different blocks, where
// the built-in < promises no result, and such pointers are just what a failed check would bring
// here.
bool liesIn(std::span<const std::byte> room, const void* text) {
  return !room.empty() && std::less_equal<const void*>()(room.data(), text) &&
         std::less<const void*>()(text, room.data() + room.size());
}

// A row names only what differs from an empty message, so the defaults are checked too. A refused
// line may still leave its method: "INVITE sip:a@b SIP/3.0" gives 400 with the method set and no
// URI, while a stray CR or LF in the line, or no blank at all, leaves even the method empty.
TEST_F(Parser, ReadsStartLines) {
  const struct {
    const char* line;
    int result;
    const char* method = "";
    const char* uri = "";
    int status = 0;
    // Null and "" are different outcomes, and EXPECT_STREQ keeps them apart: "SIP/2.0 180" has no
    // phrase at all, while "SIP/2.0 100 " with its last blank has an empty one. Only one blank
    // separates code and phrase, so a second one becomes part of the phrase, as in " Two blanks".
    const char* phrase = nullptr;
  } cases[] = {
      {"INVITE sip:a@b SIP/2.0", 0, "INVITE", "sip:a@b"},
      {"FOO   sip:a@b  SIP/2.0", 0, "FOO", "sip:a@b"},
      {"INVITE sip:a@b SIP/3.0", 400, "INVITE"},
      {"INVITE sip:a@b SIP/2.0 ", 400, "INVITE"},
      {"INVITE sip:a@b", 400, "INVITE"},
      {"INVITE sip:a\n@b SIP/2.0", 400},
      {"INVITE sip:a\r@b SIP/2.0", 400},
      {"\nINVITE sip:a@b SIP/2.0", 400},
      {"INVITE", 400},
      {"SIP/2.0 200 OK", 0, "", "", 200, "OK"},
      {"SIP/2.0  699  Two blanks", 0, "", "", 699, " Two blanks"},
      {"SIP/2.0 100 ", 0, "", "", 100, ""},
      {"SIP/2.0 481 Call/Transaction Does Not Exist", 0, "", "", 481, "Call/Transaction Does Not Exist"},
      {"SIP/2.0 180", 0, "", "", 180},
      {"SIP/2.0200 OK", 400},
      {"SIP/2.0 099 X", 400},
      {"SIP/2.0 700 X", 400},
      {"SIP/2.0 2000 X", 400},
      {"SIP/2.0 2xx X", 400},
      {"SIP/2.0 -12 X", 400},
      {"SIP/2.0 !ab X", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Message message = newIncoming();
    // The CSeq line and the empty line complete the head, so a 400 can come only from the start
    // line under test.
    EXPECT_EQ(parse(*message, c.line + "\r\nCSeq: 1 X\r\n\r\n"s), c.result);
    EXPECT_EQ(message->method(), c.method);
    EXPECT_EQ(message->requestUri(), c.uri);
    EXPECT_EQ(message->getStatusCode(), c.status);
    EXPECT_STREQ(message->getReasonPhrase(), c.phrase);
  }
}

TEST_F(Parser, ReadsHeaders) {
  std::string manyItems = "Allow: ";
  std::vector<std::string> keptItems;
  // Writes two items more than kMaxSplitValues but expects only the first kMaxSplitValues of them,
  // so the last row checks that surplus items of a list are dropped without the message being
  // refused.
  for (int item = 0; item < SipMessageHeaders::kMaxSplitValues + 2; ++item) {
    manyItems += (item == 0 ? "M" : ", M") + std::to_string(item);
    if (item < SipMessageHeaders::kMaxSplitValues) keptItems.push_back("M" + std::to_string(item));
  }
  // Each row looks a header up by a name that may differ in form from the one in the text, as "s"
  // for Subject. The rows also fix which lists drop repeats: Allow ignores a "bye" after "BYE",
  // whereas Via, Route, Path and Service-Route keep equal values, since each stands for a hop. An
  // empty item between two commas is kept, one behind the last comma is not, and a comma inside
  // quotes or angle brackets does not split.
  const struct {
    std::string lines;
    const char* name;
    std::vector<std::string> values;
  } cases[] = {
      {"Subject: a\r\n\t b\n c", "s", {"a b c"}},
      {"Supported:", "Supported", {""}},
      {"TO \t:\t<sip:a@b> ", "To", {"<sip:a@b>"}},
      {"v: SIP/2.0/UDP a, SIP/2.0/UDP b\r\nVia: SIP/2.0/UDP c",
       "Via",
       {"SIP/2.0/UDP a", "SIP/2.0/UDP b", "SIP/2.0/UDP c"}},
      {"Via: SIP/2.0/UDP a;x=\"1,2\",SIP/2.0/UDP b,", "v", {"SIP/2.0/UDP a;x=\"1,2\"", "SIP/2.0/UDP b"}},
      {"Via: \t SIP/2.0/UDP a ,\tSIP/2.0/UDP b,\t", "Via", {"SIP/2.0/UDP a", "SIP/2.0/UDP b"}},
      {"m: \"A, \\\"B,\" <sip:a,b@c>, <sip:d>", "Contact", {"\"A, \\\"B,\" <sip:a,b@c>", "<sip:d>"}},
      {"Allow: ACK,,BYE\r\nallow: bye, INFO", "Allow", {"ACK", "", "BYE", "INFO"}},
      {"WWW-Authenticate: Digest a=1, b=2", "WWW-Authenticate", {"Digest a=1, b=2"}},
      {"Path: <sip:p;lr>\r\nPath: <sip:q;lr>,<sip:p;lr>", "Path", {"<sip:p;lr>", "<sip:q;lr>", "<sip:p;lr>"}},
      {"Service-Route: <sip:s>\r\nService-Route: <sip:s>", "Service-Route", {"<sip:s>", "<sip:s>"}},
      {"Route: <sip:r>\r\nRoute: <sip:r>", "Route", {"<sip:r>", "<sip:r>"}},
      {"Via: SIP/2.0/UDP a\r\nv: SIP/2.0/UDP a", "Via", {"SIP/2.0/UDP a", "SIP/2.0/UDP a"}},
      {"Accept: a/b, c/d\r\nX: 1", "Accept", {"a/b", "c/d"}},
      {"Supported: 100%72el, timer", "Supported", {"100rel", "timer"}},
      {"Allow: A,B\r\nSupported: x\r\nAccept: c/d, e/f", "Accept", {"c/d", "e/f"}},
      {"Subject: a\r\nTo: <sip:b>\r\nSupported: 100%72el", "Supported", {"100rel"}},
      {"Allow: A\r\n ,B\r\nAccept: c/d, e/f", "Allow", {"A", "B"}},
      {"Via: SIP/2.0/UDP a\r\n ,SIP/2.0/UDP b", "Via", {"SIP/2.0/UDP a", "SIP/2.0/UDP b"}},
      {manyItems, "Allow", keptItems},
  };
  for (const auto& c : cases) EXPECT_EQ(valuesOf(*received(c.lines), c.name), c.values) << c.lines;
}

// A section read in one go stores what reading its headers one by one stores, each from a text of its own: lists,
// escapes that decode to a separator, quoted and folded commas, and names that come again, in any order.
TEST_F(Parser, StoresASectionAsItStoresEachHeaderReadAlone) {
  const char* const lines[] = {
      "Via: SIP/2.0/UDP a%41;branch=z9hG4bK1, SIP/2.0/UDP b",
      "v: SIP/2.0/UDP c;x=\"1,2\"",
      "Supported: 100%72el, timer",
      "Supported: a%2Cb",
      "Allow: A,B",
      "Allow: %43",
      "Subject: x, y %41",
      "Subject:",
      "To: <sip:a%40b@c>;tag=1",
      "From: \"A, B\" <sip:x%2C@y>;tag=2",
      "m: <sip:a@b>, <sip:c%2C@d>",
      "Authorization: Digest a=1, b=%41",
      "X-Custom: %2C%25, z",
      "Accept: a/b,c/d",
      "Accept: e/f\r\n ,g/h%2C",
      "Call-ID: ab%2Ccd",
      "Require: %41,",
      "Event: x;id=%2C",
  };
  const char* const names[] = {"Via",           "Supported", "Allow",  "Subject", "To",      "From", "Contact",
                               "Authorization", "X-Custom",  "Accept", "Call-ID", "Require", "Event"};
  // The standard fixes the numbers that mt19937 yields for a seed, and taking them by % instead of
  // through a distribution keeps the sections the same with every standard library.
  std::mt19937 random(29);
  for (int round = 0; round < 1500; ++round) {
    std::string section;
    // Draws one to eight lines, and the same line may come twice, so repeated names and repeated
    // values both occur.
    for (auto count = 1 + random() % 8; count > 0; --count) {
      section += std::string(section.empty() ? "" : "\r\n") + lines[random() % std::size(lines)];
    }
    // A ',' of the start line is none of the section's.
    const Message whole = newIncoming();
    const char* const startLine = random() % 2 == 0 ? "INVITE sip:a@b SIP/2.0\r\n" : "INVITE sip:a@b;x=1,2 SIP/2.0\r\n";
    // The whole text must parse before the two stores are compared; a refused message would hold
    // only part of its headers and the differences below would mislead.
    ASSERT_EQ(parse(*whole, startLine + section + "\r\n\r\n"), SipParser::kParsed);

    const Message alone = newIncoming();
    // ExtractHeader takes pointers to writable text, so it gets a copy of the section. The cursor
    // points into this string, which must therefore stay unchanged by anyone else until the loop
    // ends.
    std::string text = section + "\r\n\r\n";
    char* cursor = text.data();
    char* line = nullptr;
    // Each call moves the cursor behind one header, folded lines included, until it stands at the
    // empty line. The assertion also ends the loop when a call fails, as a cursor that no longer
    // moves would keep it running for ever.
    while (!std::string_view(cursor).starts_with("\r\n")) {
      ASSERT_EQ(SipParser::ExtractHeader(&cursor, &line, nullptr, alone.get()), 1u) << section;
    }
    for (const char* name : names) {
      EXPECT_EQ(valuesOf(*whole, name), valuesOf(*alone, name)) << name << " in " << section;
    }
  }
}

// A received INVITE or ACK keeps its headers in its own allocation, another request in that of its companion: what it
// holds is what the heap would hold, also where the room falls short or the headers outgrow it, and where another
// message takes them over.
TEST_F(Parser, StoresHeadersInARequestsOwnRoomAsOnTheHeap) {
  std::string many;
  // The bound is inclusive, so this makes kMaxHeaders + 1 lines, and the Call-ID before them adds
  // one more. Each has a name of its own, so none is joined to another header. The test does not
  // say what happens to the surplus, only that both ways of storing agree on it.
  for (std::size_t i = 0; i <= HeaderStore::kMaxHeaders; ++i) many += "H" + std::to_string(i) + ": x, y\r\n";
  const struct {
    const char* name;
    std::string text;
    bool isShort = false;
  } cases[] = {
      {"invite",
       "INVITE sip:b@c SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b\r\nTo: <sip:a%40b@c>\r\n"
       "From: \"A, B\" <sip:x@y>;tag=2\r\nCall-ID: 1@a\r\nCSeq: 1 INVITE\r\nAllow: INVITE, ACK,BYE\r\n"
       "Subject: 100%25\r\n sure\r\nContent-Length: 4\r\n\r\nv=0\n"},
      {"ack", "ACK sip:b@c SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nCall-ID: 1@a\r\nCSeq: 1 ACK\r\n\r\n"},
      {"many lines", "INVITE sip:b@c SIP/2.0\r\nCall-ID: 2@a\r\n" + many + "\r\n"},
      {"short room", "ACK sip:b@c SIP/2.0\r\nCall-ID: 3@a\r\nAllow: A, B, C\r\n\r\n", true},
      {"no end", "ACK sip:b@c SIP/2.0\r\nCall-ID: 4@a\r\n"},
  };
  using Maker = std::unique_ptr<SipServerConnection> (*)(const SipParser::Received&);
  // Neither lambda captures anything, so both convert to the plain function pointer and fit one
  // table. The first maker is also given room for the body; the second gets room for headers only.
  const std::pair<const char*, Maker> makers[] = {
      {"inside",
       [](const SipParser::Received& parsing) {
         return SipServerConnection::makeWithCompanionInside(nullptr, parsing.headerRoom(), parsing.bodyRoom());
       }},
      {"behind the companion",
       [](const SipParser::Received& parsing) {
         return SipServerConnection::makeWithRoomBehindCompanion(nullptr, parsing.headerRoom());
       }},
  };
  for (const auto& [where, maker] : makers) {
    SCOPED_TRACE(where);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Counts the NUL behind the text as part of the input. The length is 16 bits wide, so text
      // and NUL together must stay within 65535 bytes or the cast would cut the size.
      const auto size = static_cast<unsigned short>(c.text.size() + 1);
      const Message onHeap = make<SipServerConnection>();
      const int heapResult = SipParser::ParseAndInitializeSipConn(onHeap.get(), c.text.c_str(), size, 0);

      // The order matters: the text is measured first, the message is then allocated with the room
      // that the measuring asked for, and only then are the headers parsed into it.
      const SipParser::Received parsing(c.text.c_str(), size);
      std::unique_ptr<SipServerConnection> inRoom = maker(parsing);
      ASSERT_TRUE(inRoom);
      std::span<std::byte> room = inRoom->headerRoom();
      // Shortens only the span that is handed to the parser; the allocation stays as it is. Room
      // for a single Header entry cannot hold this message's headers, so they have to be stored
      // elsewhere with the same outcome.
      if (c.isShort) room = room.first(sizeof(HeaderStore::Header));
      EXPECT_EQ(parsing.parseInto(*inRoom, room), heapResult);
      EXPECT_EQ(storeOf(*inRoom), storeOf(*onHeap));
      EXPECT_EQ(inRoom->body(), onHeap->body());
      // The two sides must agree in both directions. A parsed message with enough room has its
      // Call-ID in the room, while a short room, or a text refused for want of an end, must not
      // have it there.
      EXPECT_EQ(liesIn(room, inRoom->headerValue("Call-ID").data()), heapResult == SipParser::kParsed && !c.isShort);
      // A section without a ',' holds no list: one value a line is all the room that its values take.
      if (heapResult == SipParser::kParsed && !c.isShort && c.text.find(',') == c.text.npos) {
        // Looks at where the array of values lies, not at the characters of a value. Of the cases
        // above only "ack" gets here: the others hold a comma, are short of room or are refused.
        EXPECT_TRUE(liesIn(room, inRoom->headerStore().values(inRoom->headerStore().headers().front()).data()));
      }

      for (int i = 0; i < 30; ++i) {
        // The cast gives both pointers one type, without which the braced list has no element
        // type. The strings built for the calls end with them, so the comparison below reads valid
        // text only if the store keeps no pointer to them.
        for (SipConnection* message : {static_cast<SipConnection*>(inRoom.get()), onHeap.get()}) {
          message->rzSipParserAddHeader(("Added" + std::to_string(i)).c_str(), "a, b");
          message->rzSipAddHeader("Call-ID", std::to_string(i).c_str());
        }
      }
      EXPECT_EQ(storeOf(*inRoom), storeOf(*onHeap));

      const auto taker = make<SipClientConnection>(kResponseCarrier);
      taker->takeAllHeaders(*inRoom);
      // Destroys the first owner before the taker is read. A name or value that still pointed into
      // the old room would now dangle, so the comparison tests the takeover itself and not memory
      // that happens to be alive.
      inRoom.reset();
      EXPECT_EQ(storeOf(*taker), storeOf(*onHeap));
    }
  }
}

// The block of a received message's headers comes from the platform, which may refuse it: the message is then stored,
// read and grown as well as one that got its block.
TEST_F(Parser, StoresHeadersWithoutTheirBlockWhenMemoryIsShort) {
  const std::string texts[] = {
      "INVITE sip:b@c SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b\r\nTo: <sip:a%40b@c>\r\n"
      "From: \"A, B\" <sip:x@y>;tag=2\r\nCall-ID: 1@a\r\nCSeq: 1 INVITE\r\nAllow: INVITE, ACK,BYE\r\n"
      "Subject: 100%25\r\n sure\r\nContent-Length: 4\r\n\r\nv=0\n",
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nTo: <sip:b@c>;tag=3\r\nFrom: <sip:x@y>;tag=2\r\n"
      "Call-ID: 1@a\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto size = static_cast<unsigned short>(text.size() + 1);
    const Message withBlock = make<SipServerConnection>();
    const int result = SipParser::ParseAndInitializeSipConn(withBlock.get(), text.c_str(), size, 0);
    // The message that got its block serves as the yardstick, so it has to parse; two refusals
    // would agree as well and prove nothing about storing.
    ASSERT_EQ(result, SipParser::kParsed);

    // The message is made before allocations start to fail, and they work again right after the
    // parse, so the refusal meets the parse alone and neither the construction nor the later
    // growth.
    const Message withoutBlock = make<SipServerConnection>();
    host::failAllocationAfter(0);
    const int refusedResult = SipParser::ParseAndInitializeSipConn(withoutBlock.get(), text.c_str(), size, 0);
    host::stopFailingAllocations();
    EXPECT_EQ(refusedResult, result);
    EXPECT_EQ(storeOf(*withoutBlock), storeOf(*withBlock));
    EXPECT_EQ(withoutBlock->body(), withBlock->body());
    // Compared with the literal from the text, as both texts carry this branch in their first Via.
    // A mistake that both messages shared would pass the comparisons above but not this one.
    EXPECT_EQ(withoutBlock->topViaBranch(), "z9hG4bK1");

    for (int i = 0; i < 30; ++i) {
      for (SipConnection* message : {withoutBlock.get(), withBlock.get()}) {
        message->rzSipParserAddHeader(("Added" + std::to_string(i)).c_str(), "a, b");
        message->rzSipAddHeader("Call-ID", std::to_string(i).c_str());
      }
    }
    EXPECT_EQ(storeOf(*withoutBlock), storeOf(*withBlock));
    EXPECT_EQ(withoutBlock->topViaBranch(), withBlock->topViaBranch());
  }
}

// Whatever the text, a request parsed into its own room gives the result, the store and the log lines that a parse on
// the heap gives; the room is as large as its headers need, however long the start line.
TEST_F(Parser, ParsesAnyRequestInItsOwnRoomAsOnTheHeap) {
  // Returns the room planned for a request that differs from others only in its URI. The
  // comparison below makes one URI 2000 characters longer and expects the same number, so the
  // start line must not enter the sum.
  const auto roomFor = [](const std::string& uri) {
    const std::string text = "INVITE " + uri + " SIP/2.0\r\nCall-ID: 1@a\r\nCSeq: 1 INVITE\r\n\r\n";
    return SipParser::Received(text.c_str(), static_cast<unsigned short>(text.size() + 1)).headerRoom();
  };
  EXPECT_EQ(roomFor("sip:b@c;" + std::string(2000, 'x')), roomFor("sip:b@c"));

  const std::string longUri = "sip:b@c;" + std::string(300, 'x');
  // Broken input is mixed in on purpose: the last start line has a lone CR, and below stand a line
  // without a colon, a value with a CR, and a length of 40 that the short body cannot meet.
  // Refusals are thus compared as thoroughly as successes.
  const std::string startLines[] = {"INVITE sip:b@c SIP/2.0", "ACK sip:b;x=%41@c SIP/2.0",
                                    "INVITE " + longUri + " SIP/2.0", "ACK sip:b\r@c SIP/2.0"};
  const char* const lines[] = {
      "Via: SIP/2.0/UDP a%41;branch=z9hG4bK1, SIP/2.0/UDP b",
      "v: SIP/2.0/UDP c;x=\"1,2\"",
      "Supported: 100%72el, timer",
      "Allow: A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W",
      "Subject: x\r\n y",
      "To: <sip:a%40b@c>;tag=1",
      "From: \"A, B\" <sip:x%2C@y>;tag=2",
      "m: <sip:a@b>, <sip:c%2C@d>",
      "Call-ID: ab%2Ccd",
      "Content-Length: 4",
      "l: 40",
      "X-Stray: a\rb",
      "No colon",
      "Accept: e/f\r\n ,g/h%2C",
  };
  // Returns the log texts gathered since the last call and empties the log, so each parse is
  // credited with its own lines only. The explicit clear before each parse drops whatever making
  // the message may have logged.
  const auto logged = [this] {
    std::vector<std::string> texts;
    for (const host::LogEntry& entry : log.entries()) texts.push_back(entry.text);
    log.clear();
    return texts;
  };
  std::mt19937 random(29);
  for (int round = 0; round < 600; ++round) {
    std::string text = startLines[random() % std::size(startLines)];
    for (auto count = random() % 12; count > 0; --count) text.append("\r\n").append(lines[random() % std::size(lines)]);
    // About one round in eight gets no empty line, so heads without an end are covered too; the
    // others end in a body of four bytes, which fits the "Content-Length: 4" line.
    if (random() % 8 != 0) text += "\r\n\r\nv=0\n";
    SCOPED_TRACE(text);
    const auto size = static_cast<unsigned short>(text.size() + 1);

    const Message onHeap = make<SipServerConnection>();
    log.clear();
    const int heapResult = SipParser::ParseAndInitializeSipConn(onHeap.get(), text.c_str(), size, 0);
    const auto heapLog = logged();

    const SipParser::Received parsing(text.c_str(), size);
    const std::unique_ptr<SipServerConnection> inRoom =
        SipServerConnection::makeWithCompanionInside(nullptr, parsing.headerRoom());
    ASSERT_TRUE(inRoom);
    log.clear();
    EXPECT_EQ(parsing.parseInto(*inRoom, inRoom->headerRoom()), heapResult);
    EXPECT_EQ(logged(), heapLog);
    const auto headers = inRoom->headerStore().headers();
    // Checked whatever the result: headers stored before a later line caused the refusal must lie
    // in the room as well. A message without headers has no front() to look at.
    if (!headers.empty()) EXPECT_TRUE(liesIn(inRoom->headerRoom(), headers.front().name().text().data()));
    // Without a ',' no line holds a list, and the values take no more room than the lines plan.
    if (heapResult == SipParser::kParsed && !headers.empty() && text.find(',') == text.npos) {
      EXPECT_TRUE(liesIn(inRoom->headerRoom(), inRoom->headerStore().values(headers.front()).data()));
    }
    EXPECT_EQ(inRoom->method(), onHeap->method());
    EXPECT_EQ(inRoom->requestUri(), onHeap->requestUri());
    EXPECT_EQ(storeOf(*inRoom), storeOf(*onHeap));
    EXPECT_EQ(inRoom->body(), onHeap->body());
  }
}

// Names and values are C strings of their own, and stay so while the others change.
TEST_F(Parser, KeepsEachNameAndValueAsItsOwnText) {
  const Message message = received(
      "Call-ID: 1\r\nAllow: ACK ,BYE,  INFO \r\nSubject: a\r\n b\r\nVia: SIP/2.0/UDP a , SIP/2.0/UDP b\r\nX-Empty:");
  // The first NUL must stand exactly at the end of the view. For "ACK" out of "ACK ,BYE" a view
  // into the raw line would run on and give a greater strlen, and a NUL inside a value would give
  // a smaller one. The view's data must not be null, not even for the empty X-Empty.
  const auto isOwnText = [](std::string_view text) { return std::strlen(text.data()) == text.size(); };
  const auto allOwnTexts = [&] {
    for (const auto& header : message->headerStore().headers()) {
      EXPECT_TRUE(isOwnText(header.name().text())) << header.name().text();
      for (const std::string_view value : message->headerStore().values(header)) EXPECT_TRUE(isOwnText(value)) << value;
    }
  };
  allOwnTexts();
  EXPECT_THAT(valuesOf(*message, "Allow"), ElementsAre("ACK", "BYE", "INFO"));

  // The three edits touch different headers: one goes away, one has its first value replaced, one
  // gets a value in front. The checks behind them show that setting Allow leaves "BYE" and "INFO"
  // alone and that the added Via comes out on top.
  message->rzSipRemoveHeader("Call-ID");
  EXPECT_EQ(message->rzSipSetHeader("Allow", "UPDATE"), 0);
  message->rzSipAddHeader("Via", "SIP/2.0/UDP c");
  allOwnTexts();
  EXPECT_THAT(valuesOf(*message, "Allow"), ElementsAre("UPDATE", "BYE", "INFO"));
  EXPECT_THAT(valuesOf(*message, "Via"), ElementsAre("SIP/2.0/UDP c", "SIP/2.0/UDP a", "SIP/2.0/UDP b"));
  EXPECT_EQ(message->headerValue("Subject"), "a b");
  EXPECT_EQ(message->callId(), "");
}

// There are two kinds of refusal here. A broken line in a head that has its end is met after "i:
// 1" has been stored, so the Call-ID stays readable although the result is 400.
TEST_F(Parser, RefusesBrokenHeadsAndKeepsWhatCameBefore) {
  for (const std::string& rest : {"no colon\r\n\r\n"s, "A: b\nC: d\r\n\r\n"s, "A: b\rC: d\r\n\r\n"s}) {
    const Message message = newIncoming();
    EXPECT_EQ(parse(*message, "BYE sip:a SIP/2.0\r\ni: 1\r\n" + rest), 400) << rest;
    EXPECT_EQ(message->callId(), "1");
  }
  // These heads have no end that can be reached: the first two lack the empty line and the third
  // is cut by its NUL. The s suffix matters there, since it keeps the NUL and the bytes behind it
  // in the string.
  for (const std::string& rest : {"\r\n"s, "A: b\r\n"s, "A: b\0c\r\n\r\n"s}) {
    EXPECT_EQ(parse(*newIncoming(), "BYE sip:a SIP/2.0\r\n" + rest), 400) << rest;
  }
  // The same empty input gives two results: the static entry point answers a null text with -1,
  // while a Received made of it plans no room and reports 400.
  EXPECT_EQ(SipParser::ParseAndInitializeSipConn(newIncoming().get(), nullptr, 0, 0), -1);
  // Nothing to read is a message without the end of its head.
  const SipParser::Received nothing(nullptr, 0);
  EXPECT_EQ(nothing.headerRoom(), 0u);
  EXPECT_EQ(nothing.parseInto(*newIncoming()), 400);
}

// A line is cut at its first ':', wherever that stands: the blanks around it go, and a later ':' is the value's.
TEST_F(Parser, CutsEachHeaderLineAtItsFirstColon) {
  // With up to two blanks before it, the colon falls at every offset from 1 to 19, so a search
  // that works on blocks of 8 or 16 bytes is tried inside a block, at its edge and behind it.
  for (std::size_t length = 1; length <= 17; ++length) {
    const std::string name(length, 'z');
    for (const char* blanks : {"", " ", "\t "}) {
      for (const std::string value : {"1", "a:b", " :", "sip:a@b:5060"}) {
        const std::string line = name + blanks + ":" + value;
        SCOPED_TRACE(line);
        const Message message = received(line);
        // The whole store is compared, so a second header or a second value would fail as well.
        // The value is expected trimmed but otherwise uncut: " :" becomes ":", and "a:b" stays in
        // one piece.
        EXPECT_EQ(storeOf(*message), (decltype(storeOf(*message)){{name, {std::string(trim(value))}}}));
      }
    }
    EXPECT_EQ(parse(*newIncoming(), "BYE sip:a SIP/2.0\r\n" + name + "\r\n\r\n"), 400) << name;
  }
}

// The name of a header line has the kind that the same text has when it is looked up alone: as written, in another
// case, compact, one letter off, cut short or run on, with or without blanks before its colon, in a short line or a
// long one.
TEST_F(Parser, KnowsEachNameAsItsTextAlone) {
  std::vector<std::string> names = {"Reason",        "RSeq",          "RAck",        "Require",
                                    "Allow",         "Accept",        "Expires",     "Min-SE",
                                    "Date",          "Server",        "Privacy",     "Max-Forwards",
                                    "Supported",     "User-Agent",    "Unsupported", "Min-Expires",
                                    "Proxy-Require", "P-Early-Media", "X",           "P-Asserted-Identity"};
  for (const KnownHeaderName& known : kKnownHeaderNames) names.emplace_back(known.text);
  for (const CompactHeaderName& form : kCompactHeaderNames) names.emplace_back(form.letter);
  // Names of bytes that no known name holds, in every length that two words hold.
  for (std::size_t size = 1; size < 2 * sizeof(std::uint64_t); ++size) names.emplace_back(size, '\xFF');
  std::mt19937 random(29);
  // Makes seven variants of a name, which must not be empty because the changed position is taken
  // modulo its size. The change flips one of the low seven bits of one byte, so ASCII stays ASCII;
  // flipping bit 5 of a letter merely changes its case.
  const auto variantsOf = [&random](const std::string& name) {
    std::string lower = name;
    std::string upper = name;
    std::transform(name.begin(), name.end(), lower.begin(), [](char c) { return toLowerAscii(c); });
    std::transform(name.begin(), name.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    std::string changed = name;
    changed[random() % name.size()] ^= static_cast<char>(1 << (random() % 7));
    return std::vector<std::string>{name,       lower,     upper, changed, name.substr(0, name.size() - 1),
                                    name + "s", "X" + name};
  };
  for (const std::string& name : names) {
    for (const std::string& variant : variantsOf(name)) {
      // Leaves out variants that would no longer be the name of the line. Flipping bit 6 of 'z'
      // (0x7A) gives ':' (0x3A), which would move the cut; a CR or LF would break the line, and a
      // blank at either end would be trimmed away. A name of one letter cut short is empty.
      if (variant.empty() || variant.find_first_of(":\r\n") != variant.npos || trim(variant) != variant) continue;
      for (const char* blanks : {"", " "}) {
        for (const char* value : {"1", "1              "}) {
          SCOPED_TRACE(variant + blanks + ":" + value);
          // A body of one byte, as a Content-Length of 1 asks.
          const Message message = received(variant + blanks + ":" + value, "1");
          // Must stop the test when it fails, since front() on an empty store is undefined.
          ASSERT_EQ(message->headerStore().size(), 1u);
          const HeaderKey& stored = message->headerStore().headers().front().name();
          EXPECT_EQ(stored.text(), variant);
          // Compares the kind found while parsing with the kind of a key built from the text
          // alone, so no table of expected kinds is needed. Unknown names have to agree as well.
          EXPECT_EQ(stored.id(), HeaderKey(std::string_view(variant)).id());
          EXPECT_EQ(message->headerValue(variant.c_str()), "1");
        }
      }
    }
  }
}

// A line ends in CRLF, and an LF before a blank continues it; the first empty line ends the head (RFC 3261 7.3.1).
TEST_F(Parser, EndsLinesAndTheHeadOnCrlf) {
  const struct {
    const char* rest;  // behind the start line and a Call-ID
    int result;
    const char* subject = nullptr;
    const char* callId = "1";  // a head without an end is refused before anything is stored
  } cases[] = {
      {"Subject: a\r\n\r\n", 0, "a"},          {"Subject: a\r\n b\r\n\r\n", 0, "a b"},
      {"Subject: a\r\n\tb\r\n\r\n", 0, "a b"}, {"Subject: a\n b\r\n\r\n", 0, "a b"},
      {"Subject: a\r\n \r\n\r\n", 0, "a"},     {"Subject: a\r\n\r\nSubject: b\r\n\r\n", 0, "a"},
      {"Subject: a\n\r\n\r\n", 400},           {"Subject: a\r\r\n\r\n", 400},
      {"Subject: a\r\n\n", 400, nullptr, ""},  {"Subject: a\r\n\r\r\n", 400, nullptr, ""},
      {"Subject: a\r\n\n\r\n\r\n", 400},
  };
  // The rows with 400 differ in how far parsing came. "Subject: a\n\r\n\r\n" holds an end of the
  // head, so the Call-ID is stored before the bad line is met; "Subject: a\r\n\n" has none, and
  // callId() stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    const Message message = newIncoming();
    EXPECT_EQ(parse(*message, "BYE sip:a SIP/2.0\r\ni: 1\r\n"s + c.rest), c.result);
    EXPECT_EQ(message->callId(), c.callId);
    if (c.subject) EXPECT_EQ(message->headerValue("Subject"), c.subject);
  }
}

TEST_F(Parser, LimitsTheBodyByContentLength) {
  const std::string whole = "ab\0de"s;
  // An empty optional stands for a refusal. The body has five bytes, NUL included, so 5 fits and 6
  // does not, and a length of 0 is read as no limit. The large numbers guard against wrapping:
  // 65537 would become 1 in 16 bits and 4294967297 would become 1 in 32 bits, both lengths that
  // this body could meet.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"l: 5", whole},       {"Content-Length: 003", "ab\0"s},
      {"l: 0", whole},       {"Other: 1", whole},
      {"l: 6", {}},          {"l: 65537", {}},
      {"l: 4294967297", {}}, {"l: -1", {}},
      {"l: 3x", {}},         {"l:", {}},
  };
  for (const auto& [header, body] : cases) {
    const Message message = newIncoming();
    EXPECT_EQ(parse(*message, "INFO sip:a SIP/2.0\r\n"s + header + "\r\n\r\n" + whole), body ? 0 : 400) << header;
    EXPECT_EQ(message->body(), body.value_or("")) << header;
  }
}

// A NUL ends the head wherever it stands in it; behind the head it is the body's, as any other byte.
TEST_F(Parser, EndsTheHeadAtANulAndKeepsOneInTheBody) {
  const std::string head = "INFO sip:a SIP/2.0\r\ni: 1\r\nA: b, c\r\n\r\n";
  const std::string text = head + "xy\r\nz";
  // Puts the NUL at each position in turn, from the first letter of the start line to the last
  // byte of the body, so the change from refused to accepted is checked exactly at head.size().
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string withNul = text;
    withNul[at] = '\0';
    const bool inHead = at < head.size();
    const Message message = newIncoming();
    EXPECT_EQ(parse(*message, withNul), inHead ? 400 : 0) << at;
    if (!inHead) EXPECT_EQ(message->body(), withNul.substr(head.size())) << at;
    // A fragment reads up to the NUL as if the text ended there.
    const Message fragment = newIncoming();
    const Message cut = newIncoming();
    // The expected result is itself a parse, of the text cut before the NUL. With the NUL in the
    // body the whole text serves instead, as a fragment's head is then complete.
    EXPECT_EQ(parse(*fragment, withNul, true), parse(*cut, inHead ? text.substr(0, at) : text, true)) << at;
    EXPECT_EQ(fragment->callId(), cut->callId()) << at;
    EXPECT_EQ(fragment->headerValue("A"), cut->headerValue("A")) << at;
  }
}

// A head is found alike whether or not a NUL follows the text: with CRs, LFs and NULs anywhere, and cut short.
TEST_F(Parser, FindsTheHeadAsWithoutTheNulBehindTheText) {
  const std::string pieces[] = {"\r\n", "\r", "\n", "\0"s, " ", ",", "a", "X: 1", "Subject: b", "\r\n\r\n", "\r\n "};
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    // Rounds alternate between a request and a response. The text is never empty, and with at most
    // eleven pieces of ten bytes it stays near 130 bytes, so the length plus one for the NUL
    // cannot overflow.
    std::string text = round % 2 ? "INFO sip:a SIP/2.0\r\n" : "SIP/2.0 200 OK\r\n";
    for (auto count = random() % 12; count > 0; --count) text += pieces[random() % std::size(pieces)];
    const std::string withNul = text + '\0';
    // A block of its own, so that a read beyond its end is caught.
    const std::vector<char> withoutNul(text.begin(), text.end());
    const auto length = static_cast<unsigned short>(text.size());
    for (const bool isFragment : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(text) + (isFragment ? " as a fragment" : ""));
      const SipParser::Received ended(withNul.data(), length + 1, isFragment);
      const SipParser::Received unended(withoutNul.data(), length, isFragment);
      // The planned room has to agree too, not only the outcome: it is worked out from the head
      // that was found, before anything is parsed.
      EXPECT_EQ(ended.headerRoom(), unended.headerRoom());
      const Message fromEnded = newIncoming();
      const Message fromUnended = newIncoming();
      EXPECT_EQ(ended.parseInto(*fromEnded), unended.parseInto(*fromUnended));
      EXPECT_EQ(storeOf(*fromEnded), storeOf(*fromUnended));
      EXPECT_EQ(fromEnded->method(), fromUnended->method());
      EXPECT_EQ(fromEnded->getStatusCode(), fromUnended->getStatusCode());
    }
  }
}

TEST_F(Parser, ReadsNothingBeyondTheLength) {
  const std::string text = "INFO sip:a SIP/2.0\r\nA: b\r\n c\r\n\r\n";
  for (std::size_t length = 1; length <= text.size(); ++length) {
    // Each prefix gets a block of exactly its size with no NUL behind it, so a memory checker
    // reports a read of even one byte too many.
    const std::vector<char> bytes(text.data(), text.data() + length);
    for (const int isFragment : {1, 0}) {
      const Message message = newIncoming();
      const int result = SipParser::ParseAndInitializeSipConn(message.get(), bytes.data(),
                                                              static_cast<unsigned short>(length), isFragment);
      // Only the full text has the end of its head, so each shorter prefix is refused. For
      // fragments the result is left open, and the run just has to stay within the block.
      if (!isFragment) {
        EXPECT_EQ(result, length == text.size() ? 0 : 400);
      }
      EXPECT_FALSE(message->hasBody());
    }
  }
}

TEST_F(Parser, ReadsFragments) {
  // A fragment needs no empty line, and whatever follows one is neither a header nor a body. The
  // response line is given back without the version in front.
  for (const char* rest : {"", "\r\n", "CSeq: 1 INVITE\r\n", "CSeq: 1 INVITE\r\n\r\nignored"}) {
    const Message fragment = newIncoming();
    EXPECT_EQ(parse(*fragment, "SIP/2.0 180 Ringing\r\n"s + rest, true), 0) << rest;
    EXPECT_STREQ(fragment->responseLine(), "180 Ringing");
    EXPECT_FALSE(fragment->hasBody());
  }
}

TEST_F(Parser, OffersItsStepsAlone) {
  // The steps take a pointer to writable text and move it, so the inputs are arrays and not
  // literals. Afterwards the line reads as "404" alone: both blanks are skipped and the code ends
  // as a C string.
  char status[] = "SIP/2.0  404 Not Found";
  char* line = status;
  ASSERT_EQ(SipParser::GetResponseCode(&line), 1u);
  EXPECT_STREQ(line, "404");
  char bad[] = "SIP/2.0 4x4 Not Found";
  line = bad;
  EXPECT_EQ(SipParser::GetResponseCode(&line), 0u);

  const Message message = newIncoming();
  char headers[] = "A: 1,\r\n 2\r\nB: 3\r\n";
  char* cursor = headers;
  // The fold belongs to the header, so one call takes both lines and leaves the cursor at "B". The
  // comma before the fold still separates, which gives two values.
  ASSERT_EQ(SipParser::ExtractHeader(&cursor, &line, nullptr, message.get()), 1u);
  EXPECT_STREQ(cursor, "B: 3\r\n");
  EXPECT_THAT(valuesOf(*message, "A"), ElementsAre("1", "2"));

  // Only spaces are skipped behind a comma, so a last piece of a tab is a value.
  SipParser::ParseViaHdr(message.get(), "Via", "SIP/2.0/UDP a,\t");
  // ReadsHeaders has a Via line with the same ending that yields no empty value; the difference
  // shows only when this step is called directly, without the handling of a whole line before it.
  EXPECT_THAT(valuesOf(*message, "Via"), ElementsAre("SIP/2.0/UDP a", ""));
}

// The parser checks the framing only: most of the invalid messages are refused by the layers above it.
TEST_F(Parser, TakesTheTortureMessagesOfRfc4475) {
  // Without the directory the test counts as skipped, not passed. Once it is set, a file that
  // reads as empty fails the assertion below and ends the run through the table.
  if (!conformancePath("rfc4475")) GTEST_SKIP() << "VESK_CONFORMANCE_DIR is not set";

  const struct {
    const char* name;
    const char* start;  // the method or the status code; null when the message is refused
    std::size_t vias = 1;
    std::size_t body = 0;
  } cases[] = {
      // Valid. A header is handed out as a C string, so intmeth, with a NUL in one, is refused. A Content-Length of 0
      // takes the rest of the datagram, and a header keeps 21 values.
      {"wsinv", "INVITE", 3, 150},
      {"intmeth", nullptr},
      {"esc01", "INVITE", 1, 150},
      {"escnull", "REGISTER"},
      {"esc02", "RE%47IST%45R"},
      {"lwsdisp", "OPTIONS"},
      {"longreq", "INVITE", 21, 150},
      {"dblreq", "REGISTER", 1, 450},
      {"semiuri", "OPTIONS"},
      {"transports", "OPTIONS", 5},
      {"mpart01", "MESSAGE", 1, 553},
      {"unreason", "200", 1, 154},
      {"noreason", "100"},
      // Invalid.
      {"badinv01", "INVITE", 3, 152},
      {"clerr", nullptr},
      {"ncl", nullptr},
      {"scalar02", "REGISTER"},
      {"scalarlg", "503"},
      {"quotbal", "INVITE", 1, 152},
      {"ltgtruri", "INVITE", 1, 159},
      {"lwsruri", nullptr},
      {"lwsstart", "INVITE", 1, 150},
      {"trws", nullptr},
      {"escruri", "INVITE", 1, 150},
      {"baddate", "INVITE", 1, 150},
      {"regbadct", "REGISTER"},
      {"badaspec", "OPTIONS"},
      {"baddn", nullptr},
      {"badvers", nullptr},
      {"mismatch01", "OPTIONS"},
      {"mismatch02", "NEWMETHOD", 1, 138},
      {"bigcode", nullptr},
      // Well formed.
      {"badbranch", "OPTIONS"},
      {"insuf", "INVITE", 1, 152},
      {"unkscm", "OPTIONS"},
      {"novelsc", "OPTIONS"},
      {"unksm2", "REGISTER"},
      {"bext01", "OPTIONS"},
      {"invut", "INVITE", 1, 40},
      {"regaut01", "REGISTER"},
      {"multi01", "INVITE", 1, 154},
      {"mcl01", "OPTIONS", 1, 13},
      {"bcast", "200", 2, 154},
      {"zeromf", "OPTIONS"},
      {"cparam01", "REGISTER"},
      {"cparam02", "REGISTER"},
      {"regescrt", "REGISTER"},
      {"sdp01", "INVITE", 1, 150},
      {"inv2543", "INVITE", 1, 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = readFile(conformancePath("rfc4475/"s + c.name + ".dat").value_or(""));
    ASSERT_FALSE(text.empty());
    const Message message = newIncoming();
    EXPECT_EQ(parse(*message, text), c.start ? 0 : 400);
    if (!c.start) continue;

    const int status = message->getStatusCode();
    // A status of 0 marks a request, so one column can hold either a method or a code written as
    // text. Methods are compared as sent, escapes included, as in "RE%47IST%45R".
    EXPECT_EQ(status ? std::to_string(status) : std::string(message->method()), c.start);
    EXPECT_EQ(message->headerValues("Via").size(), c.vias);
    EXPECT_EQ(message->body().size(), c.body);
    // A multipart body counts its parts, which are two in mpart01; any other body counts as one,
    // and the comparison with 0 turns into 1 or 0 for that.
    EXPECT_EQ(message->GetNumMultipartHeaders(), c.name == "mpart01"s ? 2 : c.body != 0);
    // A message that was taken must also be buildable again from its store; 0 would mean that
    // nothing was built.
    EXPECT_NE(message->rzSipBuildFinalmessage(), 0u);
  }
}

}  // namespace
}  // namespace vesk::test
