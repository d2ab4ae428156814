#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "sigcomp/RecordMarking.h"
#include "sip/inc/framing/MessageScanner.h"
#include "sip/inc/framing/StreamBuffer.h"

// Cuts the stream of one connection into SIP messages and record-marked SigComp messages, in any mix. A SigComp message
// comes out without its marking but still compressed; its first byte is 0xF8 or above. Keep-alives are skipped.
//
//   for (int whole = framer.processCompleteMessage(data, length); whole; whole = framer.processCompleteMessage({}, 0))
//   {
//     deliver(framer.getTcpMsgBuffer(), framer.getMessageLength());
//     framer.processExtraMessage();
//   }
class VESK_API ReAssembler {
 public:
  VESK_TRACKED(kSip);

  // The buffer starts at this size and grows.
  explicit ReAssembler(uint16_t maxBufSize);

  // Takes in a fragment (none when `length` is 0). 1 when a whole message is in getTcpMsgBuffer(), else 0.
  int processCompleteMessage(const char* data, uint16_t length);
  // Lets go of the complete message: the bytes behind it become the start of the next one.
  void processExtraMessage() { m_message.clear(); }
  // Takes in a fragment without framing: 1, or 0 for a null or empty one.
  int CopyIncomingBuffer(const char* data, uint16_t length);

  // The complete message, until then the bytes held, with a NUL behind. Valid until the next call that is not const.
  const char* getTcpMsgBuffer() const { return m_message.empty() ? m_stream.held().data() : m_message.c_str(); }
  size_t getMessageLength() const { return m_message.size(); }

  // Whether the last attempt to frame dropped all that was held: for a forbidden escape, an unreadable Content-Length
  // or a message of more than 65,534 bytes. The connection is then best closed.
  bool hasFailed() const { return m_failed; }

  // Forgets everything.
  void cleanup();

 private:
  vesk::Framing frameRecord();
  vesk::Framing frameText();
  void advance(size_t count);

  vesk::StreamBuffer m_stream;
  vesk::sigcomp::RecordDecoder m_record;
  vesk::MessageScanner m_text;
  std::string m_message;
  bool m_failed = false;
};
