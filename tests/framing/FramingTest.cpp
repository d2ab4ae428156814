/*
 * Feeds streams to the framers and checks that the same messages come out wherever the stream is
 * cut. A table pairs each stream with its expected messages, and `expectAtEveryCut` replays it in
 * different fragments through the functions of Framers.h. Most valid cases put a second message
 * behind the one under test, so a framer that takes a byte too many or too few spoils the next
 * message as well. The last two tests call a framer directly, for results that the tables can't
 * show.
 */
#include <gtest/gtest.h>

#include "tests/framing/Framers.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;

struct Case {
  const char* what;
  std::string stream;
  Messages expected;
};

// Byte by byte, in the largest fragments, and, unless the stream is long, cut in two at every byte.
void expectAtEveryCut(Frame frame, const std::vector<Case>& cases) {
  for (const auto& [what, stream, expected] : cases) {
    EXPECT_EQ(frame(stream, 1, 1), expected) << what;
    EXPECT_EQ(frame(stream, UINT16_MAX, UINT16_MAX), expected) << what;
    // The limit on the length saves time, and also keeps `cut` from wrapping: as a 16-bit number
    // it could never reach the end of a stream of 65536 bytes or more.
    for (uint16_t cut = 1; cut < stream.size() && stream.size() < 1000; ++cut) {
      ASSERT_EQ(frame(stream, cut, UINT16_MAX), expected) << what << ", cut at " << cut;
    }
  }
}

std::string sip(const std::string& headers, const std::string& body = "") {
  return "MESSAGE sip:bob@example.com SIP/2.0\r\n" + headers + "\r\n\r\n" + body;
}

std::string http(const std::string& headers, const std::string& body = "") {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n\r\n" + body;
}

// A message of exactly `length` bytes, where that has five digits.
std::string ofLength(decltype(sip) build, size_t length) {
  // The five zeros hold the place of the real digits, so the header block keeps its size. For
  // `sip` it has 62 bytes, and a length of 65534 leaves a body of 65472. The empty body is passed
  // explicitly because default arguments are lost through a function pointer.
  const size_t body = length - build("Content-Length: 00000", "").size();
  return build("Content-Length: " + std::to_string(body), std::string(body, 'x'));
}

const std::string kPlain = sip("Content-Length: 5", "hello");

TEST(Framing, SipMessages) {
  const auto followed = [](const char* what, const std::string& message) {
    return Case{what, message + kPlain, {message, kPlain}};
  };
  // The longest message has 65534 bytes, and one more byte drops the stream. A length of 65541 is
  // 65536 + 5: cut to 16 bits it would match the five bytes of "hello", so it must be refused
  // before it is narrowed. The literals with an `s` suffix contain zero bytes, which would
  // otherwise end the string. An unfinished message is neither delivered nor reported as dropped.
  const std::vector<Case> cases = {
      followed("no length", sip("To: <sip:bob@example.com>")),
      followed("any case, leading zero", sip("content-LENGTH:012", "twelve bytes")),
      followed("compact, blanks", sip("L \t:  3 ", "abc")),
      followed("folded", sip("Content-Length:\r\n 3", "abc")),
      followed("look-alikes", sip("label: 9\r\nX-Content-Length: 9\r\nSubject: a\r\n l: 9")),
      followed("binary body with headers in it", sip("l: 12", "\0\r\nl: 9\r\n\r\n\xFF"s)),
      followed("SIP has no chunks", sip("Transfer-Encoding: chunked")),
      followed("longest", ofLength(sip, 65534)),
      {"keep-alives", "\r\n\r\n" + kPlain + "\r\n\0"s + kPlain + "\r\n", {kPlain, kPlain}},
      {"unfinished", kPlain + sip("l: 2", "a"), {kPlain}},
      {"too long", ofLength(sip, 65535), {kDropped}},
      {"endless headers", std::string(70000, '\r').insert(0, "a"), {kDropped}},
      {"length that wraps", kPlain + sip("l: 65541", "hello"), {kPlain, kDropped}},
      {"negative length", sip("l: -1"), {kDropped}},
      {"length with a tail", sip("l: 5x", "hello"), {kDropped}},
  };
  expectAtEveryCut(frameSip<TcpHelper>, cases);
  expectAtEveryCut(frameSip<ReAssembler>, cases);
}

// Here a record runs from a header byte such as 0xF8 to the mark 0xFF 0xFF, and blank lines inside
// it end nothing. Only `ReAssembler` is given these streams.
TEST(Framing, RecordMarkedMessages) {
  const std::string end = "\xFF\xFF";
  const std::string longest = "\xF8" + std::string(65533, 'x');
  // Inside a record, 0xFF and a count n stand for 0xFF followed by n bytes taken literally. In
  // "quoted", FF 02 FF FF gives three 0xFF bytes and FF 00 a fourth, and the literal pair is not
  // taken for the end mark. A first byte of 0xFF without a second begins no record, so that stream
  // is framed by its Content-Length.
  expectAtEveryCut(frameSip<ReAssembler>,
                   {
                       {"mixed", "\xF8\r\n\r\n" + end + kPlain + "\r\n\xFE" + end, {"\xF8\r\n\r\n", kPlain, "\xFE"}},
                       {"quoted", "\xF9\xFF\x02\xFF\xFF\xFF\0"s + end, {"\xF9\xFF\xFF\xFF\xFF"}},
                       {"leading marker", end + "\xF8!" + end, {"\xF8!"}},
                       {"no header byte", "\xFF" + kPlain, {"\xFF" + kPlain}},
                       {"longest", longest + end, {longest}},
                       {"too long", longest + "x" + end, {kDropped}},
                       {"forbidden escape", "\xF8\xFF\x80" + end, {kDropped}},
                   });
}

