/*
 * Message bodies are read, replaced, written, split into multipart parts and built from pieces,
 * and the outcome is compared with the expected text or with a second message. Incoming text is
 * parsed into a message, whose body comes back through an Inputstream or as a linked list of
 * parts. An outgoing body enters through an Outputstream or the boundary calls, and a build puts
 * it behind its Content-Length. Small builds share the stack's one container, so a pointer to a
 * built message holds only until the next user.
 */
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/Weak.h"
#include "sip/inc/connection/Inputstream.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipParser.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "sip/inc/transaction/SipServerConnection.h"
#include "tests/connection/MessageTest.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::EndsWith;

class Body : public MessageTest {
 protected:
  static Message multipart(const std::string& body) { return received("c: multipart/mixed;boundary=\"b\"", body); }

  // Null and 0 ask for the parts of the message's own body. Copying by pointer and length keeps a
  // NUL inside a part, and lets the result outlive a temporary message.
  static std::vector<std::string> partsOf(SipConnection& message) {
    std::vector<std::string> parts;
    for (auto* part = message.rzSipGetMultiPartMessageBody(nullptr, 0); part; part = part->next()) {
      parts.emplace_back(part->body(), part->body() + part->bodyLength());
    }
    return parts;
  }

  static const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
  }
};

TEST_F(Body, IsReadThroughTheInputStream) {
  // The byte 0xff must come back as 255: taken as a signed char it would be -1, the value that
  // marks the end.
  const Message message = received("l: 2", "a\xff");
  Inputstream* stream = message->openContentInputStream();
  EXPECT_EQ(stream->read(), 'a');
  EXPECT_EQ(stream->read(), 255);
  EXPECT_EQ(stream->read(), -1);
  char all[2];
  // A read into a buffer starts at the first byte again, although the single reads have reached
  // the end.
  EXPECT_EQ(stream->read(all), 2);
  EXPECT_EQ(all[0], 'a');

  // A pointer with length 0 leaves an empty body that still has a stream, whose read fails; the
  // null pointer below removes the stream too.
  message->rzSipSetMessageBody(stream->content().data(), 0);
  EXPECT_EQ(message->GetInputStream()->read(all), -1);
  EXPECT_EQ(message->GetInputStream()->GetLastErrorCode(), kErrGeneral);
  message->rzSipSetMessageBody(nullptr, 0);
  EXPECT_EQ(message->GetInputStream(), nullptr);
}

