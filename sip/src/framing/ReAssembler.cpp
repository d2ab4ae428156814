/*
 * Takes single messages out of a stream that may mix SigComp records and plain SIP text. Each call
 * of processCompleteMessage adds the new bytes, judges by the first byte held which scanner
 * applies, and yields at most one message. What is left stays in the stream, so a call with length
 * 0 looks for the next message.
 */
#include "sip/inc/framing/ReAssembler.h"

#include "base/Log.h"

using vesk::Framing;
using vesk::sigcomp::kEndOfRecord;

namespace {

// On a stream 0xFF opens an escape, so it does not count as the first byte of a SigComp header.
bool startsRecord(std::string_view stream) {
  if (stream.empty()) return false;
  const auto first = static_cast<uint8_t>(stream.front());
  return first >= vesk::sigcomp::kHeaderPrefix && first != 0xFF;
}

}  // namespace

ReAssembler::ReAssembler(uint16_t maxBufSize) : m_stream(maxBufSize) {
  if (maxBufSize == 0) SIP_ERROR("ReAssembler::ReAssembler | n_iMaxBufSize is <= 0 ");
}

int ReAssembler::CopyIncomingBuffer(const char* data, uint16_t length) {
  if (!data || length == 0) {
    SIP_ERROR("ReAssembler::CopyIncomingBuffer | Input Parameter NULL");
    return 0;
  }
  const size_t previous = m_stream.capacity();
  m_stream.append({data, length});
  if (m_stream.capacity() != previous) {
    SIP_TRACE("ReAssembler::CopyIncomingBuffer | Reallocating New BufferLen: %d Previous BufferLen:%d",
              m_stream.capacity(), previous);
  }
  return 1;
}

int ReAssembler::processCompleteMessage(const char* data, uint16_t length) {
  m_failed = false;
  // CopyIncomingBuffer refuses a length of 0, so it is skipped when only the held bytes are to be
  // examined.
  if (length != 0 && !CopyIncomingBuffer(data, length)) {
    SIP_ERROR("ReAssembler::processCompleteMessage | CopyIncomingBuffer Failed");
    return 0;
  }
  processExtraMessage();
  m_stream.dropFiller();
  const std::string_view held = m_stream.held();
  if (held.empty()) {
    SIP_TRACE("ReAssembler::processCompleteMessage | No Message to Process");
    return 0;
  }
  // An end mark in front of a new record is dropped. If nothing follows it yet it stays, until
  // later bytes show what comes next.
  if (held.starts_with(kEndOfRecord) && startsRecord(held.substr(kEndOfRecord.size()))) advance(kEndOfRecord.size());

  const Framing framing = startsRecord(m_stream.held()) ? frameRecord() : frameText();
  if (framing == Framing::kBroken) {
    // cleanup() also clears m_failed, so the flag has to be set after it.
    cleanup();
    m_failed = true;
  }
  return framing == Framing::kComplete;
}

Framing ReAssembler::frameRecord() {
  SIP_TRACE("ReAssembler::processCompleteMessage | Stream contains compressed SIGCOMP message");
  const Framing framing = m_record.scan(m_stream.held());
  if (framing == Framing::kBroken) SIP_TRACE("ReAssembler::processCompleteMessage | Decompression Failure");
  if (framing == Framing::kComplete) {
    // Taken before advance(), which resets the scanner that holds the message.
    m_message = m_record.message();
    advance(m_record.length());
  }
  return framing;
}

Framing ReAssembler::frameText() {
  SIP_TRACE("ReAssembler::processCompleteMessage | Stream contains part of uncompressed message");
  const Framing framing = m_text.scan(m_stream.held(), vesk::MessageScanner::Protocol::kSip);
  if (framing == Framing::kBroken) SIP_ERROR("ReAssembler | Message too long or its length unreadable");
  if (framing == Framing::kComplete) {
    m_message = m_stream.held().substr(0, m_text.length());
    advance(m_text.length());
  }
  return framing;
}

// The scanners count from the first byte held, so their positions mean nothing once bytes are
// dropped and both start afresh.
void ReAssembler::advance(size_t count) {
  m_stream.drop(count);
  m_record = {};
  m_text = {};
}

void ReAssembler::cleanup() {
  advance(m_stream.held().size());
  m_message.clear();
  m_failed = false;
}
