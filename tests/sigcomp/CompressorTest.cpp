/*
 * Lets two tasks in one world exchange SigComp messages and checks headers, round trips and
 * refusals. The bytecode travels inline until the other end acknowledges its identifier, and is
 * named by that identifier afterwards, so messages have to pass in the order a test gives them.
 * Further tests cover the deflate buffers shared with gzip, the instruction assembler, the text
 * cutters and tshark's own reading of the same messages.
 */
#include <cstdlib>
#include <random>
#include <sstream>

#include "sigcomp/InflateBytecode.h"
#include "sigcomp/SigCompText.h"
#include "sigcomp/SigCompartment.h"
#include "sigcomp/deflate/VeskDeflate.h"
#include "tests/sigcomp/SigCompTest.h"

namespace vesk::test {
namespace {

using namespace sigcomp;
using testing::HasSubstr;
using testing::StartsWith;

class Compressor : public SigCompTest {
 protected:
  Compressor() { peer.start(); }

  std::string peerSends(std::string_view text) {
    return peer.run([&] { return compress(text); });
  }
  std::optional<std::string> peerReceives(std::string_view message) {
    return peer.run([&] { return decompress(message); });
  }

  // Bytes from `first` to `last` in no order.
  static std::string noise(size_t length, unsigned first, unsigned last) {
    // Seeded with the length, so that a failing text comes back the same in the next run.
    std::minstd_rand random(length + 1);
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(first + random() % (last - first + 1));
    return text;
  }

  host::Task peer{world};
  const std::vector<uint8_t> bytecode = inflateBytecode();
  // 0x1384 holds a length of 0x138 = 312 bytes in its upper 12 bits and the destination code 4,
  // which means address 64 * (4 + 1) = 320. The state identifier below is computed with the same
  // address, and its first 12 hex digits are the 6 bytes of the minimum access length.
  const std::string inlineForm = "1384" + encodeHex(bytecode);
  const std::string id = encodeHex(computeStateId(bytecode, {320, 320, 6})).substr(0, 12);
};

TEST_F(Compressor, BytecodeGoesInlineUntilAcknowledged) {
  // Nothing has come back from the peer yet, so the second message cannot rely on the first having
  // arrived. The header f8 has neither feedback nor a state identifier.
  for (int unanswered = 0; unanswered < 2; ++unanswered) {
    const std::string invite = compress(sample("invite"));
    EXPECT_THAT(toHex(invite), StartsWith("f8" + inlineForm));
    EXPECT_EQ(peerReceives(invite), sample("invite"));
  }

  // fc adds the feedback bit, and 86 announces 6 bytes of it. The peer acknowledges the bytecode
  // it got but still has to send its own inline.
  const std::string progress = peerSends(sample("progress"));
  EXPECT_THAT(toHex(progress), StartsWith("fc86" + id + inlineForm));
  EXPECT_EQ(decompress(progress), sample("progress"));

  // fd stands for feedback and a 6-byte state identifier. Both ends load the same bytecode at the
  // same address, so the acknowledgement and the reference are the same id twice.
  const std::string bye = compress(sample("bye"));
  EXPECT_THAT(toHex(bye), StartsWith("fd86" + id + id));
  EXPECT_EQ(peerReceives(bye), sample("bye"));

  const std::string ok = peerSends(sample("ok"));
  EXPECT_THAT(toHex(ok), StartsWith("fd86" + id + id));
  EXPECT_EQ(decompress(ok), sample("ok"));
}

TEST_F(Compressor, OnlyItsOwnIdentifierAcknowledgesTheBytecode) {
  compress(sample("bye"));
  // A state that exists under a valid identifier but holds only the first 100 bytes of the
  // bytecode.
  const auto prefix = Bytes(bytecode).first(100);
  const StateId prefixId = computeStateId(prefix, {320, 320, 6});
  states().rzSigCreateNewState(prefixId, kPeerCompartment, prefix, {320, 320, 6});

  // The second item is the right identifier cut to 5 bytes, one short of the minimum access
  // length. Behind the feedback, 0011 loads one byte at 128 and 23 is END-MESSAGE, so the message
  // itself succeeds.
  for (const std::string& feedback : {"86" + encodeHex(prefixId).substr(0, 12), "85" + id.substr(0, 10)}) {
    ASSERT_TRUE(decompress(fromHex("fc" + feedback + "0011 23")));
    EXPECT_THAT(toHex(compress(sample("bye"))), StartsWith("f8" + inlineForm));
  }
}

TEST_F(Compressor, ReturnsTheFeedbackThatWasRequested) {
  compress(sample("bye"));
  // The flags byte 04 says that a feedback item follows: 05 is an item of one byte, and 81 90 is a
  // length of 1 with its byte. The operand a089 is address 137, right behind the 9 bytes of
  // END-MESSAGE that start at 128. 00 asks for nothing and brings f8 back, so an earlier item is
  // not repeated.
  const std::pair<std::string, std::string> cases[] = {{"04 05", "fc05"}, {"04 81 90", "fc8190"}, {"00", "f8"}};
  for (const auto& [request, header] : cases) {
    // END-MESSAGE, with the request right behind it.
    ASSERT_TRUE(decompress(fromHex("f8 00c1 23a089000000000000" + request + "000000")));
    EXPECT_THAT(toHex(compress(sample("bye"))), StartsWith(header + inlineForm));
  }
}

TEST_F(Compressor, TextsOfEverySizeComeBackWholeOrAreRefused) {
  const std::string sip = sample("invite") + sample("progress") + sample("bye");
  for (size_t length = 1; length <= kMaxTextLength; ++length) {
    const std::string message = compress(sip.substr(0, length));
    // Very short texts may be refused with an empty message. From 20 characters on, an empty
    // message fails the comparison, because the peer gets no text from it.
    if (length < 20 && message.empty()) continue;
    ASSERT_EQ(peerReceives(message), sip.substr(0, length)) << length;
  }

  // Deflate's fixed codes spend 8 bits on bytes 0 to 143 and 9 bits on 144 to 255. Noise from the
  // upper range is therefore smaller as a stored block, while noise from the lower range stays
  // coded and makes a message that grows with it: 2300 bytes still pass, 2690 do not.
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"thousands of symbols", sample("bye") + noise(2300, 0, 143), true},
      {"most output for the fewest cycles", std::string(kMaxTextLength, '\xFF'), true},
      {"too long a text", std::string(kMaxTextLength + 1, 'a'), false},
      {"too long a message", sample("bye") + noise(2690, 0, 143), false},
      {"a stored block", noise(500, 144, 255), false},
      {"nothing", "", false},
  };
  for (const auto& [what, text, accepted] : cases) {
    const std::string message = compress(text);
    EXPECT_EQ(!message.empty(), accepted) << what;
    EXPECT_TRUE(message.empty() || peerReceives(message) == text) << what;
  }
}