// A request that comes with room for its body keeps the received one there, and any other as a message without room
// does: whatever replaces it, from new bytes or from its own, reads the same as in the other.
TEST_F(Body, KeptInTheRoomOfItsRequestReadsAsOnTheHeap) {
  const std::string text = "INVITE sip:a@b SIP/2.0\r\nCall-ID: 1@a\r\nl: 10\r\n\r\n0123456789";
  const auto size = static_cast<unsigned short>(text.size() + 1);
  // The rooms are measured from the text before the request exists, because its allocation has to
  // include them.
  const SipParser::Received parsing(text.c_str(), size);
  const std::unique_ptr<SipServerConnection> inRoom =
      SipServerConnection::makeWithCompanionInside(nullptr, parsing.headerRoom(), parsing.bodyRoom());
  ASSERT_EQ(parsing.parseInto(*inRoom, inRoom->headerRoom()), SipParser::kParsed);
  const Message onHeap = newIncoming();
  ASSERT_EQ(parse(*onHeap, text), SipParser::kParsed);

  const std::span<std::byte> headerRoom = inRoom->headerRoom();
  EXPECT_EQ(static_cast<const void*>(inRoom->body().data()), headerRoom.data() + headerRoom.size());
  const std::string fresh[] = {"", "x", "abcdefghi", "a longer body than the room holds"};
  std::mt19937 random(29);
  for (int step = 0; step < 400; ++step) {
    // The random values are drawn before the loop over the two messages, so that both get the same
    // change.
    const auto choice = random() % 4;
    const std::string& body = fresh[random() % std::size(fresh)];
    const std::size_t own = inRoom->body().size();
    // The slice stays within the current body: with 10 bytes and from = 7, count is 0 to 3. An
    // empty body is handled apart, since a remainder by zero is undefined. The bounds suit both
    // messages because each step ends with equal bodies.
    const std::size_t from = own == 0 ? 0 : random() % own;
    const std::size_t count = own == 0 ? 0 : random() % (own - from + 1);
    for (SipConnection* message : {static_cast<SipConnection*>(inRoom.get()), onHeap.get()}) {
      if (choice == 0) {
        message->rzSipSetMessageBody(body.data(), static_cast<unsigned int>(body.size()));
      } else if (choice == 1) {
        // Source and destination may overlap here, so the setter must not overwrite bytes that it
        // still has to read.
        message->rzSipSetMessageBody(message->body().data() + from, static_cast<unsigned int>(count));
      } else if (choice == 2) {
        message->rzSipSetMessageBody(nullptr, 0);
      } else {
        Inputstream* stream = message->GetInputStream();
        EXPECT_EQ(stream ? stream->content() : "", message->body());
      }
    }
    // An absent body and an empty one both read as empty text, and hasBody tells them apart.
    ASSERT_EQ(inRoom->hasBody(), onHeap->hasBody()) << step;
    ASSERT_EQ(inRoom->body(), onHeap->body()) << step;
    EXPECT_EQ(inRoom->body().data()[inRoom->body().size()], '\0');
  }
}

// The request's own allocation holds its first output stream: a stream that replaces it while it lives comes from the
// heap, and the room serves again once it has gone. Each replaced stream is gone for those who watched it.
TEST_F(Body, StreamsOfARequestTakeItsRoomOneAtATime) {
  const std::string text = "INVITE sip:a@b SIP/2.0\r\nCall-ID: 1@a\r\n\r\n";
  const SipParser::Received parsing(text.c_str(), static_cast<unsigned short>(text.size() + 1));
  const std::unique_ptr<SipServerConnection> request =
      SipServerConnection::makeWithCompanionInside(nullptr, parsing.headerRoom());
  ASSERT_EQ(parsing.parseInto(*request, request->headerRoom()), SipParser::kParsed);
  // The room lies between the start of the request and its header room. A heap stream is unrelated
  // to both, and std::less orders such pointers where the built-in < promises no result.
  const auto liesInRequest = [&](const Outputstream* stream) {
    const std::less<const void*> before;
    return before(request.get(), stream) && before(stream, request->headerRoom().data());
  };

  std::vector<Weak<Outputstream>> opened;
  std::vector<bool> inRoom;
  for (int i = 0; i < 4; ++i) {
    Outputstream* stream = request->openContentOutputStream();
    ASSERT_NE(stream, nullptr);
    const std::string body = "body " + std::to_string(i);
    stream->write(body.data(), static_cast<unsigned int>(body.size()));
    EXPECT_EQ(request->outgoingBody(), body);
    opened.emplace_back(stream);
    inRoom.push_back(liesInRequest(stream));
    for (std::size_t before = 0; before + 1 < opened.size(); ++before) EXPECT_FALSE(opened[before]) << before;
  }
  // A new stream is made before the old one goes: stream 0 takes the room, 1 finds it occupied and
  // goes to the heap, 2 finds it free because 1 lives elsewhere, and 3 finds it occupied again.
  EXPECT_THAT(inRoom, ElementsAre(true, false, true, false));
  request->dropOutputStream();
  EXPECT_FALSE(opened.back());
  EXPECT_TRUE(liesInRequest(request->openContentOutputStream()));
}

