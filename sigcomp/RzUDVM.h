#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/Memory.h"
#include "sigcomp/RzSigStateHandler.h"
#include "sigcomp/SigCompTypes.h"
#include "sigcomp/UdvmMemory.h"

class SigCompDecompDisp;

// The FCS-16 of RFC 1662, continued over `bytes`.
uint16_t rzComputeFcs16(uint16_t fcs, vesk::sigcomp::Bytes bytes);

// The universal decompressor virtual machine (RFC 3320, 7 to 9). It runs one message, whose input and output its owner
// serves, and changes the state table only when the message ends well.
class RzUDVM {
 public:
  VESK_TRACKED(kSip);

  RzUDVM(SigCompDecompDisp& owner, RzSigStateHandler& states);

  // True when END-MESSAGE was reached within the message's cycles.
  bool decompressMessage();

 private:
  using Bytes = vesk::sigcomp::Bytes;
  using Opcode = vesk::sigcomp::Opcode;

  struct Reference {
    uint16_t address = 0;
    uint16_t value = 0;
  };

  // A STATE-CREATE or STATE-FREE, held back until the message ends. The bytes are the value or the partial identifier.
  struct StateRequest {
    enum class Kind { kCreate, kFree };

    Kind kind;
    uint16_t length;
    vesk::sigcomp::StateAttributes attributes;
    std::vector<uint8_t> bytes;
  };

  bool rzDecodeSigCompHeader();
  bool loadStoredBytecode(Bytes& rest, size_t idLength);
  bool loadInlineBytecode(Bytes& rest);
  bool load(Bytes code, uint16_t address, uint16_t start);
  void writeUsefulValues(size_t idLength, size_t stateLength);
  bool run();
  bool execute(Opcode opcode);

  // Each decodes the operand at the program counter and moves past it. A bad one ends the run after this instruction.
  inline uint16_t rzDecodeLiteralOperand();
  inline Reference rzDecodeReferenceOperand();
  inline uint16_t rzDecodeMultiTypeOperand();
  inline uint16_t rzDecodeAddressOperand();
  inline uint16_t decodeNonZeroOperand();
  inline uint16_t operandWord(uint16_t address);
  [[gnu::cold]] uint16_t skipOutOfBounds(const char* operandKind);

  // False when the message has no cycles left for this.
  inline bool spend(uint64_t cycles);
  bool push(uint16_t value);
  bool pop(uint16_t& value);
  bool readBits(uint16_t& value, unsigned count, bool pBit, bool reversed);
  bool copy(vesk::sigcomp::CopyCursor source, vesk::sigcomp::CopyCursor& destination, uint16_t length,
            const char* name);

  // The instructions. Each is false for a decompression failure.
  bool executeInstr(Opcode opcode);
  bool sortUDVMList(bool ascending);
  bool rzDecodeSha1Instr();
  bool rzDecodeLoadInstr();
  bool rzDecodeMultiLoadInstr();
  bool rzDecodePushInstr();
  bool rzDecodePopInstr();
  bool rzDecodeCopyInstr();
  bool rzDecodeCopyLiteralInstr();
  bool rzDecodeCopyOffsetInstr();
  bool rzDecodeMemsetInstr();
  bool rzDecodeJumpInstr();
  bool rzDecodeCompareInstr();
  bool rzDecodeCallInstr();
  bool rzDecodeReturnInstr();
  bool rzDecodeSwitchInstr();
  bool rzDecodeCrcInstr();
  bool rzDecodeInputBytesInstr();
  bool rzDecodeInputBitsInstr();
  bool rzDecodeInputHuffmanInstr();
  bool rzDecodeOutputInstr();

  // Those that use the state table.
  bool rzDecodeStateAccessInstr();
  bool rzDecodeStateCreateInstr();
  bool rzDecodeStateFreeInstr();
  bool rzDecodeEndMessageInstr();
  bool hasRoomFor(StateRequest::Kind kind) const;
  std::optional<Bytes> readRequestedFeedback(size_t location);
  std::optional<Bytes> readLastReturnedId(size_t location);
  bool rzSigProcessRzSgStateData(uint32_t compartmentId);

  SigCompDecompDisp& m_owner;
  RzSigStateHandler& m_states;
  uint32_t m_instruction = 0;  // The address of the instruction that runs.
  uint32_t m_programCounter = 0;
  uint64_t m_cyclesLeft = 0;
  bool m_badOperand = false;
  bool m_ended = false;
  Bytes m_returnedFeedback;
  std::vector<StateRequest> m_stateRequests;
  vesk::sigcomp::UdvmMemory m_iUDVMMem;
};
