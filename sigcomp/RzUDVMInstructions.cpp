// The run of the machine, and the instructions that compute, copy, jump, read and write (RFC 3320, 9).

#include <algorithm>
#include <array>
#include <bit>

#include "base/Log.h"
#include "sigcomp/BitOrder.h"
#include "sigcomp/RzUDVM.h"
#include "sigcomp/Sha1.h"
#include "sigcomp/SigCompDecompDisp.h"

using namespace vesk::sigcomp;

namespace {

// Runs the bytecode one instruction at a time until END-MESSAGE or a failure. The run loop fetches
// and begins an instruction, and the dispatchers hand its step to a handler, which reads operands
// from the step and works on m_iUDVMMem by words or through cursors. Handlers whose work grows
// with a length or a count charge cycles for it before they do it. False from a handler ends the
// whole message, whereas running out of input is no failure: the input instructions then jump to
// an address that the bytecode supplied.
constexpr unsigned kWordBits = 16;

// The input_bit_order register.
constexpr unsigned kPBit = 1;
// INPUT-HUFFMAN takes its bit order from this flag and INPUT-BITS from the next one, while both
// pass kPBit on to the reader.
constexpr unsigned kHBit = 2;
constexpr unsigned kFBit = 4;
constexpr unsigned kBitOrderLimit = 8;

constexpr uint16_t kInitialFcs = 0xFFFF;
constexpr std::array<uint16_t, 256> kFcsTable = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte) {
    unsigned value = byte;
    // The polynomial is in its bit-reversed form, so bits leave at the low end. Byte 1 goes
    // through 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624 and 0x2312 to 0x1189.
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? value >> 1 ^ 0x8408 : value >> 1;
    table[byte] = static_cast<uint16_t>(value);
  }
  return table;
}();

struct sortelement {
  uint16_t key;
  // The index in the first list before sorting, by which the other lists are rearranged as well.
  uint16_t position;
};

void sortList(std::vector<sortelement>& elements, bool ascending) {
  // Equal keys keep their order in both directions, so a descending sort is not simply an
  // ascending one reversed.
  std::stable_sort(elements.begin(), elements.end(),
                   [ascending](sortelement a, sortelement b) { return ascending ? a.key < b.key : a.key > b.key; });
}

// The word at `location` holds the number of entries, which is why the first entry lies 2 bytes
// further on. With a location of 100, entry 3 is at 108.
uint16_t stackEntry(uint16_t location, unsigned index) { return static_cast<uint16_t>(location + 2 + 2 * index); }

}  // namespace

uint16_t rzComputeFcs16(uint16_t fcs, Bytes bytes) {
  // The result is not complemented at the end, so it can be passed back in as `fcs` to continue
  // over the next piece.
  for (const uint8_t byte : bytes) fcs = fcs >> 8 ^ kFcsTable[lowByte(fcs ^ byte)];
  return fcs;
}

// The instructions of a decompressor's inner loop are inlined here, as calls would cost more than their work does.
[[gnu::flatten]] bool RzUDVM::run(Step step) {
  for (Instruction* instruction = nullptr;;) {
    instruction = m_decoder.fetch(step.next(), instruction);
    // A failed fetch and a step that cannot begin both end the message before the instruction has
    // any effect.
    if (!instruction || !step.begin(*instruction)) return false;
    if (instruction->opcode == Opcode::kEndMessage) break;
    if (!executeCommon(step)) return false;
  }
  // As in executeCommon, the address of a copy is passed on and not that of the loop's own step.
  Step last = step;
  return rzDecodeEndMessageInstr(last);
}

