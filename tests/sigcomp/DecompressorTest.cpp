/*
 * Feeds hand-written SigComp messages to the decompressor and compares what comes out, then works
 * on the state table directly. withCode() puts a header before bytecode, and outcome() turns the
 * result into text that keeps an empty output apart from a failure. Tables list messages beside
 * their expected outcomes, and the last tests store states and look them up by identifier or by
 * value.
 */
#include <sstream>

#include "sigcomp/SipDictionary.h"
#include "tests/sigcomp/SigCompTest.h"

namespace vesk::test {
namespace {

using namespace sigcomp;

class Decompressor : public SigCompTest {
 protected:
  // The output in hexadecimal, "-" for none, or "FAIL".
  std::string outcome(const std::string& messageHex) {
    const auto text = decompress(fromHex(messageHex));
    return !text ? "FAIL" : text->empty() ? "-" : toHex(*text);
  }

  // A message that loads the code at 128.
  static std::string withCode(const std::string& codeHex) {
    // The upper 12 bits hold the length and the lower 4 the destination code, 1 for address 128:
    // the single byte 23 gives 1 << 4 | 1 = 0x0011. Code of 4096 bytes or more would not fit.
    const auto field = static_cast<unsigned>(fromHex(codeHex).size() << 4 | 1);
    return "f8" + encodeHex(std::array{highByte(field), lowByte(field)}) + codeHex;
  }
};

TEST_F(Decompressor, GivesTheOutcomesOfRfc4465) {
  const auto path = conformancePath("rfc4465.tsv");
  if (!path) GTEST_SKIP() << "VESK_CONFORMANCE_DIR is not set";

  std::istringstream rows(readFile(*path));
  std::string section;
  for (std::string row; std::getline(rows, row);) {
    if (row.starts_with('#')) continue;
    std::string name, message, expected;
    std::istringstream(row) >> name >> message >> expected;
    // Rows of one section share their states and have to run in the order of the file. A change of
    // section clears the table.
    if (const auto next = splitOnce(name, '/').before; next != section) {
      section = next;
      states().rzSigDeInitStatehandler();
    }
    EXPECT_EQ(outcome(message), expected) << name;
  }
  // Without this check, a file that holds only comments would pass.
  EXPECT_NE(section, "") << "no rows in " << *path;
}

TEST_F(Decompressor, RefusesBadHeaders) {
  // In order: no header, no feedback behind its flag, 2 of 5 feedback bytes, 3 of 6 identifier
  // bytes, an unknown identifier, half a length field, 1 of 2 code bytes, and destination code 0,
  // which stands for no address.
  for (const char* message :
       {"", "fc", "fc 85 0102", "f9 fbe507", "f9 010203040506", "f8 00", "f8 0021 23", "f8 0010 23"}) {
    EXPECT_EQ(outcome(message), "FAIL") << message;
  }
  EXPECT_EQ(outcome("fc 82 0102 0011 23"), "-");
}

TEST_F(Decompressor, RunsOrRefusesBytecode) {
  const std::string create = "200187000600";
  // The words at 64 and 66 hold the buffer's edges, 32 and 34. Four bytes read from 32 wrap at 34
  // and give "ABAB", but a read that starts at 34 goes straight on to "CD". An offset of 5 back
  // from 32 goes round the two bytes and lands on 33, the "B".
  const std::string tinyBuffer = "0e8620 0ea04222 0e20804142 0e22804344";  // "AB" is the buffer; "CD" follows it.
  const std::string memsetOf = "0e8688 0ea04289 158880";                   // 4 cycles and its length, out of 18,304.
  // The first row shows a memory of 0x3a98 = 15000 bytes, so a word at 0x3a97 lies half outside.
  // In "the last cycle", MEMSET writes 0x477c = 18300 bytes, and one cycle each for two LOADs,
  // MEMSET and END-MESSAGE makes exactly 18,304. In "code that has run is rewritten", LOAD puts 23
  // over the OUTPUT at 128 and the jump goes back there, so the machine has to fetch the new byte
  // and stop after one output.
  const struct {
    const char* what;
    std::string code;
    std::string expected;
  } cases[] = {
      {"useful values", "12000c20 22200c 23", "3a9800100001000000000000"},
      {"endless loop", "1600", "FAIL"},
      {"the last cycle", memsetOf + "477c 0000 23", "-"},
      {"one cycle more", memsetOf + "477d 0000 23", "FAIL"},
      {"longest output", "2288abff 23", std::string(2 * kMaxTextLength, '0')},
      {"one byte more", "2288abff 228801 23", "FAIL"},
      {"unknown opcode", "24", "FAIL"},
      {"undefined operand", "0e20820000 23", "FAIL"},
      {"jump out of memory", "168e", "FAIL"},
      {"read out of memory", "0e20813a97 23", "FAIL"},
      {"word write out of memory is dropped", "0e803a9701 23", "-"},
      {"copy out of memory", "122002803a97 23", "FAIL"},
      {"sort out of memory", "0b803a900203 23", "FAIL"},
      {"state value out of memory", "23000002803a97000600", "FAIL"},
      {"code that has run is rewritten", "22a08b01 0e87802300 16f7 41", "41"},
      {"product wraps", "0e20ff 0810ff 222002 23", "0001"},
      {"long shift", "0e2001 041020 222002 23", "0000"},
      {"switch", "1a010004 23", "-"},
      {"switch past its end", "1a010104 23", "FAIL"},
      {"pop of an empty stack", "0ea04620 1122 23", "FAIL"},
      {"multiload onto its operand", "0fa0840100 23", "FAIL"},
      {"read from byte_copy_right on", tinyBuffer + "222202 222004 23", "434441424142"},
      {"offset round the buffer twice", tinyBuffer + "0e2420 14050112 222002 23", "4242"},
      {"CRC round the buffer", tinyBuffer + "1b80844b200410 23", "-"},
      {"access length 5", "200187000500 23", "FAIL"},
      {"access length 21", "200187001500 23", "FAIL"},
      {"three creates", create + create + create + "23", "-"},
      {"four creates", create + create + create + create + "23", "FAIL"},
  };
  for (const auto& [what, code, expected] : cases) EXPECT_EQ(outcome(withCode(code)), expected) << what;
}

TEST_F(Decompressor, PeerCannotTakeTheDictionaryAway) {
  EXPECT_EQ(computeStateId(sipDictionary(), {.minimumAccessLength = 6}), kSipDictionaryId);

  // STATE-FREE takes 4 bytes and END-MESSAGE 8, so the identifier behind them begins at 128 + 12 =
  // 140, which is the operand a08c. The request is ignored, not refused: the message still
  // succeeds.
  EXPECT_EQ(outcome(withCode("21a08c06 2300000000000000 fbe507dfe5e6")), "-");  // STATE-FREE.
  EXPECT_EQ(outcome(withCode("2300000187000000")), "-");                        // A state with access length 0.
  EXPECT_EQ(decompress(compress(sample("bye"))), sample("bye"));
}

TEST_F(Decompressor, FailedMessageChangesNoState) {
  // The first state, the byte 0x20 at 128, is sound; the second lies outside the memory.
  EXPECT_EQ(outcome(withCode("200187000600 23000002803a97000600")), "FAIL");
  // 0x20 is the opcode of the first instruction, which that instruction saves as the state's
  // value. States have to be held back until the whole message has succeeded.
  EXPECT_FALSE(states().rzSigIsStatePresent(asBytes("\x20")));
}

using StateTable = SigCompTest;

TEST_F(StateTable, LookupNeedsOneMatchOfAllGivenBytes) {
  const auto value = asBytes("value");
  states().rzSigInitStatehandler();
  // Bytes left out of an identifier are 0. The first two states differ only in the seventh byte,
  // so six bytes are ambiguous and seven single one out, while an eighth byte of 01 matches
  // neither. The second state needs 8 bytes, which makes 7 too short for it.
  states().rzSigCreateNewState({1, 1, 1, 1, 1, 1, 2}, kPeerCompartment, value, {.minimumAccessLength = 6});
  states().rzSigCreateNewState({1, 1, 1, 1, 1, 1, 3}, kPeerCompartment, value, {.minimumAccessLength = 8});
  // Shares its first six bytes with the dictionary, so they become ambiguous until the seventh,
  // aa, picks the dictionary.
  states().rzSigCreateNewState({0xfb, 0xe5, 0x07, 0xdf, 0xe5, 0xe6}, kPeerCompartment, value,
                               {.minimumAccessLength = 6});

  // The value has 5 bytes: begin 2 with length 3 gives "lue", and length 4 runs one past the end.
  // Length 0 means the whole value, but only with begin 0.
  const struct {
    const char* id;
    uint16_t begin, length;
    RZ_SG_STATE_ACCESS_RET_CODE code;
    std::string_view value;
  } cases[] = {
      {"01010101010102", 0, 0, kStateFound, "value"},  {"0101010101010300", 2, 3, kStateFound, "lue"},
      {"01010101010102", 2, 4, kStateBadRange},        {"01010101010102", 2, 0, kStateBadRange},
      {"0101010101010201", 0, 0, kStateNotFound},      {"01010101010103", 0, 0, kStateIdTooShort},
      {"010101010101", 0, 0, kStateAmbiguous},         {"fbe507dfe5e6", 0, 0, kStateAmbiguous},
      {"fbe507dfe5e6aa", 2, 6, kStateFound, "Reject"},
  };
  for (const auto& expected : cases) {
    const auto found = states().rzSigGetStateValue(asBytes(fromHex(expected.id)), expected.begin, expected.length);
    EXPECT_EQ(found.code, expected.code) << expected.id;
    EXPECT_EQ(asText(found.value), expected.value) << expected.id;
  }
  EXPECT_EQ(states().rzSigGetOffsetFromLocalState("Reject", kSipDictionaryId), 2U);
}

TEST_F(StateTable, OldestPeerStatesMakeWay) {
  states().rzSigInitStatehandler();
  // Skips the header byte and the two bytes of length and destination, which leaves the bytecode.
  const std::string bytecode = compress(sample("bye")).substr(3, 312);
  // A state is charged 64 bytes on top of its value, so four of these fill the budget and a fifth
  // pushes one out.
  const auto valueOf = [](char n) { return std::string(RzSigStateHandler::kPeerStateBudget / 4 - 64, n); };
  // Creating 5 again makes it the newest, so 4 is the oldest when 1 needs room.
  for (const char n : {5, 4, 3, 2, 5, 1}) {
    const StateId id{static_cast<uint8_t>(n)};
    ASSERT_TRUE(states().rzSigCreateNewState(id, kPeerCompartment, asBytes(valueOf(n)), {.minimumAccessLength = 6}));
  }

  for (const char n : {1, 2, 3, 4, 5}) EXPECT_EQ(states().rzSigIsStatePresent(asBytes(valueOf(n))), n != 4) << int{n};
  // The dictionary and the task's own bytecode do not belong to the peer and must survive its
  // states.
  EXPECT_TRUE(states().rzSigIsStatePresent(sipDictionary()));
  EXPECT_TRUE(states().rzSigIsStatePresent(asBytes(bytecode)));
}

}  // namespace
}  // namespace vesk::test
