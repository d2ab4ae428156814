#include "sip/inc/connection/MirelSip.h"

char* MirelSip::GetStringBuf(std::uint16_t size) {
  m_buffer.reset();
  if (size != 0) m_buffer = vesk::makeBlock<char>(vesk::MemoryCategory::kSip, size);
  return m_buffer.get();
}