// clang-format off
bool RzUDVM::executeCommon(Step& step) {
  switch (step.instruction().opcode) {
    case Opcode::kAnd:          return rzDecodeAndInstr(step);
    case Opcode::kOr:           return rzDecodeOrInstr(step);
    case Opcode::kNot:          return rzDecodeNotInstr(step);
    case Opcode::kLShift:       return rzDecodeLShiftInstr(step);
    case Opcode::kRShift:       return rzDecodeRShiftInstr(step);
    case Opcode::kAdd:          return rzDecodeAddInstr(step);
    case Opcode::kSubtract:     return rzDecodeSubtractInstr(step);
    case Opcode::kMultiply:     return rzDecodeMultiplyInstr(step);
    case Opcode::kDivide:       return rzDecodeDevideInstr(step);
    case Opcode::kRemainder:    return rzDecodeRemainderInstr(step);
    case Opcode::kLoad:         return rzDecodeLoadInstr(step);
    case Opcode::kCopy:         return rzDecodeCopyInstr(step);
    case Opcode::kCopyLiteral:  return rzDecodeCopyLiteralInstr(step);
    case Opcode::kCopyOffset:   return rzDecodeCopyOffsetInstr(step);
    case Opcode::kJump:         return rzDecodeJumpInstr(step);
    case Opcode::kCompare:      return rzDecodeCompareInstr(step);
    case Opcode::kInputBits:    return rzDecodeInputBitsInstr(step);
    case Opcode::kInputHuffman: return rzDecodeInputHuffmanInstr(step);
    case Opcode::kOutput:       return rzDecodeOutputInstr(step);
    default:                    break;
  }
  Step copy = step;  // Only a copy's address leaves the loop, which lets the step itself live in registers.
  const bool succeeded = executeRare(copy);
  // The handler may have jumped or spent cycles, and without this the loop would lose both.
  step = copy;
  return succeeded;
}

[[gnu::noinline]] bool RzUDVM::executeRare(Step& step) {
  switch (step.instruction().opcode) {
    case Opcode::kSortAscending:  return rzDecodeSortAscInstr(step);
    case Opcode::kSortDescending: return rzDecodeSortDescInstr(step);
    case Opcode::kSha1:           return rzDecodeSha1Instr(step);
    case Opcode::kMultiLoad:      return rzDecodeMultiLoadInstr(step);
    case Opcode::kPush:           return rzDecodePushInstr(step);
    case Opcode::kPop:            return rzDecodePopInstr(step);
    case Opcode::kMemset:         return rzDecodeMemsetInstr(step);
    case Opcode::kCall:           return rzDecodeCallInstr(step);
    case Opcode::kReturn:         return rzDecodeReturnInstr(step);
    case Opcode::kSwitch:         return rzDecodeSwitchInstr(step);
    case Opcode::kCrc:            return rzDecodeCrcInstr(step);
    case Opcode::kInputBytes:     return rzDecodeInputBytesInstr(step);
    case Opcode::kStateAccess:    return rzDecodeStateAccessInstr(step);
    case Opcode::kStateCreate:    return rzDecodeStateCreateInstr(step);
    case Opcode::kStateFree:      return rzDecodeStateFreeInstr(step);
    // An opcode with no case in either switch ends here as a decompression failure. END-MESSAGE
    // does not, since the loop leaves before dispatching it.
    default:                      return rzDecodeDecompFailureInstr();
  }
}
// clang-format on

bool RzUDVM::executeInstr(Step& step, Opcode opcode) {
  const uint32_t a = step.operand(0);
  // NOT has a single operand, so a second one must not be asked for.
  const uint32_t b = opcode == Opcode::kNot ? 0 : step.operand(1);
  if (b == 0 && (opcode == Opcode::kDivide || opcode == Opcode::kRemainder)) {
    if (opcode == Opcode::kDivide) SIGCOMP_TRACE("Decompression error : Divide by zero\n");
    return false;
  }

  // Unsigned 32 bits hold even 65535 * 65535, which would overflow a signed int. A negative
  // difference wraps: 3 - 5 has the low word 0xFFFE, the result modulo 65536.
  uint32_t result = 0;
  // clang-format off
  switch (opcode) {
    case Opcode::kAnd:      result = a & b; break;
    case Opcode::kOr:       result = a | b; break;
    case Opcode::kNot:      result = ~a; break;
    // Shifting a 32-bit value by 32 or more is undefined. A shift by 16 already clears the low
    // word, so larger counts can be cut to that.
    case Opcode::kLShift:   result = a << std::min(b, kWordBits); break;
    case Opcode::kRShift:   result = a >> std::min(b, kWordBits); break;
    case Opcode::kAdd:      result = a + b; break;
    case Opcode::kSubtract: result = a - b; break;
    case Opcode::kMultiply: result = a * b; break;
    case Opcode::kDivide:   result = a / b; break;
    default:                result = a % b; break;
  }
  // clang-format on
  m_iUDVMMem.setWord(step.place(0), result);
  return true;
}

