/*
 * Writes UDVM instructions as bytecode at the end of m_message. An instruction is its opcode
 * followed by its operands, each passed to the encoder for its kind, so the order of calls is the
 * order of the bytes. The encoders mirror the decoders in RzUDVMOperands.h. Bytes beyond the size
 * limit are dropped by put() without a sign to the caller.
 */
#include <algorithm>
#include <bit>

#include "sigcomp/InflateBytecode.h"
#include "sigcomp/SigCompartment.h"

using namespace vesk::sigcomp;

namespace {

constexpr uint16_t kWorkingAddress = 134;
constexpr uint16_t kStackAddress = kStackLocation + 2;

}  // namespace

void SigCompartment::compMultiTypeOperand(uint16_t value, bool isMemoryReference) {
  const unsigned high = highByte(value);
  const unsigned low = lowByte(value);
  if (isMemoryReference) {
    // This form holds a word index in six bits: address 70 becomes 0x63.
    if (value <= 126 && value % 2 == 0) return put({0x40 | low / 2});
    // Thirteen bits hold addresses below 8192, so 134 becomes 0xC0 0x86.
    return value < 8192 ? put({0xC0 | high, low}) : put({0x81, high, low});
  }
  if (value < 64) return put({low});
  // Smaller values have returned already, so the exponent is at least 6 and the byte lies between
  // 0x86 and 0x8F, clear of 0x80 and 0x81, which announce a full word.
  if (std::has_single_bit(value)) return put({0x80U | std::countr_zero(value)});
  // Must come before the next test, which these values pass as well.
  if (value >= 65504) return put({0xE0 | (low & 0x1F)});
  if (value >= 61440) return put({0x90 | (high & 0x0F), low});
  return value < 8192 ? put({0xA0 | high, low}) : put({0x80, high, low});
}

void SigCompartment::compLiteralOperand(uint16_t value) {
  if (value < 128) return put({value});
  // Below 16384 the high byte leaves the two tag bits free: 300 becomes 0x81 0x2C.
  return value < 16384 ? put({0x80U | highByte(value), lowByte(value)}) : put({0xC0, highByte(value), lowByte(value)});
}

void SigCompartment::compReferenceOperand(uint16_t address) {
  // The short forms count in words, and reach 16,383 of them.
  if (address % 2 == 0 && address < 32768) return compLiteralOperand(address / 2);
  // Odd or high addresses need the long form, which is not doubled on decoding: 71 becomes 0xC0
  // 0x00 0x47.
  put({0xC0, highByte(address), lowByte(address)});
}

void SigCompartment::compAddressOperand(uint16_t target) {
  // With only the opcode written, the base is 320: target 330 gives 10, and target 310 wraps to
  // 65526, which the decoder's 16-bit sum turns back into 310.
  compMultiTypeOperand(static_cast<uint16_t>(target - (kBytecodeAddress + m_message.size() - 1)));
}

void SigCompartment::putInstruction(Opcode opcode, std::initializer_list<uint16_t> multitypeOperands) {
  put({static_cast<unsigned>(opcode)});
  for (const uint16_t operand : multitypeOperands) compMultiTypeOperand(operand);
}

void SigCompartment::compStateAccessInst(uint16_t idStart, uint16_t idLength, uint16_t begin, uint16_t length,
                                         uint16_t address, uint16_t instruction) {
  putInstruction(Opcode::kStateAccess, {idStart, idLength, begin, length, address, instruction});
}

void SigCompartment::compStateCreateInst(uint16_t length, const StateAttributes& attributes, uint16_t priority) {
  // The attributes stand in the order in which rzDecodeStateCreateInstr reads them.
  putInstruction(Opcode::kStateCreate,
                 {length, attributes.address, attributes.instruction, attributes.minimumAccessLength, priority});
}

void SigCompartment::compCopyInst(uint16_t position, uint16_t length) {
  putInstruction(Opcode::kCopy, {position, length, kWorkingAddress});
}

void SigCompartment::compLoadInst(uint16_t value) {
  // The opcode goes out alone because putInstruction would write the working address as a value;
  // here it must be a memory reference, so that the machine takes the word stored there.
  putInstruction(Opcode::kLoad, {});
  compMultiTypeOperand(kWorkingAddress, true);
  compMultiTypeOperand(value);
}

void SigCompartment::compMultiLoadInst(uint16_t value, uint16_t count) {
  putInstruction(Opcode::kMultiLoad, {});
  compMultiTypeOperand(kWorkingAddress, true);
  compLiteralOperand(count);
  compMultiTypeOperand(value);
}

void SigCompartment::compMultiLoadInst(uint16_t address, std::span<const uint16_t> values) {
  putInstruction(Opcode::kMultiLoad, {address});
  // The count stands in front of the values, as a literal and not a multitype operand.
  compLiteralOperand(static_cast<uint16_t>(values.size()));
  for (const uint16_t value : values) compMultiTypeOperand(value);
}

void SigCompartment::compOutputInst(uint16_t start, uint16_t length) {
  putInstruction(Opcode::kOutput, {start, length});
}

void SigCompartment::compEndMessageInst(uint16_t feedbackLocation, uint16_t parametersLocation, uint16_t length,
                                        const StateAttributes& attributes, uint16_t priority) {
  putInstruction(Opcode::kEndMessage, {feedbackLocation, parametersLocation, length, attributes.address,
                                       attributes.instruction, attributes.minimumAccessLength, priority});
  // Location 0 means no feedback, as it does in rzDecodeEndMessageInstr.
  if (feedbackLocation == 0) return;

  constexpr size_t kRoomForRequest = 6;
  const size_t lastIndex = feedbackLocation + m_feedbackLength + 2;
  // Pads with zeros or shortens, so that what follows starts at a fixed index: location 400 with
  // one byte of feedback gives 404 bytes. The cap matters to appndRemMsg, whose size subtraction
  // relies on m_message staying within the limit.
  m_message.resize(std::min(lastIndex + 1, kMaxMessageLength));
  if (m_message.size() + kRoomForRequest <= kMaxMessageLength) compLiteralOperand(17);
  compLiteralOperand(1);
  compLiteralOperand(4);
}

void SigCompartment::compInputBytesInst(uint16_t length, uint16_t destination, uint16_t address) {
  // `address` is written unchanged, without compAddressOperand. The machine counts this operand
  // from the instruction, so pass an offset and not a target.
  putInstruction(Opcode::kInputBytes, {length, destination, address});
}

void SigCompartment::compJumpInst(uint16_t target) {
  // The opcode has to be in the message before compAddressOperand takes its base from the size.
  putInstruction(Opcode::kJump, {});
  compAddressOperand(target);
}

void SigCompartment::initStackReg() { putInstruction(Opcode::kLoad, {kStackLocation, kStackAddress}); }

// Two bytes, since the stack begins with the word that holds its fill.
void SigCompartment::initStackFillVal() { compInputBytesInst(2, kStackAddress, 0); }
