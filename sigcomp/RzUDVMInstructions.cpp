// The run of the machine, and the instructions that compute, copy, jump, read and write (RFC 3320, 9).

#include <algorithm>
#include <array>
#include <bit>

#include "base/Log.h"
#include "sigcomp/BitOrder.h"
#include "sigcomp/RzUDVM.h"
#include "sigcomp/RzUDVMOperands.h"
#include "sigcomp/Sha1.h"
#include "sigcomp/SigCompDecompDisp.h"

using namespace vesk::sigcomp;

namespace {

constexpr unsigned kWordBits = 16;

// The input_bit_order register.
constexpr unsigned kPBit = 1;
constexpr unsigned kHBit = 2;
constexpr unsigned kFBit = 4;
constexpr unsigned kBitOrderLimit = 8;

constexpr uint16_t kInitialFcs = 0xFFFF;
constexpr std::array<uint16_t, 256> kFcsTable = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte) {
    unsigned value = byte;
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? value >> 1 ^ 0x8408 : value >> 1;
    table[byte] = static_cast<uint16_t>(value);
  }
  return table;
}();

struct sortelement {
  uint16_t key;
  uint16_t position;
};

void sortList(std::vector<sortelement>& elements, bool ascending) {
  std::stable_sort(elements.begin(), elements.end(),
                   [ascending](sortelement a, sortelement b) { return ascending ? a.key < b.key : a.key > b.key; });
}

uint16_t stackEntry(uint16_t location, unsigned index) { return static_cast<uint16_t>(location + 2 + 2 * index); }

}  // namespace

uint16_t rzComputeFcs16(uint16_t fcs, Bytes bytes) {
  for (const uint8_t byte : bytes) fcs = fcs >> 8 ^ kFcsTable[lowByte(fcs ^ byte)];
  return fcs;
}

[[gnu::flatten]] bool RzUDVM::run() {
  while (!m_ended) {
    m_instruction = m_programCounter++;
    const uint8_t* opcode = m_iUDVMMem.at(m_instruction, 1);
    if (!opcode || !spend(1) || !execute(static_cast<Opcode>(*opcode)) || m_badOperand) return false;
  }
  return true;
}

bool RzUDVM::execute(Opcode opcode) {
  // clang-format off
  switch (opcode) {
    case Opcode::kAnd: case Opcode::kOr: case Opcode::kNot: case Opcode::kLShift: case Opcode::kRShift:
    case Opcode::kAdd: case Opcode::kSubtract: case Opcode::kMultiply: case Opcode::kDivide:
    case Opcode::kRemainder:      return executeInstr(opcode);
    case Opcode::kSortAscending:  return sortUDVMList(true);
    case Opcode::kSortDescending: return sortUDVMList(false);
    case Opcode::kSha1:           return rzDecodeSha1Instr();
    case Opcode::kLoad:           return rzDecodeLoadInstr();
    case Opcode::kMultiLoad:      return rzDecodeMultiLoadInstr();
    case Opcode::kPush:           return rzDecodePushInstr();
    case Opcode::kPop:            return rzDecodePopInstr();
    case Opcode::kCopy:           return rzDecodeCopyInstr();
    case Opcode::kCopyLiteral:    return rzDecodeCopyLiteralInstr();
    case Opcode::kCopyOffset:     return rzDecodeCopyOffsetInstr();
    case Opcode::kMemset:         return rzDecodeMemsetInstr();
    case Opcode::kJump:           return rzDecodeJumpInstr();
    case Opcode::kCompare:        return rzDecodeCompareInstr();
    case Opcode::kCall:           return rzDecodeCallInstr();
    case Opcode::kReturn:         return rzDecodeReturnInstr();
    case Opcode::kSwitch:         return rzDecodeSwitchInstr();
    case Opcode::kCrc:            return rzDecodeCrcInstr();
    case Opcode::kInputBytes:     return rzDecodeInputBytesInstr();
    case Opcode::kInputBits:      return rzDecodeInputBitsInstr();
    case Opcode::kInputHuffman:   return rzDecodeInputHuffmanInstr();
    case Opcode::kStateAccess:    return rzDecodeStateAccessInstr();
    case Opcode::kStateCreate:    return rzDecodeStateCreateInstr();
    case Opcode::kStateFree:      return rzDecodeStateFreeInstr();
    case Opcode::kOutput:         return rzDecodeOutputInstr();
    case Opcode::kEndMessage:     return rzDecodeEndMessageInstr();
    default:                      return false;
  }
  // clang-format on
}

