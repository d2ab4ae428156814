/*
 * Takes SIP and HTTP messages out of a TCP stream, one per call. Each entry point adds its bytes,
 * scans what is held, copies out a whole message and lets finish() drop those bytes, keep a
 * fragment or discard a broken stream. The results last until the next scan, which clears them
 * first, and surplus bytes wait for the next call. An HTTP body that has no length is handed over
 * by processHttpClose, and a chunked one stays encoded until its content is asked for.
 */
#include "sip/inc/framing/TcpHelper.h"

#include <charconv>

#include "base/Log.h"
#include "base/Text.h"

using vesk::Framing;
using Protocol = vesk::MessageScanner::Protocol;

namespace {

constexpr short kStatusDropped = -1;

}  // namespace

TcpHelper::TcpHelper(uint16_t maxBufSize) : m_stream(maxBufSize), m_bodyBufferSize(maxBufSize) {
  if (maxBufSize == 0) {
    SIP_SERIOUS("TcpHelper::TcpHelper | n_iMaxBufSize is zero");
  } else {
    SIP_TRACE("TcpHelper::TcpHelper | Allocating m_pArrTcpMsgBuffer of size of %d ", maxBufSize);
  }
}

int TcpHelper::CopyIncomingBuffer(const char* data, uint16_t length) {
  if (!data) {
    SIP_TRACE("TcpHelper::CopyIncomingBuffer | NULL parameter passed");
    return 0;
  }
  const size_t previous = m_stream.capacity();
  m_stream.append({data, length});
  if (m_stream.capacity() != previous) {
    SIP_TRACE("TcpHelper::CopyIncomingBuffer|Reallocating New BufferLen:%d Previous BufferLen:%d", m_stream.capacity(),
              previous);
  }
  return 1;
}

int TcpHelper::processCompleteMessage(const char* data, uint16_t length) {
  // Null data is allowed and means that only the bytes already held are scanned.
  if (data) CopyIncomingBuffer(data, length);
  const Framing framing = scan(Protocol::kSip);
  if (framing == Framing::kComplete) m_message = m_stream.held().substr(0, m_scanner.length());
  // Has to be worked out before finish(), which drops the message. If nothing is left afterwards,
  // the surplus was only filler.
  const bool hadSurplus = framing == Framing::kComplete && m_stream.held().size() > m_message.size();
  const int whole = finish(framing);
  if (hadSurplus && getExtraLength() == 0) SIP_TRACE("TcpHelper::processCompleteMessage|No Extra Message");
  return whole;
}

void TcpHelper::processExtraMessage() {
  m_message.clear();
  m_body.clear();
  m_chunked = false;
}

int TcpHelper::processHttpMessage(const char* data, uint16_t length, short* status) {
  if (!data || !status) {
    SIP_TRACE("TcpHelper::processHttpMessage | NULL parameters passed");
    return 0;
  }
  CopyIncomingBuffer(data, length);
  return frameHttp(*status);
}

// The empty text is not null, so it passes the check and adds nothing, and the held bytes are
// scanned for another message.
int TcpHelper::processHttpExtraMessage(short* status) { return processHttpMessage("", 0, status); }

int TcpHelper::processHttpClose() {
  processExtraMessage();
  // Only a message whose headers are complete and whose body runs to the close can end here.
  // Otherwise 0 is returned and the held bytes stay.
  if (!m_scanner.endsAtClose()) return 0;
  m_message = m_stream.held().substr(0, m_scanner.headerLength());
  m_body = m_stream.held().substr(m_scanner.headerLength());
  m_stream.clear();
  m_scanner = {};
  return 1;
}

int TcpHelper::frameHttp(short& status) {
  Framing framing = scan(m_headersOnly ? Protocol::kHttpHeadersOnly : Protocol::kHttp);
  // Also checked while the message is incomplete, so a chunked body that outgrows the buffer is
  // dropped at once and not collected to its end.
  if (framing != Framing::kBroken && !makeRoomForBody(framing)) framing = Framing::kBroken;

  // Status is written only for a dropped message; in other cases the caller's value stays.
  if (framing == Framing::kBroken) status = kStatusDropped;
  if (framing == Framing::kIncomplete && m_scanner.headerLength() != 0 && !m_scanner.isChunked()) {
    SIP_TRACE("ProcessHTTPMessage - iNumBytesAfterDelim %d is less than m_iTcpMsgConLen %d ",
              m_stream.held().size() - m_scanner.headerLength(), m_scanner.bodyLength());
  }
  if (framing == Framing::kComplete) {
    // For HTTP the message is the headers alone and the body is kept apart, whereas the SIP path
    // puts both into m_message.
    m_message = m_stream.held().substr(0, m_scanner.headerLength());
    m_body = m_stream.held().substr(m_scanner.headerLength(), m_scanner.bodyLength());
    m_chunked = m_scanner.isChunked();
  }
  return finish(framing);
}

