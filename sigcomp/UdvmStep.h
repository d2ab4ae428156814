#pragma once

#include <cstddef>
#include <cstdint>

#include "sigcomp/UdvmDecoder.h"
#include "sigcomp/UdvmMemory.h"

namespace vesk::sigcomp {

// Where a run of the machine stands: the instruction at hand, the address of the next one, and the cycles left.
class UdvmStep {
 public:
  UdvmStep(const UdvmMemory& memory, uint16_t start, int64_t cycles)
      : m_memory(&memory), m_next(start), m_cyclesLeft(cycles) {}

  // False when there is no cycle left for it.
  bool begin(const Instruction& instruction) {
    m_instruction = &instruction;
    m_operands = instruction.operands;
    m_next = instruction.end;
    return spend(1);
  }
  const Instruction& instruction() const { return *m_instruction; }

  // An operand that stands for a word reads the memory at this moment.
  uint16_t operand(size_t index) const {
    return m_operands[index].isWord ? m_memory->wordOrZero(m_operands[index].number) : m_operands[index].number;
  }
  // The address of a reference operand.
  uint16_t place(size_t index) const { return m_operands[index].number; }

  uint32_t next() const { return m_next; }
  void goTo(uint16_t address) { m_next = address; }
  // `distance` is the value of an address operand.
  void jump(uint16_t distance) { goTo(static_cast<uint16_t>(m_instruction->address + distance)); }

  // False when the message has not that many cycles left.
  bool spend(uint64_t cycles) { return (m_cyclesLeft -= static_cast<int64_t>(cycles)) >= 0; }

 private:
  const UdvmMemory* m_memory;
  const Instruction* m_instruction = nullptr;
  const Operand* m_operands = nullptr;
  uint32_t m_next;
  int64_t m_cyclesLeft;
};

}  // namespace vesk::sigcomp
