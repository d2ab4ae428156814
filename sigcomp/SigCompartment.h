#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "base/Memory.h"
#include "sigcomp/RzSigStateHandler.h"
#include "sigcomp/SigCompTypes.h"

// Builds SigComp messages: a header, the bytecode that inflates, and the deflated text. The bytecode goes inline until
// the peer has acknowledged its state, and by its partial identifier from then on.
class SigCompartment {
 public:
  VESK_TRACKED(kSip);

  SigCompartment();

  // See SigComprDispatcher::compressSipMessage.
  const uint8_t* compressMessage(const char* text, uint32_t* length, uint32_t compartmentId);
  void SetStateMemorySize(uint16_t size) { m_stateMemorySize = size; }

  vesk::sigcomp::Bytes message() const { return m_message; }

  // An assembler for other bytecode. Each operation appends to message(), as far as 3,072 bytes allow, in the shortest
  // encoding (RFC 3320, 8.5). The message counts as loaded at address 320.

  void compMultiTypeOperand(uint16_t value, bool isMemoryReference = false);
  void compLiteralOperand(uint16_t value);
  void compReferenceOperand(uint16_t address);
  // Relative to the last byte written, which is the opcode when this is the first operand.
  void compAddressOperand(uint16_t target);

  void compStateAccessInst(uint16_t idStart, uint16_t idLength, uint16_t begin, uint16_t length, uint16_t address,
                           uint16_t instruction);
  void compStateCreateInst(uint16_t length, const vesk::sigcomp::StateAttributes& attributes, uint16_t priority);
  // Copies to the working address, 134.
  void compCopyInst(uint16_t position, uint16_t length);
  // These two load at the address that the working address holds.
  void compLoadInst(uint16_t value);
  void compMultiLoadInst(uint16_t value, uint16_t count);
  void compMultiLoadInst(uint16_t address, std::span<const uint16_t> values);
  void compOutputInst(uint16_t start, uint16_t length);
  // With a feedback location, also writes a feedback request behind that place.
  void compEndMessageInst(uint16_t feedbackLocation, uint16_t parametersLocation, uint16_t length,
                          const vesk::sigcomp::StateAttributes& attributes, uint16_t priority);
  void compInputBytesInst(uint16_t length, uint16_t destination, uint16_t address);
  void compJumpInst(uint16_t target);
  // Puts the stack right behind the registers, and reads its fill from the input.
  void initStackReg();
  void initStackFillVal();
  // These two write nothing.
  void compCopyOffsetInst() {}
  void initSigCompMsg() {}

 private:
  bool buildSigCompMsg(std::string_view text, uint32_t compartmentId);
  void fillSigCompHeaders(vesk::sigcomp::Bytes feedback, const rzSigStateItemData* acknowledged);
  bool appndRemMsg(vesk::sigcomp::Bytes bytes);
  void put(std::initializer_list<unsigned> bytes);
  void putInstruction(vesk::sigcomp::Opcode opcode, std::initializer_list<uint16_t> multitypeOperands);

  const std::vector<uint8_t> m_bytecode;
  const vesk::sigcomp::StateId m_bytecodeId;
  std::vector<uint8_t> m_message;
  size_t m_feedbackLength = 0;
  uint16_t m_stateMemorySize = 0;
};