bool RzUDVM::sortUDVMList(Step& step, bool ascending) {
  const size_t start = step.operand(0);
  const uint64_t lists = step.operand(1);
  // With 64 bits the products below cannot overflow; 2 * 65535 * 65535 would not fit in 32.
  const uint64_t count = step.operand(2);
  if (count == 0) return true;
  // The bit width of count - 1 is the logarithm of count, rounded up. Two lists of 5 words cost 5
  // * (3 + 2) = 25. A count of 0 has to be gone by now, or count - 1 would wrap.
  if (!step.spend(count * (std::bit_width(count - 1) + lists))) return false;
  if (lists == 0) return true;
  // The lists must lie in memory in one piece. This check covers all the word accesses below,
  // which do not test for failure.
  if (!m_iUDVMMem.at(start, 2 * count * lists)) return false;

  std::vector<sortelement> order(count);
  // The order is taken from the first list before any list is rewritten. Keys 8, 1, 1, 3 sorted
  // upwards give the positions 1, 2, 3, 0, which turn a second list 10, 11, 12, 13 into 11, 12,
  // 13, 10.
  for (size_t i = 0; i < count; ++i) order[i] = {m_iUDVMMem.wordOrZero(start + 2 * i), static_cast<uint16_t>(i)};
  sortList(order, ascending);

  std::vector<uint16_t> words(count);
  for (size_t list = start; list < start + 2 * count * lists; list += 2 * count) {
    // Each list is copied out first, as moving words in place would overwrite some that are still
    // needed.
    for (size_t i = 0; i < count; ++i) words[i] = m_iUDVMMem.wordOrZero(list + 2 * i);
    for (size_t i = 0; i < count; ++i) m_iUDVMMem.setWord(list + 2 * i, words[order[i].position]);
  }
  return true;
}

bool RzUDVM::rzDecodeSha1Instr(Step& step) {
  CopyCursor source(m_iUDVMMem, step.operand(0));
  const uint16_t length = step.operand(1);
  CopyCursor destination(m_iUDVMMem, step.operand(2));

  SHA1Context context;
  SHA1Reset(&context);
  const auto hash = [&context](Bytes run) { SHA1Input(&context, run.data(), run.size()); };
  // All input is hashed before the digest is written, so the destination may overlap the source.
  if (!step.spend(length) || !source.forEachRun(length, hash)) return false;
  Sha1Digest digest;
  SHA1Result(&context, digest.data());
  return destination.write(digest);
}

bool RzUDVM::rzDecodeLoadInstr(Step& step) {
  m_iUDVMMem.setWord(step.operand(0), step.operand(1));
  return true;
}

bool RzUDVM::rzDecodeMultiLoadInstr(Step& step) {
  const uint16_t address = step.operand(0);
  const unsigned count = step.operand(1);
  // The distance is taken modulo 65536, so a target range that wraps is covered too. For an
  // instruction at 200 and a target of 190, 6 values reach the opcode (10 < 12) but 5 do not (10 <
  // 10). The next test catches a target that starts among the operands, which must not change
  // while they are still being read.
  const bool coversOpcode = static_cast<uint16_t>(step.instruction().address - address) < 2 * count;
  const bool startsInside = count > 0 && address >= step.instruction().address && address < step.instruction().end;
  if (coversOpcode || startsInside || !step.spend(count)) return false;

  // Each value is read after the one before it was written (RFC 4896, 3.2).
  for (unsigned i = 0; i < count; ++i) m_iUDVMMem.setWord(static_cast<uint16_t>(address + 2 * i), step.operand(2 + i));
  return true;
}

bool RzUDVM::push(uint16_t value) {
  const uint16_t location = m_iUDVMMem.wordOrZero(kStackLocation);
  const auto fill = m_iUDVMMem.word(location);
  // The entry is written before the count that makes it part of the stack. With a location of 100
  // and a fill of 2, the value goes to 106 and the fill becomes 3.
  return fill && m_iUDVMMem.setWord(stackEntry(location, *fill), value) && m_iUDVMMem.setWord(location, *fill + 1);
}

bool RzUDVM::pop(uint16_t& value) {
  const uint16_t location = m_iUDVMMem.wordOrZero(kStackLocation);
  const uint16_t fill = m_iUDVMMem.wordOrZero(location);
  // Popping an empty stack is a decompression failure; otherwise fill - 1 would wrap.
  if (fill == 0) return false;
  m_iUDVMMem.setWord(location, fill - 1);
  const auto entry = m_iUDVMMem.word(stackEntry(location, fill - 1));
  value = entry.value_or(0);
  return entry.has_value();
}

bool RzUDVM::rzDecodePushInstr(Step& step) { return push(step.operand(0)); }

