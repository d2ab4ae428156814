#include "sip/inc/connection/Inputstream.h"

#include "base/Log.h"

Inputstream::Inputstream(const char* body, unsigned int length) {
  if (body) {
    m_body.assign(body, length);
  } else {
    SIP_TRACE("Inputstream::Inputstream | NULL parameter passed");
  }
}

int Inputstream::read() { return m_position < m_body.size() ? static_cast<unsigned char>(m_body[m_position++]) : -1; }

int Inputstream::read(char* destination) {
  if (!destination || m_body.empty()) {
    m_lastError = kErrGeneral;
    return -1;
  }
  m_lastError = kErrNone;
  return static_cast<int>(m_body.copy(destination, m_body.size()));
}

VESK_EXCEPTION_CODES Inputstream::GetLastErrorCode() const {
  return m_lastError == kErrNoMemory ? kErrGeneral : m_lastError;
}
