#pragma once

#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

// Reads the body of a received message, of which it keeps its own copy.
class VESK_API Inputstream {
 public:
  VESK_TRACKED(kSip);

  Inputstream() = default;
  Inputstream(const char* body, unsigned int length);

  // The next byte, or -1 at the end.
  int read();
  // Copies the whole body, without a NUL, wherever read() has got to. Returns its length, or -1 when
  // there is nothing to copy. `destination` must hold rzSipGetInputStreamLength() bytes.
  int read(char* destination);
  // Does nothing: the stream stays readable until its owner deletes it.
  void close() {}

  unsigned int rzSipGetInputStreamLength() const { return static_cast<unsigned int>(m_body.size()); }
  // The body, followed by a NUL.
  std::string_view content() const { return m_body; }

  // The application's view: out of memory (14) reads as a general failure (1).
  VESK_EXCEPTION_CODES GetLastErrorCode() const;
  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  std::string m_body;
  std::size_t m_position = 0;
  VESK_EXCEPTION_CODES m_lastError{};
};