// A connection given only the room for its companion, as its constructor asks, keeps its output stream elsewhere.
TEST_F(Body, StreamOfAConnectionStaysOutOfTheRoomGivenForItsCompanion) {
  // Declared before the connection, the room is released after it, as locals are destroyed in
  // reverse order.
  const auto room = std::make_unique<std::byte[]>(sizeof(SipReqConnection));
  const auto connection = make<SipConnection>(kServerSideConnection, kServerTransaction, room.get());
  ASSERT_NE(connection, nullptr);
  for (const std::string body : {"v=0", "v=1"}) {
    Outputstream* stream = connection->openContentOutputStream();
    ASSERT_NE(stream, nullptr);
    stream->write(body.data(), static_cast<unsigned int>(body.size()));
    EXPECT_EQ(connection->outgoingBody(), body);
  }
}

TEST_F(Body, IsWrittenWholeUpToTheSizeOfAMessage) {
  const Message message = newRequest();
  Outputstream* stream = message->openContentOutputStream();
  const std::string huge(65535, 'x');
  // Each write replaces the whole body. The refused write of 65535 bytes leaves the three bytes
  // before it in place, as the Content-Length shows.
  stream->write("replaced", 8);
  stream->write("a\0b", 3);
  stream->write(huge.data(), 65535);
  EXPECT_EQ(stream->rzSipGetLastErrorCode(), kErrGeneral);
  EXPECT_THAT(textOf(*message), EndsWith("Content-Length: 3\r\n\r\na\0b"s));

  // Around the end of the shared container, and of what 16 bits can count.
  for (const auto& [total, sample] : {std::pair{1599u, 1000u}, {1600u, 1000u}, {65533u, 60000u}, {65534u, 60000u}}) {
    // The first write is a probe, and the second corrects its length by the difference: if 1000
    // bytes built to 1100, 1499 would give 1599. The probe must have as many length digits as the
    // final body, hence 1000 for the small totals and 60000 for the large.
    stream->write(huge.data(), sample);
    stream->write(huge.data(), sample + total - message->rzSipBuildFinalmessage());
    EXPECT_EQ(viewOf(message->GetCurrentSipMsgBuf()).size(), total < 65534 ? total : 0);
  }
}

