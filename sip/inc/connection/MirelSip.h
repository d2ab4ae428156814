#pragma once

#include <cstdint>
#include <memory>

#include "base/Export.h"

// One scratch buffer, for a message text that does not fit the stack's shared container.
class VESK_API MirelSip {
 public:
  // Replaces the buffer by `size` uninitialised bytes. Null for size 0 or without memory.
  char* GetStringBuf(std::uint16_t size);
  void ResetStringBuf() { m_buffer.reset(); }

 private:
  std::unique_ptr<char[]> m_buffer;
};
