#pragma once

#include <cstdint>

#include "base/Export.h"
#include "base/Memory.h"

// One scratch buffer, for a message text that does not fit the stack's shared container.
class VESK_API MirelSip {
 public:
  // Replaces the buffer by a new one of `size` bytes. Null for size 0 or without memory.
  char* GetStringBuf(std::uint16_t size);
  void ResetStringBuf() { m_buffer.reset(); }

 private:
  vesk::Text m_buffer;
};