// Only a declared length enlarges the body buffer.
bool TcpHelper::makeRoomForBody(Framing framing) {
  if (m_scanner.isChunked()) {
    // The limit applies to the encoded body, size lines included. Until the end is known, all
    // bytes after the headers count towards it.
    const size_t end = framing == Framing::kComplete ? m_scanner.length() : m_stream.held().size();
    if (end - m_scanner.headerLength() <= m_bodyBufferSize) return true;
    SIP_TRACE("FATAL Error: Memory not sufficient to Copy");
    return false;
  }
  if (m_scanner.bodyLength() > m_bodyBufferSize) {
    // A declared 5000 with a limit of 2048 raises the limit to 5001, and it stays there for later
    // messages.
    const size_t previous = std::exchange(m_bodyBufferSize, m_scanner.bodyLength() + 1);
    SIP_TRACE("ProcessHTTPMessage - Reallocating New BufferLen:%d Previous BufferLen:%d", m_bodyBufferSize, previous);
  }
  return true;
}

Framing TcpHelper::scan(Protocol protocol) {
  processExtraMessage();
  m_stream.dropFiller();
  return m_scanner.scan(m_stream.held(), protocol);
}

int TcpHelper::finish(Framing framing) {
  switch (framing) {
    case Framing::kComplete:
      m_stream.drop(m_scanner.length());
      // Line ends between messages go too, so that only real bytes count as extra. The scanner is
      // reset last because its length is needed for the drop.
      m_stream.dropFiller();
      m_scanner = {};
      break;
    case Framing::kIncomplete:
      SIP_TRACE("Received a fragmented message. Will not be parsed.\n");
      break;
    case Framing::kBroken:
      SIP_ERROR("TcpHelper | Message too long or its length unreadable, dropping %d bytes", m_stream.held().size());
      cleanup();
      break;
  }
  // Set after the switch, because cleanup() clears the flag.
  m_failed = framing == Framing::kBroken;
  return framing == Framing::kComplete;
}

const char* TcpHelper::getTcpMsgBuffer() const {
  if (!m_message.empty()) return m_message.c_str();
  // Without a whole message this points into the stream itself, so the pointer must not be kept
  // once more bytes are added.
  return m_stream.held().empty() ? nullptr : m_stream.held().data();
}

const char* TcpHelper::getContent(uint16_t* length) {
  if (!length) {
    SIP_SERIOUS("TcpHelper::getContent | NULL parameter passed");
    return nullptr;
  }
  if (m_chunked) return TransferDecodedBuffer(length);
  *length = static_cast<uint16_t>(m_body.size());
  return m_body.empty() ? nullptr : m_body.c_str();
}

const char* TcpHelper::TransferDecodedBuffer(uint16_t* length) {
  if (!length) {
    SIP_SERIOUS("TcpHelper::TransferDecodedBuffer | NULL parameter passed");
    return nullptr;
  }
  *length = 0;
  if (m_body.empty()) return nullptr;

  m_decodedBody.clear();
  // Needs a scanner of its own, since finish() has already reset the one that framed the message.
  vesk::ChunkScanner chunks;
  if (const Framing framing = chunks.scan(m_body, &m_decodedBody); framing != Framing::kComplete) {
    const bool lacksLineEnd = framing == Framing::kIncomplete && !chunks.awaitsData();
    SIP_TRACE(lacksLineEnd ? "TcpHelper::TransferDecodedBuffer|Error in Decoding chunk. Returning"
                           : "TcpHelper::TransferDecodedBuffer| Fatal error in decoding chunk. Returning");
    return nullptr;
  }
  *length = static_cast<uint16_t>(m_decodedBody.size());
  SIP_TRACE("TcpHelper::TransferDecodedBuffer|Successfully Decoded TotalLength:%d", *length);
  // A body that holds only the final chunk gives a length of 0 but not a null pointer, unlike a
  // failed decoding. The text lasts until the next decoding.
  return m_decodedBody.c_str();
}

uint32_t TcpHelper::GetChunkValue(const char* line) {
  const std::string_view text = vesk::viewOf(line);
  uint32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Reading stops at the first character that is not a hex digit: "1F;x" gives 31, and a text
  // without digits gives 0. A number too large for 32 bits gives UINT32_MAX.
  return result.ec == std::errc::result_out_of_range ? UINT32_MAX : value;
}

// Forgets the stream and the results, but keeps the body limit and the headers-only setting.
void TcpHelper::cleanup() {
  processExtraMessage();
  m_stream.clear();
  m_scanner = {};
  m_failed = false;
}