bool RzUDVM::rzDecodePopInstr(Step& step) {
  // Read before the pop, which changes memory and could change this operand.
  const uint16_t address = step.operand(0);
  uint16_t value = 0;
  if (!pop(value)) return false;
  m_iUDVMMem.setWord(address, value);
  return true;
}

bool RzUDVM::copy(Step& step, CopyCursor source, CopyCursor& destination, const char* name) {
  const uint16_t length = step.operand(1);
  if (!step.spend(length)) return false;
  // The caller's cursor is advanced, which is how the instructions that store the end position
  // learn it. The source is this method's own copy.
  if (destination.copyFrom(source, length)) return true;
  SIGCOMP_ERROR("RzUDVM::rzDecode%sInstr() | Error in writing m_iUDVMMem", name);
  return false;
}

bool RzUDVM::rzDecodeCopyInstr(Step& step) {
  CopyCursor destination(m_iUDVMMem, step.operand(2));
  return copy(step, {m_iUDVMMem, step.operand(0)}, destination, "Copy");
}

bool RzUDVM::rzDecodeCopyLiteralInstr(Step& step) {
  CopyCursor destination(m_iUDVMMem, step.operand(2));
  if (!copy(step, {m_iUDVMMem, step.operand(0)}, destination, "CopyLiteral")) return false;
  // The destination operand is moved past the bytes written, so the next literal that uses it
  // carries on from there.
  m_iUDVMMem.setWord(step.place(2), destination.position());
  return true;
}

bool RzUDVM::rzDecodeCopyOffsetInstr(Step& step) {
  CopyCursor destination(m_iUDVMMem, step.operand(2));
  // The source starts as many bytes behind the destination as operand 0 says, and is fixed before
  // the destination moves.
  if (!copy(step, destination.back(step.operand(0)), destination, "CopyOffset")) return false;
  m_iUDVMMem.setWord(step.place(2), destination.position());
  return true;
}

bool RzUDVM::rzDecodeMemsetInstr(Step& step) {
  const unsigned start = step.operand(2);
  const unsigned offset = step.operand(3);
  // The cycles are charged before the buffer is allocated, so a length the message cannot pay for
  // costs no memory.
  if (!step.spend(step.operand(1))) return false;
  std::vector<uint8_t> bytes(step.operand(1));
  // Values wrap at 256: a start of 250 with an offset of 4 gives 250, 254, 2, 6.
  for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = lowByte(start + i * offset);
  return CopyCursor(m_iUDVMMem, step.operand(0)).write(bytes);
}

bool RzUDVM::rzDecodeJumpInstr(Step& step) {
  step.jump(step.operand(0));
  return true;
}

bool RzUDVM::rzDecodeCompareInstr(Step& step) {
  const uint16_t x = step.operand(0);
  const uint16_t y = step.operand(1);
  // The comparison is unsigned, and only the operand of the chosen branch is read.
  step.jump(x < y ? step.operand(2) : x == y ? step.operand(3) : step.operand(4));
  return true;
}

bool RzUDVM::rzDecodeCallInstr(Step& step) {
  // The target is read before the push, which may write over this instruction's operands.
  step.jump(step.operand(0));
  return push(static_cast<uint16_t>(step.instruction().end));
}

bool RzUDVM::rzDecodeReturnInstr(Step& step) {
  uint16_t target = 0;
  if (!pop(target)) return false;
  // The popped word is used as an address as it stands, like the one that CALL pushes.
  step.goTo(target);
  return true;
}

bool RzUDVM::rzDecodeSwitchInstr(Step& step) {
  const unsigned count = step.operand(0);
  const unsigned chosen = step.operand(1);
  // The choices count from 0, so a count of 0 fails for any value. With 3 choices, a value of 1
  // takes operand 3.
  if (chosen >= count || !step.spend(count)) return false;
  step.jump(step.operand(2 + chosen));
  return true;
}

bool RzUDVM::rzDecodeCrcInstr(Step& step) {
  const uint16_t expected = step.operand(0);
  CopyCursor source(m_iUDVMMem, step.operand(1));
  const uint16_t length = step.operand(2);
  const uint16_t onMismatch = step.operand(3);

  uint16_t fcs = kInitialFcs;
  // The source may come in several runs, and the checksum carries over from one to the next.
  if (!step.spend(length) || !source.forEachRun(length, [&fcs](Bytes run) { fcs = rzComputeFcs16(fcs, run); }))
    return false;
  if (fcs != expected) step.jump(onMismatch);
  // This instruction writes no memory, so a jump back to itself would repeat the same check with
  // the same mismatch. It fails at once instead.
  return step.next() != step.instruction().address;
}

