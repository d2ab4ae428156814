#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/Memory.h"
#include "sigcomp/RzSigStateHandler.h"
#include "sigcomp/SigCompTypes.h"
#include "sigcomp/UdvmDecoder.h"
#include "sigcomp/UdvmMemory.h"
#include "sigcomp/UdvmStep.h"

class SigCompDecompDisp;

// The FCS-16 of RFC 1662, continued over `bytes`.
uint16_t rzComputeFcs16(uint16_t fcs, vesk::sigcomp::Bytes bytes);

// The universal decompressor virtual machine (RFC 3320, 7 to 9). It runs one message, whose input and output its owner
// serves, and changes the state table only when the message ends well.
class RzUDVM {
 public:
  VESK_TRACKED(kSip);

  RzUDVM(SigCompDecompDisp& owner, RzSigStateHandler& states);

  // Has nothing to do: a new machine is ready to run.
  void initializeUDVM() {}

  // True when END-MESSAGE was reached within the message's cycles.
  bool decompressMessage();

 private:
  using Bytes = vesk::sigcomp::Bytes;
  using Opcode = vesk::sigcomp::Opcode;
  using Step = vesk::sigcomp::UdvmStep;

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
  bool run(Step step);
  bool executeCommon(Step& step);
  bool executeRare(Step& step);

  bool push(uint16_t value);
  bool pop(uint16_t& value);
  bool readBits(uint16_t& value, unsigned count, bool pBit, bool reversed);
  bool copy(Step& step, vesk::sigcomp::CopyCursor source, vesk::sigcomp::CopyCursor& destination, const char* name);
  bool executeInstr(Step& step, Opcode opcode);
  bool sortUDVMList(Step& step, bool ascending);

  // The instructions. Each is false for a decompression failure.
  static bool rzDecodeDecompFailureInstr() { return false; }
  bool rzDecodeAndInstr(Step& step) { return executeInstr(step, Opcode::kAnd); }
  bool rzDecodeOrInstr(Step& step) { return executeInstr(step, Opcode::kOr); }
  bool rzDecodeNotInstr(Step& step) { return executeInstr(step, Opcode::kNot); }
  bool rzDecodeLShiftInstr(Step& step) { return executeInstr(step, Opcode::kLShift); }
  bool rzDecodeRShiftInstr(Step& step) { return executeInstr(step, Opcode::kRShift); }
  bool rzDecodeAddInstr(Step& step) { return executeInstr(step, Opcode::kAdd); }
  bool rzDecodeSubtractInstr(Step& step) { return executeInstr(step, Opcode::kSubtract); }
  bool rzDecodeMultiplyInstr(Step& step) { return executeInstr(step, Opcode::kMultiply); }
  bool rzDecodeDevideInstr(Step& step) { return executeInstr(step, Opcode::kDivide); }
  bool rzDecodeRemainderInstr(Step& step) { return executeInstr(step, Opcode::kRemainder); }
  bool rzDecodeSortAscInstr(Step& step) { return sortUDVMList(step, true); }
  bool rzDecodeSortDescInstr(Step& step) { return sortUDVMList(step, false); }
  bool rzDecodeSha1Instr(Step& step);
  bool rzDecodeLoadInstr(Step& step);
  bool rzDecodeMultiLoadInstr(Step& step);
  bool rzDecodePushInstr(Step& step);
  bool rzDecodePopInstr(Step& step);
  bool rzDecodeCopyInstr(Step& step);
  bool rzDecodeCopyLiteralInstr(Step& step);
  bool rzDecodeCopyOffsetInstr(Step& step);
  bool rzDecodeMemsetInstr(Step& step);
  bool rzDecodeJumpInstr(Step& step);
  bool rzDecodeCompareInstr(Step& step);
  bool rzDecodeCallInstr(Step& step);
  bool rzDecodeReturnInstr(Step& step);
  bool rzDecodeSwitchInstr(Step& step);
  bool rzDecodeCrcInstr(Step& step);
  bool rzDecodeInputBytesInstr(Step& step);
  bool rzDecodeInputBitsInstr(Step& step);
  bool rzDecodeInputHuffmanInstr(Step& step);
  bool rzDecodeOutputInstr(Step& step);

  // Those that use the state table.
  bool rzDecodeStateAccessInstr(Step& step);
  bool rzDecodeStateCreateInstr(Step& step);
  bool rzDecodeStateFreeInstr(Step& step);
  bool rzDecodeEndMessageInstr(Step& step);
  bool hasRoomFor(StateRequest::Kind kind) const;
  std::optional<Bytes> readRequestedFeedback(size_t location);
  std::optional<Bytes> readLastReturnedId(size_t location);
  bool rzSigProcessRzSgStateData(uint32_t compartmentId);

  SigCompDecompDisp& m_owner;
  RzSigStateHandler& m_states;
  uint16_t m_start = 0;
  Bytes m_pRetFeedback;
  std::vector<StateRequest> m_stateRequests;
  vesk::sigcomp::UdvmMemory m_iUDVMMem;
  vesk::sigcomp::UdvmDecoder m_decoder{m_iUDVMMem};
};
