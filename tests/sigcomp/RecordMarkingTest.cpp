/*
 * Puts messages through SigComp record marking, which escapes FF bytes and ends a message with FF
 * FF, and reads them back. The first test encodes a message, compares the whole record and feeds
 * it to a fresh decoder one byte at a time. The second gives one decoder several streams in turn
 * and sorts the results into a message with its surplus, incomplete or broken.
 */
#include "sigcomp/CompressedMsgHelper.h"
#include "tests/sigcomp/SigCompTest.h"

namespace vesk::test {
namespace {

using RecordMarking = SigCompTest;

TEST_F(RecordMarking, QuotesAndRestoresEveryFF) {
  // FF nn stands for an FF and nn bytes copied as they are, at most 127: of 129 FF bytes, ff7f
  // covers 128 and ff00 the last.
  const std::pair<std::string, std::string> cases[] = {
      {"", "ffff"},
      {"ff", "ff00 ffff"},
      {"ff41ff", "ff00 41 ff00 ffff"},
      {"01ffff02", "01 ff01ff 02 ffff"},
      {std::string(2 * 129, 'f'), "ff7f" + std::string(2 * 127, 'f') + "ff00 ffff"},
  };
  for (const auto& [messageHex, recordHex] : cases) {
    const std::string message = fromHex(messageHex);
    const uint8_t* record = asBytes(message).data();
    auto length = static_cast<uint32_t>(message.size());
    ASSERT_EQ(SigComprDispatcher_SO::Instance()->EncodeUsingRecordMarking(&record, &length), 1);
    ASSERT_EQ(asText({record, length}), fromHex(recordHex));

    // Built with 2, the decoder must still return up to 129 bytes.
    CompressedMsgHelper decoder(2);
    for (uint32_t i = 0; i < length; ++i) {
      const auto byte = static_cast<char>(record[i]);
      EXPECT_EQ(decoder.processCompleteMessage(&byte, 1), i + 1 == length);
    }
    EXPECT_EQ(std::string(decoder.getComprMsgBuffer(), decoder.getDecodedLength()), message);
  }
}

TEST_F(RecordMarking, TellsWholeFromIncompleteFromBroken) {
  const std::pair<const char*, const char*> cases[] = {
      {"41 ff80", "broken"},          {"41 ff05 0102", "incomplete"}, {"41 ff", "incomplete"},
      {"ff02 ff00 ffff", "ffff00 +"}, {"41 ffff 4243", "41 +4243"},
  };
  CompressedMsgHelper decoder(2000);
  for (const auto& [hex, expected] : cases) {
    const std::string stream = fromHex(hex);
    std::string outcome;
    if (decoder.processCompleteMessage(stream.data(), static_cast<uint16_t>(stream.size()))) {
      outcome = toHex({decoder.getComprMsgBuffer(), decoder.getDecodedLength()}) + " +" +
                toHex({decoder.getExtraMessage(), decoder.getExtraLength()});
    } else {
      outcome = decoder.hasFailed() ? "broken" : "incomplete";
    }
    EXPECT_EQ(outcome, expected);
    decoder.cleanup();
  }
}

}  // namespace
}  // namespace vesk::test