bool RzUDVM::executeInstr(Opcode opcode) {
  const Reference target = rzDecodeReferenceOperand();
  const uint32_t a = target.value;
  const uint32_t b = opcode == Opcode::kNot ? 0 : rzDecodeMultiTypeOperand();
  if (b == 0 && (opcode == Opcode::kDivide || opcode == Opcode::kRemainder)) {
    if (opcode == Opcode::kDivide) SIGCOMP_TRACE("Decompression error : Divide by zero\n");
    return false;
  }

  uint32_t result = 0;
  // clang-format off
  switch (opcode) {
    case Opcode::kAnd:      result = a & b; break;
    case Opcode::kOr:       result = a | b; break;
    case Opcode::kNot:      result = ~a; break;
    case Opcode::kLShift:   result = a << std::min(b, kWordBits); break;
    case Opcode::kRShift:   result = a >> std::min(b, kWordBits); break;
    case Opcode::kAdd:      result = a + b; break;
    case Opcode::kSubtract: result = a - b; break;
    case Opcode::kMultiply: result = a * b; break;
    case Opcode::kDivide:   result = a / b; break;
    default:                result = a % b; break;
  }
  // clang-format on
  m_iUDVMMem.setWord(target.address, result);
  return true;
}

bool RzUDVM::sortUDVMList(bool ascending) {
  const size_t start = rzDecodeMultiTypeOperand();
  const uint64_t lists = rzDecodeMultiTypeOperand();
  const uint64_t count = rzDecodeMultiTypeOperand();
  if (count == 0) return true;
  if (!spend(count * (std::bit_width(count - 1) + lists))) return false;
  if (lists == 0) return true;
  if (!m_iUDVMMem.at(start, 2 * count * lists)) return false;

  std::vector<sortelement> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = {m_iUDVMMem.wordOrZero(start + 2 * i), static_cast<uint16_t>(i)};
  sortList(order, ascending);

  std::vector<uint16_t> words(count);
  for (size_t list = start; list < start + 2 * count * lists; list += 2 * count) {
    for (size_t i = 0; i < count; ++i) words[i] = m_iUDVMMem.wordOrZero(list + 2 * i);
    for (size_t i = 0; i < count; ++i) m_iUDVMMem.setWord(list + 2 * i, words[order[i].position]);
  }
  return true;
}

