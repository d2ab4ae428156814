#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "sigcomp/RecordMarking.h"

// Recovers one SigComp message from a record-marked stream; it does not decompress it. Give it the stream from the
// first byte of the message, read the results, and call cleanup() before the next message. It owns what it returns.
class VESK_API CompressedMsgHelper {
 public:
  VESK_TRACKED(kSip);

  // The buffer starts at this size and grows.
  explicit CompressedMsgHelper(uint16_t maxBufSize);

  // 1 when a whole message was decoded. 0 when more bytes are needed or, with hasFailed(), the stream is broken.
  int processCompleteMessage(const char* stream, uint16_t length);

  // The two halves of the above, each giving 1 or 0. `stream` holds all bytes that were copied since cleanup().
  int CopyIncomingBuffer(const char* bytes, uint16_t length);
  int decodeUsingRecordMarking(const char* stream);

  const char* getComprMsgBuffer() const { return m_decoder.message().c_str(); }
  size_t getDecodedLength() const { return isComplete() ? m_decoder.message().size() : 0; }

  // The bytes behind the message, or null.
  const char* getExtraMessage() const { return getExtraLength() ? m_stream.data() + m_decoder.length() : nullptr; }
  size_t getExtraLength() const { return isComplete() ? m_stream.size() - m_decoder.length() : 0; }

  // The stream holds a forbidden escape, or a message of more than 65,534 bytes.
  bool hasFailed() const { return m_framing == vesk::Framing::kBroken; }

  void cleanup();

 private:
  bool isComplete() const { return m_framing == vesk::Framing::kComplete; }

  std::string m_stream;
  vesk::sigcomp::RecordDecoder m_decoder;
  vesk::Framing m_framing = vesk::Framing::kIncomplete;
};
