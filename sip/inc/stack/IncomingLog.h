#pragma once

#include <cstdint>
#include <string_view>

#include "sip/inc/connection/MessageLog.h"
#include "sip/inc/connection/SipConnection.h"

namespace vesk {

// The packet-log record of one received message. It goes to the platform at flush(), or else at the end of its scope.
class IncomingLog {
 public:
  IncomingLog(SipConnection& message, std::string_view text)
      : m_direction(message.isIncoming() ? kLogIncomingRequest : kLogIncomingResponse) {
    message.setReceivedText(text);
    m_isOpen = message.fillIncomingLog(message.isIncoming(), m_record.get(), m_record.isClean()) == 1;
    message.setReceivedText({});
  }
  ~IncomingLog() { flush(); }
  IncomingLog(const IncomingLog&) = delete;
  IncomingLog& operator=(const IncomingLog&) = delete;

  // False from the start when the Call-ID is too long for a record.
  bool isOpen() const { return m_isOpen; }

  // Fills in what only the connection that the message belongs to knows.
  void relateTo(SipConnection& matching) {
    if (!m_isOpen) return;
    if (m_direction == kLogIncomingResponse) matching.UpdateMethodIdLogMsg(&m_record.get());
    matching.UpdateCallIdLogMsg(&m_record.get());
  }

  void flush() {
    if (m_isOpen) LogMsgToKel(m_direction, &m_record.get());
    m_isOpen = false;
  }

 private:
  IncomingRecord m_record;
  std::uint8_t m_direction;
  bool m_isOpen;
};

}  // namespace vesk
