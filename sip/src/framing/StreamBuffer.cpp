/*
 * Holds stream bytes behind a moving start, and erases the skipped front on append once it is no
 * shorter than the rest.
 */
#include "sip/inc/framing/StreamBuffer.h"

#include <algorithm>

namespace vesk {

void StreamBuffer::append(std::string_view bytes) {
  if (m_start >= held().size()) {
    m_bytes.erase(0, m_start);
    m_start = 0;
  }
  m_bytes.append(bytes);
}

void StreamBuffer::dropFiller() {
  constexpr std::string_view kFiller("\r\n\0", 3);
  m_start = std::min(m_bytes.find_first_not_of(kFiller, m_start), m_bytes.size());
}

}  // namespace vesk
