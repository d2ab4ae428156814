#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/framing/MessageScanner.h"
#include "sip/inc/framing/StreamBuffer.h"

// Cuts a stream of SIP messages, or one of HTTP responses, into whole messages. It owns every text that it returns;
// each has a NUL behind it and stays valid until the next call that takes in bytes, frames or cleans up.
//
// A message with an unreadable length, or of more than 65,534 bytes, leaves no way to find the next one: all that is
// held is dropped, and the connection is best closed.
class VESK_API TcpHelper {
 public:
  VESK_TRACKED(kSip);

  // The size that the buffers start with. A chunked HTTP body must fit it; any other message makes them grow.
  explicit TcpHelper(uint16_t maxBufSize);

  // SIP. Takes in a fragment (none when `data` is null) and gives 1 when a whole message is in getTcpMsgBuffer(), else
  // 0. After a 1, call processExtraMessage() and then this again without data, until it gives 0.
  int processCompleteMessage(const char* data, uint16_t length);
  // Lets go of the complete message: the bytes behind it become the start of the next one.
  void processExtraMessage();
  // Takes in a fragment without framing: 1, or 0 for null.
  int CopyIncomingBuffer(const char* data, uint16_t length);

  // HTTP. Takes in a fragment and gives 1 when a whole response is held, else 0. `*status` is set to -1 when the stream
  // was dropped, and is left alone otherwise. After a 1, processHttpExtraMessage() frames the next response held.
  int processHttpMessage(const char* data, uint16_t length, short* status);
  int processHttpExtraMessage(short* status);
  // The connection has closed: 1 when that ended the response held, whose body had no other end; else 0.
  int processHttpClose();
  // The responses to HEAD end with their headers, whatever length these give.
  void expectHeadersOnly(bool headersOnly) { m_headersOnly = headersOnly; }
  // The body of the response, decoded when it is chunked. Null when it is not chunked and empty.
  const char* getContent(uint16_t* length);
  // The body read as chunks; null, with length 0, when it is none.
  const char* TransferDecodedBuffer(uint16_t* length);
  // The hexadecimal number that a chunk's size line starts with: 0 without one, UINT32_MAX when it is larger.
  static uint32_t GetChunkValue(const char* line);

  // The complete SIP message or the header block of the complete response; until then the bytes held; null for none.
  const char* getTcpMsgBuffer() const;
  size_t getMessageLength() const { return m_message.size(); }

  // The bytes behind the complete message, or null.
  const char* getExtraMessage() const { return getExtraLength() ? m_stream.held().data() : nullptr; }
  size_t getExtraLength() const { return m_message.empty() ? 0 : m_stream.held().size(); }

  // Whether the last attempt to frame dropped the stream.
  bool hasFailed() const { return m_failed; }

  // Forgets everything, the bytes behind the message included.
  void cleanup();

 private:
  vesk::Framing scan(vesk::MessageScanner::Protocol protocol);
  int frameHttp(short& status);
  bool makeRoomForBody(vesk::Framing framing);
  int finish(vesk::Framing framing);

  vesk::StreamBuffer m_stream;
  vesk::MessageScanner m_scanner;
  std::string m_message;
  std::string m_body;
  std::string m_decodedBody;
  size_t m_bodyBufferSize;
  bool m_chunked = false;
  bool m_headersOnly = false;
  bool m_failed = false;
};