// The body's length goes out in digits and the body byte for byte, however many digits and bytes: short bodies, which
// the writer copies by words, and long ones, with a pattern that shows a byte out of place.
TEST_F(Body, GoesOutWithItsLengthByteForByte) {
  std::vector<std::size_t> sizes = {99, 100, 1599, 9999, 10000, 60000};
  for (std::size_t size = 0; size <= 40; ++size) sizes.push_back(size);
  for (const std::size_t size : sizes) {
    std::string body(size, '\0');
    // The values run from ! to z and repeat only after 90 bytes, as 7 and 90 share no factor; the
    // first three are !, ( and /.
    for (std::size_t at = 0; at < size; ++at) body[at] = static_cast<char>('!' + at * 7 % 90);
    const Message message = newRequest();
    message->openContentOutputStream()->write(body.data(), static_cast<unsigned int>(size));
    EXPECT_THAT(textOf(*message), EndsWith("\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body)) << size;
  }
}

// The buffer that messages are built in is handed out again zero-filled, whatever was built in it before, also after
// a shorter message has been built over a longer one.
TEST_F(Body, LeavesNothingInTheSharedContainerForItsNextUser) {
  constexpr unsigned short kContainerSize = 1600;
  const Message message = newRequest();
  message->openContentOutputStream()->write(std::string(1000, 'x').data(), 1000);
  ASSERT_GT(viewOf(message->GetCurrentSipMsgBuf()).size(), 1000u);
  // This build covers only the front of the container, so the tail of the longer message would
  // remain behind it unless cleared.
  const Message shorter = newRequest();
  const char* built = shorter->GetCurrentSipMsgBuf();
  ASSERT_LT(viewOf(built).size(), 1000u);

  const char* container = VeskSipLib_SO::Instance()->rzSipGetSipMsgContainer(kContainerSize);
  ASSERT_EQ(container, built);
  EXPECT_TRUE(std::all_of(container, container + kContainerSize, [](char c) { return c == '\0'; }));
  EXPECT_TRUE(log.contains("VeskSipActiveObj::rzSipGetSipMsgContainer | Memsetting and Reusing buffer"));
}

// The container is the stack's one buffer of its full size, whatever size its user asked for, and its next user finds
// it all zero: also when a message has been built in it in between, and the user after that.
TEST_F(Body, HandsOutTheWholeSharedContainerZeroFilledWhateverSizeWasAskedFor) {
  constexpr unsigned short kContainerSize = 1600;
  constexpr unsigned short kSmallSize = 10;
  const auto isZero = [](const char* container) {
    return std::all_of(container, container + kContainerSize, [](char c) { return c == '\0'; });
  };
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  char* taken = stack->rzSipGetSipMsgContainer(kSmallSize);
  ASSERT_NE(taken, nullptr);
  // Filling all 1600 bytes after asking for 10 also dirties those that a clear by the requested
  // size would miss.
  std::fill(taken, taken + kContainerSize, 'x');

  const char* container = stack->rzSipGetSipMsgContainer(kContainerSize);
  ASSERT_EQ(container, taken);
  EXPECT_TRUE(isZero(container));

  std::fill(taken, taken + kContainerSize, 'x');
  const Message message = newRequest();
  const char* built = message->GetCurrentSipMsgBuf();
  ASSERT_EQ(built, taken);
  const std::size_t size = viewOf(built).size();
  EXPECT_TRUE(std::all_of(built + size, built + kContainerSize, [](char c) { return c == '\0'; }));
  EXPECT_TRUE(isZero(stack->rzSipGetSipMsgContainer(kSmallSize)));
}

TEST_F(Body, IsTakenApart) {
  // A part keeps the line break before the next delimiter, blanks may follow a delimiter, and a
  // NUL ends nothing. A part that is never closed runs to the end of the body. A line that begins
  // with --b but goes on otherwise spoils the whole body: with --bb even the good part x is lost.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"--b\r\nA: 1\r\n\r\none\r\n--b  \r\n\r\ntwo\r\n--b--\r\n", {"one\r\n", "two\r\n"}},
      {"\r\n--b\r\n\r\nx\0--a\0y\r\n--b--"s, {"x\0--a\0y\r\n"s}},
      {"--b\r\n\r\nnever closed", {"never closed"}},
      {"--b\r\nContent-Type: multipart/mixed;boundary=i\r\n\r\n--i\r\n\r\nx\r\n--i--\r\n--b--",
       {"--i\r\n\r\nx\r\n--i--\r\n"}},
      {"--b junk\r\n\r\nx\r\n--b--", {}},
      {"--b\r\n\r\nx\r\n--bb\r\n\r\ny\r\n--b--", {}},
      {"--b\r\nA: 1\r\n--b--", {}},
      {"--b\r\n\r\n--b--", {}},
      {"no delimiter\r\nat all", {}},
  };
  for (const auto& [body, parts] : cases) EXPECT_EQ(partsOf(*multipart(body)), parts) << body;

  EXPECT_THAT(partsOf(*received("c: application/sdp", "--b\r\n")), ElementsAre("--b\r\n"));
  EXPECT_EQ(received("c: multipart/mixed", "--b\r\n\r\nx\r\n--b--")->GetNumMultipartHeaders(), 0);
}

TEST_F(Body, PartsCarryHeadersPreambleAndEpilogue) {
  // Bad, with its stray >, is dropped and the list closes up, so C has index 1 and a null pointer
  // follows. The Content-ID loses its angle brackets.
  const Message message =
      multipart("before\r\n--b\r\nContent-ID: <1@a>\r\nBad: a>b\r\nC: d;e\r\n\r\nx\r\n--b--  \r\n1\r\n2");
  const SipMultipartMessageBody* part = message->rzSipGetMultiPartMessageBody(nullptr, 0);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->preamble(), "before");
  EXPECT_STREQ(part->epilogue(), "1\r\n2");
  EXPECT_EQ(part->headers()[0]->toString().view(), "Content-ID: 1@a");
  EXPECT_EQ(part->headers()[1]->toString().view(), "C: d;e");
  EXPECT_EQ(part->headers()[2], nullptr);
}