TEST(Framing, HttpResponses) {
  const std::string next = http("Content-Length: 2", "ok");
  const std::string chunked = http("transfer-encoding: gzip, Chunked");
  const auto counted = [&](const char* what, const std::string& response) {
    return Case{what, response + next, {response, next}};
  };
  // The size lines and trailers must be gone from the result: the header block is followed
  // directly by the decoded bytes.
  const auto chunks = [&](const char* what, const std::string& body, const std::string& decoded) {
    return Case{what, chunked + body + next, {chunked + decoded, next}};
  };
  // The 11 bytes are the framing around the data: "59" and its line break (4), the line break
  // after the data (2) and the last chunk (5). With 89 bytes of data, 0x59, the encoded body is
  // exactly 100 bytes, and the "overfills it" case has 101.
  const std::string fills(kFramerBufferSize - 11, 'x');
  // The compact "l" is no length in HTTP, so the first response runs until the close and swallows
  // the next. Status 204 and 304 have no body whatever their Content-Length says. A chunk size of
  // 0x10000 would be 0 in 16 bits and pass for the last chunk.
  expectAtEveryCut(frameHttp<>,
                   {
                       {"until the close", http("l: 2") + next, {http("l: 2") + next}},
                       counted("no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n"),
                       counted("interim", "HTTP/1.1 100 Continue\r\n\r\n"),
                       counted("not chunked", http("Transfer-Encoding: identity\r\ncontent-length: 01", "a")),
                       counted("not modified", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n"),
                       counted("304 outside the status line", "HTTP/1.1\r\nContent-Length:4\r\n\r\n 304"),
                       counted("buffer's size", http("Content-Length: 100", std::string(100, 'x'))),
                       counted("longest", ofLength(http, 65534)),
                       chunks("two chunks", "2;x=y\r\nab\r\nA\r\n0123456789\r\n0\r\n\r\n", "ab0123456789"),
                       chunks("end mark as data", "5\r\n0\r\n\r\n\r\n0\r\n\r\n", "0\r\n\r\n"),
                       chunks("trailers", "1\r\na\r\n000\r\nExpires: 0\r\n\r\n", "a"),
                       chunks("no chunks", "0\r\n\r\n", ""),
                       chunks("fills the buffer", "59\r\n" + fills + "\r\n0\r\n\r\n", fills),
                       {"overfills it", chunked + "5a\r\nx" + fills + "\r\n0\r\n\r\n", {kDropped}},
                       {"size that wraps", chunked + "10000\r\n\r\n", {kDropped}},
                       {"size not hexadecimal", chunked + "zz\r\n\r\n", {kDropped}},
                       {"wrong size", chunked + "1\r\nab\r\n0\r\n\r\n", {kDropped}},
                       {"too long", ofLength(http, 65535), {kDropped}},
                   });
}

TEST(Framing, DecodingChunksChecksWhatRemains) {
  // The Content-Length matches the 15 bytes, so the message is framed without a look at its
  // chunks. The second chunk then announces 9 bytes where 2 remain.
  const std::string response = http("Content-Length: 15", "5\r\nhello\r\n9\r\nab");
  TcpHelper framer(kFramerBufferSize);
  short status = 0;
  ASSERT_EQ(framer.processHttpMessage(response.data(), static_cast<uint16_t>(response.size()), &status), 1);
  // Starts at a value other than zero, to show that a failed decoding resets it.
  uint16_t length = 1;
  EXPECT_EQ(framer.TransferDecodedBuffer(&length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(TcpHelper::GetChunkValue("1aF;x"), 0x1AFU);
}

TEST(Framing, StartsAfreshAfterDroppingAStream) {
  ReAssembler framer(kFramerBufferSize);
  // The escape FF 80 is forbidden. The bytes after it are discarded with the stream, and the
  // failure stays visible until the next call brings new data.
  EXPECT_EQ(framer.processCompleteMessage("\xF8\xFF\x80 rest", 8), 0);
  EXPECT_TRUE(framer.hasFailed());
  ASSERT_EQ(framer.processCompleteMessage(kPlain.data(), static_cast<uint16_t>(kPlain.size())), 1);
  EXPECT_FALSE(framer.hasFailed());
  EXPECT_EQ(framer.getTcpMsgBuffer(), kPlain);
}

}  // namespace
}  // namespace vesk::test
