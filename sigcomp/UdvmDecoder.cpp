/*
 * Turns bytecode in the machine's memory into instructions whose operands lie one after another in
 * a shared vector. A format string for each opcode drives the work: decode() walks it once, then
 * repeats its second part as often as the last literal says. The slots point into that vector, so
 * whenever it is cleared or moves during a successful decode, the code generation is raised and
 * the older slots stop matching. The bytes decoded are marked in the memory, which raises the
 * generation itself when the program writes over them.
 */
#include "sigcomp/UdvmDecoder.h"

#include <utility>

#include "base/Log.h"

namespace vesk::sigcomp {
namespace {

constexpr size_t kLongestOperand = 3;
// Reserved at the start, so that ordinary programs decode without moving the vector and losing
// what is remembered.
constexpr size_t kUsualOperands = 512;
// Tested before an instruction is decoded, not during it, so one with many operands may take the
// vector past this number.
constexpr size_t kMaxRememberedOperands = 4096;

// In the notation of RFC 3320: # is a literal, $ a reference, % a multitype and @ an address, which is encoded like a
// multitype. ! is a multitype that may not be the single byte 0. The literal says how often the second part comes.
struct Format {
  std::string_view once;
  std::string_view repeated;
};

constexpr Format formatOf(Opcode opcode) {
  // clang-format off
  switch (opcode) {
    case Opcode::kNot:            return {"$"};
    case Opcode::kSortAscending:
    case Opcode::kSortDescending:
    case Opcode::kSha1:
    case Opcode::kCopy:           return {"%%%"};
    case Opcode::kLoad:
    case Opcode::kStateFree:      return {"%%"};
    // A literal of 3 gives the start address, the literal itself and three values: five operands
    // in all.
    case Opcode::kMultiLoad:      return {"%#", "%"};
    case Opcode::kPush:
    case Opcode::kPop:            return {"%"};
    case Opcode::kCopyLiteral:
    case Opcode::kCopyOffset:     return {"%%$"};
    case Opcode::kMemset:         return {"%%%%"};
    case Opcode::kJump:
    case Opcode::kCall:           return {"@"};
    case Opcode::kCompare:        return {"%%@@@"};
    case Opcode::kDecompressionFailure:
    case Opcode::kReturn:         return {""};
    case Opcode::kSwitch:         return {"#%", "@"};
    case Opcode::kCrc:            return {"%%%@"};
    case Opcode::kInputBytes:
    case Opcode::kInputBits:      return {"%%@"};
    // Four operands for each group: a literal of 2 gives 3 + 2 * 4 = 11.
    case Opcode::kInputHuffman:   return {"%@#", "%%%%"};
    case Opcode::kStateAccess:    return {"%%%%%%"};
    case Opcode::kStateCreate:    return {"!!%%%"};
    case Opcode::kOutput:         return {"!!"};
    case Opcode::kEndMessage:     return {"%%%%%%%"};
    default:                      return {"$%"};  // The arithmetic.
  }
  // clang-format on
}

constexpr Operand constant(unsigned number) { return {static_cast<uint16_t>(number), false}; }
constexpr Operand wordAt(unsigned address) { return {static_cast<uint16_t>(address), true}; }

}  // namespace

UdvmDecoder::UdvmDecoder(UdvmMemory& memory) : m_memory(memory) { m_operands.reserve(kUsualOperands); }

bool UdvmDecoder::decode(uint32_t address, Instruction& slot) {
  const uint8_t* byte = m_memory.at(address, 1);
  if (!byte || *byte > static_cast<uint8_t>(Opcode::kEndMessage)) return false;
  // The operands are dropped together with the generation, since slots still matching would point
  // at entries about to be overwritten.
  if (m_operands.size() > kMaxRememberedOperands) {
    m_operands.clear();
    m_memory.forgetCode();
  }

  const auto opcode = static_cast<Opcode>(*byte);
  const size_t firstOperand = m_operands.size();
  const size_t capacity = m_operands.capacity();
  const Format format = formatOf(opcode);
  m_position = address + 1;
  // Without this, an opcode that has no literal would repeat its second part by the count of an
  // earlier instruction.
  m_lastLiteral = 0;
  if (!decodeOperands(format.once)) return false;
  for (unsigned left = m_lastLiteral; left > 0; --left) {
    if (!decodeOperands(format.repeated)) return false;
  }
  if (m_operands.capacity() != capacity) m_memory.forgetCode();  // The earlier operands have moved.
  // Has to follow forgetCode(), which wipes the marks. The end is exclusive: it is the address of
  // the next instruction.
  m_memory.markCode(address, m_position);
  // The generation is read after any change above, so this slot counts as current. The successor
  // starts as the slot itself, never null, because fetch() looks into it without a check.
  slot = {m_operands.data() + firstOperand, address, m_position, opcode, m_memory.codeGeneration(), &slot};
  return true;
}

[[gnu::flatten]] bool UdvmDecoder::decodeOperands(std::string_view kinds) {
  for (const char kind : kinds) {
    const uint8_t* first = m_memory.at(m_position, 1);
    // Looks at the encoded byte, not at the value: a zero written in a longer form, such as 0x80
    // 0x00 0x00, passes.
    if (kind == '!' && first && *first == 0) return false;

    const auto operand = kind == '#'   ? rzDecodeLiteralOperand()
                         : kind == '$' ? rzDecodeReferenceOperand()
                         : kind == '@' ? rzDecodeAddressOperand()
                                       : rzDecodeMultiTypeOperand();
    // A reference outside the memory is let pass: it reads as 0, and what is written to it is lost.
    if (!operand || (kind != '$' && operand->isWord && !m_memory.at(operand->number, 2))) return false;
    m_operands.emplace_back() = *operand;
  }
  return true;
}

// An operand at the very end of the memory reads as the single byte 0.
const uint8_t* UdvmDecoder::operandBytes(const char* kindName) {
  static constexpr uint8_t kZero[kLongestOperand] = {};
  if (const uint8_t* bytes = m_memory.at(m_position, kLongestOperand)) return bytes;
  // The flag is never reset, so one decoder logs this once, whichever kind of operand meets it
  // first.
  if (!std::exchange(m_reportedOutOfBounds, true)) {
    SIGCOMP_SERIOUS("RzUDVM::rzDecode%sOperand| Array Out of bound", kindName);
  }
  return kZero;
}

// 0nnnnnnn, 10nnnnnn nnnnnnnn, or 11xxxxxx and two bytes.
uint16_t UdvmDecoder::takePlainNumber(const uint8_t* bytes) {
  // 0x7F is 127; 0x83 0xE8 is 3 * 256 + 232 = 1000; 0xC0 0x12 0x34 is 0x1234.
  const unsigned length = bytes[0] < 0x80 ? 1 : bytes[0] < 0xC0 ? 2 : 3;
  m_position += length;
  if (length == 1) return bytes[0];
  return length == 2 ? makeWord(bytes[0] & 0x3F, bytes[1]) : makeWord(bytes[1], bytes[2]);
}

Operand UdvmDecoder::rzDecodeLiteralOperand() {
  m_lastLiteral = takePlainNumber(operandBytes("Literal"));
  return constant(m_lastLiteral);
}

Operand UdvmDecoder::rzDecodeReferenceOperand() {
  const uint8_t* bytes = operandBytes("Reference");
  const unsigned number = takePlainNumber(bytes);
  // The two short forms count in words and the long one in bytes: 0x20 means address 64, while
  // 0xC0 0x00 0x41 means 65. Only the long form can reach an odd address.
  return wordAt(bytes[0] < 0xC0 ? 2 * number : number);
}

std::optional<Operand> UdvmDecoder::rzDecodeMultiTypeOperand() {
  const uint8_t* bytes = operandBytes("MultiType");
  const unsigned first = bytes[0];
  ++m_position;
  // The order of the tests matters, as several give just one bound: 0xE0 and above must be gone
  // before the test for 0xC0. Of the one-byte forms, 0x45 is the word at address 10, 0xFF is
  // 65535, 0x86 is 64 and 0x8F is 32768.
  if (first < 0x40) return constant(first);                                  // 00nnnnnn
  if (first < 0x80) return wordAt(2 * (first & 0x3F));                       // 01nnnnnn
  if (first >= 0xE0) return constant(65504 + (first & 0x1F));                // 111nnnnn
  if (first >= 0x86 && first < 0x90) return constant(1U << (first & 0x0F));  // 1000011n, 10001nnn

  ++m_position;
  // 0xC1 0x02 is the word at address 258, and 0xA1 0x02 the number 258 itself. 0x9F 0xFF gives
  // 61440 + 4095 = 65535.
  if (first >= 0xC0) return wordAt(makeWord(first & 0x1F, bytes[1]));            // 110nnnnn nnnnnnnn
  if (first >= 0xA0) return constant(makeWord(first & 0x1F, bytes[1]));          // 101nnnnn nnnnnnnn
  if (first >= 0x90) return constant(61440 + makeWord(first & 0x0F, bytes[1]));  // 1001nnnn nnnnnnnn

  ++m_position;
  if (first == 0x80) return constant(makeWord(bytes[1], bytes[2]));
  if (first == 0x81) return wordAt(makeWord(bytes[1], bytes[2]));
  // The first bytes 0x82 to 0x85 have no meaning, and make the whole instruction fail.
  return std::nullopt;
}

}  // namespace vesk::sigcomp
