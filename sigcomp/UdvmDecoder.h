#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sigcomp/SigCompTypes.h"
#include "sigcomp/UdvmMemory.h"

namespace vesk::sigcomp {

struct Operand {
  uint16_t number = 0;
  bool isWord = false;  // It stands for the word at address `number`.
};

struct Instruction {
  const Operand* operands = nullptr;
  uint32_t address = 0;
  uint32_t end = 0;
  Opcode opcode = Opcode::kDecompressionFailure;
  uint32_t generation = 0;           // Of the code, when this was decoded.
  Instruction* successor = nullptr;  // A guess at the next one: what followed last time.
};

// Decodes instructions (RFC 3320, 8.5). Bytecode spends its time in short loops, so they are remembered until the
// program writes over any of them.
class UdvmDecoder {
 public:
  explicit UdvmDecoder(UdvmMemory& memory);

  // Null for a bad opcode or operand. Valid, like its operands, until the next call. `previous` ran last, or is null.
  Instruction* fetch(uint32_t address, Instruction* previous) {
    if (previous && holds(previous->successor, address)) [[likely]]
      return previous->successor;
    Instruction* slot = &m_slots[address % m_slots.size()];
    if (previous) previous->successor = slot;
    return holds(slot, address) || decode(address, *slot) ? slot : nullptr;
  }

 private:
  bool holds(const Instruction* slot, uint32_t address) const {
    return slot->address == address && slot->generation == m_memory.codeGeneration();
  }
  bool decode(uint32_t address, Instruction& slot);
  bool decodeOperands(std::string_view kinds);
  const uint8_t* operandBytes(const char* kindName);

  // Each decodes the operand at m_position and moves past it.
  Operand rzDecodeLiteralOperand();
  Operand rzDecodeReferenceOperand();
  std::optional<Operand> rzDecodeMultiTypeOperand();
  // A distance, to which the jump adds the address of its instruction.
  std::optional<Operand> rzDecodeAddressOperand() { return rzDecodeMultiTypeOperand(); }
  uint16_t takePlainNumber(const uint8_t* bytes);

  UdvmMemory& m_memory;
  std::array<Instruction, 128> m_slots{};
  std::vector<Operand> m_operands;
  uint32_t m_position = 0;
  uint16_t m_lastLiteral = 0;
  bool m_reportedOutOfBounds = false;
};

}  // namespace vesk::sigcomp