bool RzUDVM::rzDecodeSha1Instr() {
  CopyCursor source(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t length = rzDecodeMultiTypeOperand();
  CopyCursor destination(m_iUDVMMem, rzDecodeMultiTypeOperand());

  SHA1Context context;
  SHA1Reset(&context);
  const auto hash = [&context](Bytes run) { SHA1Input(&context, run.data(), run.size()); };
  if (!spend(length) || !source.forEachRun(length, hash)) return false;
  Sha1Digest digest;
  SHA1Result(&context, digest.data());
  return destination.write(digest);
}

bool RzUDVM::rzDecodeLoadInstr() {
  const uint16_t address = rzDecodeMultiTypeOperand();
  m_iUDVMMem.setWord(address, rzDecodeMultiTypeOperand());
  return true;
}

bool RzUDVM::rzDecodeMultiLoadInstr() {
  const uint16_t address = rzDecodeMultiTypeOperand();
  const unsigned count = rzDecodeLiteralOperand();
  if (!spend(count)) return false;
  // Each value is read after the one before it was written (RFC 4896, 3.2).
  for (unsigned i = 0; i < count; ++i) {
    m_iUDVMMem.setWord(static_cast<uint16_t>(address + 2 * i), rzDecodeMultiTypeOperand());
  }

  const bool coversOpcode = static_cast<uint16_t>(m_instruction - address) < 2 * count;
  const bool startsInside = count > 0 && address >= m_instruction && address < m_programCounter;
  return !coversOpcode && !startsInside;
}

bool RzUDVM::push(uint16_t value) {
  const uint16_t location = m_iUDVMMem.wordOrZero(kStackLocation);
  const auto fill = m_iUDVMMem.word(location);
  return fill && m_iUDVMMem.setWord(stackEntry(location, *fill), value) && m_iUDVMMem.setWord(location, *fill + 1);
}

bool RzUDVM::pop(uint16_t& value) {
  const uint16_t location = m_iUDVMMem.wordOrZero(kStackLocation);
  const uint16_t fill = m_iUDVMMem.wordOrZero(location);
  if (fill == 0) return false;
  m_iUDVMMem.setWord(location, fill - 1);
  const auto entry = m_iUDVMMem.word(stackEntry(location, fill - 1));
  value = entry.value_or(0);
  return entry.has_value();
}

bool RzUDVM::rzDecodePushInstr() { return push(rzDecodeMultiTypeOperand()); }

bool RzUDVM::rzDecodePopInstr() {
  const uint16_t address = rzDecodeMultiTypeOperand();
  uint16_t value = 0;
  if (!pop(value)) return false;
  m_iUDVMMem.setWord(address, value);
  return true;
}

bool RzUDVM::copy(CopyCursor source, CopyCursor& destination, uint16_t length, const char* name) {
  if (!spend(length)) return false;
  if (destination.copyFrom(source, length)) return true;
  SIGCOMP_ERROR("RzUDVM::rzDecode%sInstr() | Error in writing m_iUDVMMem", name);
  return false;
}

bool RzUDVM::rzDecodeCopyInstr() {
  const CopyCursor source(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t length = rzDecodeMultiTypeOperand();
  CopyCursor destination(m_iUDVMMem, rzDecodeMultiTypeOperand());
  return copy(source, destination, length, "Copy");
}

bool RzUDVM::rzDecodeCopyLiteralInstr() {
  const CopyCursor source(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t length = rzDecodeMultiTypeOperand();
  const Reference pointer = rzDecodeReferenceOperand();
  CopyCursor destination(m_iUDVMMem, pointer.value);
  if (!copy(source, destination, length, "CopyLiteral")) return false;
  m_iUDVMMem.setWord(pointer.address, destination.position());
  return true;
}

bool RzUDVM::rzDecodeCopyOffsetInstr() {
  const uint16_t offset = rzDecodeMultiTypeOperand();
  const uint16_t length = rzDecodeMultiTypeOperand();
  const Reference pointer = rzDecodeReferenceOperand();
  CopyCursor destination(m_iUDVMMem, pointer.value);
  if (!copy(destination.back(offset), destination, length, "CopyOffset")) return false;
  m_iUDVMMem.setWord(pointer.address, destination.position());
  return true;
}

bool RzUDVM::rzDecodeMemsetInstr() {
  CopyCursor destination(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t length = rzDecodeMultiTypeOperand();
  unsigned value = rzDecodeMultiTypeOperand();
  const unsigned offset = rzDecodeMultiTypeOperand();
  return spend(length) && destination.forEachRun(length, [&](std::span<uint8_t> run) {
    for (uint8_t& byte : run) byte = lowByte(std::exchange(value, value + offset));
  });
}

bool RzUDVM::rzDecodeJumpInstr() {
  m_programCounter = rzDecodeAddressOperand();
  return true;
}

bool RzUDVM::rzDecodeCompareInstr() {
  const uint16_t x = rzDecodeMultiTypeOperand();
  const uint16_t y = rzDecodeMultiTypeOperand();
  const uint16_t less = rzDecodeAddressOperand();
  const uint16_t equal = rzDecodeAddressOperand();
  const uint16_t greater = rzDecodeAddressOperand();
  m_programCounter = x < y ? less : x == y ? equal : greater;
  return true;
}

bool RzUDVM::rzDecodeCallInstr() {
  const uint16_t target = rzDecodeAddressOperand();
  return push(static_cast<uint16_t>(std::exchange(m_programCounter, target)));
}

bool RzUDVM::rzDecodeReturnInstr() {
  uint16_t target = 0;
  if (!pop(target)) return false;
  m_programCounter = target;
  return true;
}

bool RzUDVM::rzDecodeSwitchInstr() {
  const unsigned count = rzDecodeLiteralOperand();
  const unsigned chosen = rzDecodeMultiTypeOperand();
  if (chosen >= count || !spend(count)) return false;

  uint16_t target = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint16_t address = rzDecodeAddressOperand();
    if (i == chosen) target = address;
  }
  m_programCounter = target;
  return true;
}

bool RzUDVM::rzDecodeCrcInstr() {
  const uint16_t expected = rzDecodeMultiTypeOperand();
  CopyCursor source(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t length = rzDecodeMultiTypeOperand();
  const uint16_t onMismatch = rzDecodeAddressOperand();

  uint16_t fcs = kInitialFcs;
  if (!spend(length) || !source.forEachRun(length, [&fcs](Bytes run) { fcs = rzComputeFcs16(fcs, run); })) return false;
  if (fcs != expected) m_programCounter = onMismatch;
  return m_programCounter != m_instruction;
}

bool RzUDVM::rzDecodeInputBytesInstr() {
  const uint16_t length = rzDecodeMultiTypeOperand();
  CopyCursor destination(m_iUDVMMem, rzDecodeMultiTypeOperand());
  const uint16_t onEnd = rzDecodeAddressOperand();
  if (!spend(length)) return false;

  if (const auto bytes = m_owner.rzGetRemMsg(length)) return destination.write(*bytes);
  m_programCounter = onEnd;
  return true;
}

// The first bit read is the value's most significant one or, when `reversed`, its least.
bool RzUDVM::readBits(uint16_t& value, unsigned count, bool pBit, bool reversed) {
  uint16_t bits = 0;
  if (!m_owner.rzGetBits(bits, count, pBit)) return false;
  value = reversed ? circularShift16(bits) : bits >> (kWordBits - count);
  return true;
}

bool RzUDVM::rzDecodeInputBitsInstr() {
  const uint16_t count = rzDecodeMultiTypeOperand();
  const uint16_t destination = rzDecodeMultiTypeOperand();
  const uint16_t onEnd = rzDecodeAddressOperand();
  const unsigned order = lowByte(m_iUDVMMem.wordOrZero(kInputBitOrder));
  if (count > kWordBits || order >= kBitOrderLimit) return false;

  if (uint16_t value = 0; readBits(value, count, order & kPBit, order & kFBit)) {
    m_iUDVMMem.setWord(destination, value);
  } else {
    m_programCounter = onEnd;
  }
  return true;
}

bool RzUDVM::rzDecodeInputHuffmanInstr() {
  const uint16_t destination = rzDecodeMultiTypeOperand();
  const uint16_t onEnd = rzDecodeAddressOperand();
  const unsigned sets = rzDecodeLiteralOperand();
  const unsigned order = lowByte(m_iUDVMMem.wordOrZero(kInputBitOrder));
  if (order >= kBitOrderLimit || !spend(sets)) return false;

  enum class Search { kOpen, kMatched, kOutOfInput } search = Search::kOpen;
  unsigned totalBits = 0;
  unsigned code = 0;
  for (unsigned i = 0; i < sets; ++i) {
    const unsigned count = rzDecodeMultiTypeOperand();
    const unsigned lower = rzDecodeMultiTypeOperand();
    const unsigned upper = rzDecodeMultiTypeOperand();
    const unsigned uncompressed = rzDecodeMultiTypeOperand();
    totalBits += count;
    if (totalBits > kWordBits) return false;
    if (search != Search::kOpen) continue;

    uint16_t bits = 0;
    if (!readBits(bits, count, order & kPBit, order & kHBit)) {
      search = Search::kOutOfInput;
    } else if (code = code << count | bits; code >= lower && code <= upper) {
      search = Search::kMatched;
      code = code - lower + uncompressed;
    }
  }
  if (search == Search::kMatched) m_iUDVMMem.setWord(destination, code);
  if (search == Search::kOutOfInput) m_programCounter = onEnd;
  return search != Search::kOpen;
}

bool RzUDVM::rzDecodeOutputInstr() {
  CopyCursor source(m_iUDVMMem, decodeNonZeroOperand());
  const uint16_t length = decodeNonZeroOperand();
  bool fits = true;
  const auto output = [&](Bytes run) { fits = fits && m_owner.rzSetOutputMsg(run); };
  return spend(length) && source.forEachRun(length, output) && fits;
}