TEST_F(Body, HasAtMost255Parts) {
  std::string body;
  for (int i = 0; i < 255; ++i) body += "--b\r\n\r\nx\r\n";
  const Message message = multipart(body + "--b--");
  EXPECT_EQ(message->GetNumMultipartHeaders(), 255);
  message->ReleaseMultipart();
  EXPECT_EQ(message->GetNumMultipartHeaders(), 255);

  // This adds a 256th part, for which the whole body is refused rather than cut to the first 255.
  body += "--b\r\n\r\nx\r\n--b--";
  EXPECT_EQ(message->rzSipGetMultiPartMessageBody(bytes(body), static_cast<unsigned int>(body.size())), nullptr);
}

TEST_F(Body, IsBuiltFromPieces) {
  const Message message = newRequest();
  SipHeader type("Content-Type", "text/plain;charset=utf-8");
  SipHeader empty("Empty", "");
  SipHeader longOne("Long", std::string(300, 'x'));
  SipHeader* headers[] = {&type, &empty, &longOne, nullptr};

  // Order matters: an epilogue is refused before any other piece is set, and the body expected
  // below therefore has none.
  EXPECT_EQ(message->SetEpilogue("too early"), 0);
  EXPECT_EQ(message->SetPreamble("before"), 1);
  EXPECT_EQ(message->Openboundary("--b"), 1);
  EXPECT_EQ(message->SetMultipartMsgBodyHeaders(headers), 1);
  EXPECT_EQ(message->SetMultipartMsgbody(bytes("a\0b"s), 3), 1);
  EXPECT_EQ(message->Closeboundary("--b--"), 1);

  // The header without a value is left out, the 300 characters go out whole, and the builder adds
  // the line breaks between pieces.
  const std::string body = "before\r\n--b\r\nContent-Type: text/plain;charset=utf-8\r\nLong: " + std::string(300, 'x') +
                           "\r\n\r\na\0b\r\n--b--"s;
  const std::string text = textOf(*message);
  EXPECT_THAT(text, EndsWith("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(textOf(*message), text);
}

TEST_F(Body, PartHeadersNeverAddALine) {
  // The break stands in the value, within quotes and in the name. A header may be dropped or
  // cleaned, but no line may begin with B.
  for (const auto& [name, value] : {std::pair{"A", "x\r\nB: y"}, {"A", "x;p=\"\nB: y\""}, {"A: x\r\nB", "y"}}) {
    const Message message = newRequest();
    SipHeader header(name, value);
    SipHeader* headers[] = {&header, nullptr};
    message->Openboundary("--b");
    message->SetMultipartMsgBodyHeaders(headers);
    EXPECT_FALSE(contains(message->bodyToSend(), "\nB")) << message->bodyToSend();
  }
}

TEST_F(Body, ThatIsTooLongFailsEveryBuild) {
  const Message message = newRequest();
  const std::string part(40000, 'x');
  message->Openboundary("--b");
  // Each part alone would fit in 16 bits, but both make 80000 bytes, and a repeated build must not
  // get past that.
  message->SetMultipartMsgbody(bytes(part), 40000);
  message->SetMultipartMsgbody(bytes(part), 40000);
  EXPECT_EQ(message->rzSipBuildFinalmessage(), 0u);
  EXPECT_EQ(message->rzSipBuildFinalmessage(), 0u);
}

}  // namespace
}  // namespace vesk::test