bool RzUDVM::rzDecodeInputBytesInstr(Step& step) {
  const uint16_t length = step.operand(0);
  CopyCursor destination(m_iUDVMMem, step.operand(1));
  const uint16_t onEnd = step.operand(2);
  if (!step.spend(length)) return false;

  // Too little input leads to the jump, but a destination that cannot be written is a failure.
  if (const auto bytes = m_owner.rzGetRemMsg(length)) return destination.write(*bytes);
  step.jump(onEnd);
  return true;
}

// The first bit read is the value's most significant one or, when `reversed`, its least.
bool RzUDVM::readBits(uint16_t& value, unsigned count, bool pBit, bool reversed) {
  uint16_t bits = 0;
  if (!m_owner.rzGetBits(bits, count, pBit)) return false;
  // The bits arrive at the top of the word, the first one highest. Reading 1, 1, 0 gives 0xC000,
  // and shifting by 13 leaves 6. A count of 0 shifts by 16, which is defined because the word is
  // promoted to int, and gives 0.
  value = reversed ? circularShift16(bits) : bits >> (kWordBits - count);
  return true;
}

bool RzUDVM::rzDecodeInputBitsInstr(Step& step) {
  const uint16_t count = step.operand(0);
  const uint16_t destination = step.operand(1);
  const uint16_t onEnd = step.operand(2);
  const unsigned order = lowByte(m_iUDVMMem.wordOrZero(kInputBitOrder));
  if (count > kWordBits || order >= kBitOrderLimit) return false;

  // At the end of the input the destination keeps its old value.
  if (uint16_t value = 0; readBits(value, count, order & kPBit, order & kFBit)) {
    m_iUDVMMem.setWord(destination, value);
  } else {
    step.jump(onEnd);
  }
  return true;
}

bool RzUDVM::rzDecodeInputHuffmanInstr(Step& step) {
  const uint16_t destination = step.operand(0);
  const uint16_t onEnd = step.operand(1);
  const unsigned sets = step.operand(2);
  const unsigned order = lowByte(m_iUDVMMem.wordOrZero(kInputBitOrder));
  if (order >= kBitOrderLimit || !step.spend(sets)) return false;

  // Each set is a number of bits, a lower and an upper bound, and the value of the lower bound.
  constexpr size_t kFirstSet = 3;
  constexpr size_t kSetSize = 4;
  const size_t end = kFirstSet + kSetSize * sets;
  unsigned totalBits = 0;
  for (size_t set = kFirstSet; set < end; set += kSetSize) totalBits += step.operand(set);
  // The sum is checked before any bit is read, so a bad instruction consumes no input, and the
  // shifts below stay within 16 bits.
  if (totalBits > kWordBits) return false;

  unsigned code = 0;
  for (size_t set = kFirstSet; set < end; set += kSetSize) {
    const unsigned count = step.operand(set);
    uint16_t bits = 0;
    if (!readBits(bits, count, order & kPBit, order & kHBit)) {
      step.jump(onEnd);
      return true;
    }
    // Each set lengthens the code by its own bits. Take 2 bits with bounds 0 to 1 and value 10,
    // then 1 bit with bounds 4 to 7 and value 20. The input 1, 0 gives 2, which is out of bounds;
    // another 1 makes it 5, and 5 - 4 + 20 stores 21.
    code = code << count | bits;
    if (const unsigned lower = step.operand(set + 1); code >= lower && code <= step.operand(set + 2)) {
      m_iUDVMMem.setWord(destination, code - lower + step.operand(set + 3));
      return true;
    }
  }
  // Bits that match no bounds are a failure and do not take the jump for the end of input.
  return false;
}

bool RzUDVM::rzDecodeOutputInstr(Step& step) {
  CopyCursor source(m_iUDVMMem, step.operand(0));
  const uint16_t length = step.operand(1);
  bool fits = true;
  // Once a run is refused, later ones are not offered, so the output never has a gap. Runs already
  // accepted are not taken back here.
  const auto output = [&](Bytes run) { fits = fits && m_owner.rzSetOutputMsg(run); };
  return step.spend(length) && source.forEachRun(length, output) && fits;
}