TEST_F(Compressor, SharesItsBuffersWithGzip) {
  std::string text = sample("invite");
  // The whole text goes through one call with an output no larger than the input, so this works
  // only for text that deflate does not lengthen. It also ends the stream, even plain, which zlib
  // itself set up.
  const auto finish = [&text](z_stream& stream) {
    std::string output(text.size(), '\0');
    stream.next_in = reinterpret_cast<uint8_t*>(text.data());
    stream.avail_in = stream.avail_out = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<uint8_t*>(output.data());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    EXPECT_EQ(veskDeflateEnd(&stream), Z_OK);
    return output;
  };
  z_stream plain{}, pooled{}, copy{};
  ASSERT_EQ(deflateInit2(&plain, 9, Z_DEFLATED, 31, 4, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string expected = finish(plain);

  EXPECT_EQ(veskDeflateInit2_(&pooled, 9, Z_DEFLATED, 31, 5, 0, ZLIB_VERSION, sizeof pooled), Z_STREAM_ERROR);
  EXPECT_EQ(veskDeflateInit2_(&pooled, 9, Z_DEFLATED, 31, 4, 0, "2.0", sizeof pooled), Z_VERSION_ERROR);
  ASSERT_EQ(veskDeflateInit2_(&pooled, 9, Z_DEFLATED, 31, 4, 0, ZLIB_VERSION, sizeof pooled), Z_OK);
  // The copy is taken before any input and finished last, after pooled and a SigComp message have
  // used the buffers. Equal output then shows that its state was kept apart.
  ASSERT_EQ(veskDeflateCopy(&copy, &pooled), Z_OK);
  EXPECT_EQ(finish(pooled), expected);
  EXPECT_EQ(decompress(compress(text)), text);
  EXPECT_EQ(finish(copy), expected);
}

TEST_F(Compressor, AssemblesOperandsThatTheMachineReadsBack) {
  // The values lie at the borders of the operand forms: 63 fits one byte, 65 takes two and 8193
  // three, while powers of two such as 64 and 8192 need only one. The size of 41 below counts on
  // the shortest form for each, 22 bytes for all 14.
  const uint16_t values[] = {0, 63, 64, 65, 128, 8191, 8192, 8193, 32768, 61439, 61440, 65503, 65504, 65535};
  SigCompartment code;
  // The operand is stored relative to the instruction, 323 - 320 = 3, and so takes one byte. The
  // jump fills 320 and 321, and the failure byte is at 322. This holds only for code loaded at
  // 320, as the field 0294 below asks: 41 << 4 | 4.
  code.compJumpInst(323);
  code.compLiteralOperand(0);  // DECOMPRESSION-FAILURE, jumped over.
  code.compMultiLoadInst(1000, values);
  code.compOutputInst(1000, sizeof values);
  code.compEndMessageInst(0, 0, 0, {}, 0);
  ASSERT_EQ(code.message().size(), 41U);

  std::string expected;
  for (const uint16_t value : values) expected += asText(std::array{highByte(value), lowByte(value)});
  EXPECT_EQ(decompress(fromHex("f8 0294" + encodeHex(code.message()))), expected);
}

TEST(SigCompText, CutsTokensAndLines) {
  const std::string longText(600, 'a');
  // getToken keeps the delimiter and getLineCR drops the line break, but a break at the very start
  // does not end the line. Text without either is cut at 127 or 511 characters.
  const std::tuple<char* (*)(const char*), std::string, std::string> cases[] = {
      {getToken, "To: <sip", "To: "},
      {getToken, "tag=1", "tag="},
      {getToken, ">;;", ">;"},
      {getToken, "end", "end"},
      {getToken, "", ""},
      {getToken, longText, longText.substr(0, 127)},
      {getLineCR, "a\r\nb", "a"},
      {getLineCR, "\r\nb\r", "\r\nb"},
      {getLineCR, longText, longText.substr(0, 511)},
  };
  for (const auto& [cut, text, expected] : cases) EXPECT_EQ(Text(cut(text.c_str())).get(), expected);

  uint16_t count = 0;
  // Bytes are paired high byte first, and an odd last byte is filled up with 0, so E9 becomes
  // 0xE900.
  const Block<uint16_t> words(strToH("ab\xE9", &count));
  EXPECT_THAT(std::vector(words.get(), words.get() + count), testing::ElementsAre(0x6162, 0xE900));
}

using PeerTshark = Compressor;

TEST_F(PeerTshark, RecoversTheTextFromBothForms) {
  const std::string first = compress(sample("invite"));
  // The peer has to receive before it sends, or its answer could not carry the acknowledgement
  // that lets the second message use the identifier.
  ASSERT_TRUE(peerReceives(first) && decompress(peerSends(sample("progress"))));
  const std::string second = compress(sample("bye"));
  ASSERT_THAT(toHex(second), StartsWith("fd"));

  std::string dump;
  for (const std::string& message : {first, second}) {
    // An offset of zero starts a new packet for text2pcap.
    dump += "000000";
    for (const char byte : message) dump += " " + toHex({&byte, 1});
    dump += "\n";
  }
  const TemporaryDirectory directory;
  writeFile(directory / "dump", dump);
  const std::string command = "cd '" + directory.path() +
                              "' && text2pcap -q -u 5555,5555 dump capture && tshark -r capture -x"
                              " -d udp.port==5555,sigcomp -o sigcomp.decomp.msg:TRUE >decoded";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Each line of tshark's dumps is an offset, up to 16 bytes in columns 6 to 53, and their text.
  std::string decoded;
  std::istringstream lines(readFile(directory / "decoded"));
  for (std::string line; std::getline(lines, line);) {
    // Lines that are not part of a dump become a bar. Once the blanks are gone, each dump is one
    // run between bars, so a match that includes the bars covers the whole dump and not just a
    // piece of it.
    decoded += line.find("  ") == 4 ? line.substr(6, 48) : "|";
  }
  std::erase(decoded, ' ');
  EXPECT_THAT(decoded, HasSubstr("|" + toHex(sample("invite")) + "|"));
  EXPECT_THAT(decoded, HasSubstr("|" + toHex(sample("bye")) + "|"));
}

}  // namespace
}  // namespace vesk::test
