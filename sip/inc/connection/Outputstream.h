#pragma once

#include <new>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/SharedText.h"
#include "base/Weak.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class SipConnection;

// Holds the body of an outgoing message. A stream that is bound to a connection belongs to it.
// Outcomes are reported through the last error.
class VESK_API Outputstream : public vesk::Watchable {
 public:
  VESK_TRACKED(kSip);

  static constexpr unsigned int kMaxLength = 65534;

  Outputstream() = default;
  explicit Outputstream(SipConnection* connection) : m_connection(connection) {}
  // The same in `room`, which the connection's own allocation holds for it: deleting such a stream only ends it.
  static Outputstream* makeInRoom(void* room, SipConnection* connection);
  static void operator delete(Outputstream* stream, std::destroying_delete_t);

  // Replaces the body; it never appends.
  void write(const char* data, unsigned int length);
  // The same with bytes that are held elsewhere too, without a copy.
  void share(vesk::SharedText body);
  // Does nothing: a body is written whole.
  void write(int /*byte*/) {}
  // Sends the connection. The stream keeps its body for later sends.
  void close();

  unsigned int rzSipGetOutputStreamLength() const { return static_cast<unsigned int>(m_body.size()); }
  // The body, followed by a NUL.
  std::string_view content() const { return m_body.view(); }
  const vesk::SharedText& body() const { return m_body; }

  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  bool mayTake(const char* data, std::size_t length);

  vesk::SharedText m_body;
  SipConnection* m_connection = nullptr;
  VESK_EXCEPTION_CODES m_lastError{};
  bool m_isInRoom = false;
};
