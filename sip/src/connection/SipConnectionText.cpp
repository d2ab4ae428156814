// The body to send, and the text of the whole message.

#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/DispatcherLink.h"
#include "sip/inc/connection/MessageWriter.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/VeskSipLib.h"

namespace {

// With the closing NUL.
constexpr std::size_t kMaxTextSize = 65534;

}  // namespace

Outputstream* SipConnection::openContentOutputStream() {
  if (void* room = streamRoom()) {
    m_pOutputStream.reset(Outputstream::makeInRoom(room, this));
  } else {
    m_pOutputStream = vesk::make<Outputstream>(this);
  }
  if (!m_pOutputStream) {
    SIP_SERIOUS("SipConnection::openContentOutputStream : could not create new OutputStream. new failed");
  }
  VeskSetLastErrorCode(m_pOutputStream ? kErrNone : kErrNoMemory);
  return m_pOutputStream.get();
}

// Moves the multipart body into an output stream, where later builds find it. On failure it stays where it is, so that
// the message cannot go out without it.
bool SipConnection::takeMultipartBody() {
  Outputstream* stream = openContentOutputStream();
  if (stream) stream->write(m_multipartBody.data(), static_cast<unsigned int>(m_multipartBody.size()));
  if (!stream || stream->rzSipGetLastErrorCode() != kErrNone) {
    dropOutputStream();
    return false;
  }
  std::string().swap(m_multipartBody);
  return true;
}

char* SipConnection::textBufferFor(std::size_t size, TextPlace place) {
  VeskSipLib* library = VeskSipLib_SO::Instance();
  if (!library) {
    SIP_SERIOUS("SipConnection::rzSipBuildFinalmessage | Critical member NULL");
    return nullptr;
  }
  if (place == TextPlace::kSendRecord) return vesk::DispatcherPost::textPlace(*library, size);
  if (char* container = library->textContainer(size)) return container;

  SIP_TRACE("SipConnection::rzSipBuildFinalmessage| New Malloc of size %u for Sip Send", size);
  char* buffer = m_textBuffer.GetStringBuf(static_cast<std::uint16_t>(size));
  if (!buffer) SIP_SERIOUS("SipConnection::rzSipBuildFinalmessage| Allocation failed");
  return buffer;
}

bool SipConnection::setContentLength(std::size_t bodySize) {
  vesk::HeaderStore::Header* header = m_headers.find("Content-Length");
  char digits[std::numeric_limits<std::size_t>::digits10 + 1];
  const std::string_view length(digits, std::to_chars(std::begin(digits), std::end(digits), bodySize).ptr);
  if (!header || header->valueCount() != 1) return replaceHeader("Content-Length", length);
  // A number is one value on one line, and most often the one that the message had before. It has nothing to escape.
  m_headers.replaceValue(*header, 0, length);
  header->setNeeded(true);
  header->setEscaped();
  return true;
}

unsigned int SipConnection::rzSipBuildFinalmessage() { return writeMessageText(TextPlace::kContainer); }

unsigned int SipConnection::writeMessageText(TextPlace place) {
  SIP_TRACE("SipConnection::rzSipBuildFinalmessage");
  m_messageText = {};
  if (!m_pOutputStream && !m_multipartBody.empty() && !takeMultipartBody()) return 0;

  // A full table refuses this, and then the writer adds the line by itself.
  setContentLength(outgoingBody().size());
  vesk::escapeForSending(m_headers);

  using Writer = vesk::MessageWriter;
  const std::string_view phrase = vesk::viewOf(reasonPhrase());
  const Writer writer = isIncoming()
                            ? Writer(Writer::StatusLine{rzSipGetStatusCode(), phrase}, m_headers, outgoingBody())
                            : Writer(Writer::RequestLine{method(), requestUri()}, m_headers, outgoingBody());
  const std::size_t length = writer.size();
  SIP_TRACE("SipConnection::rzSipBuildFinalmessage | Buffer Length = %d", length + 1);
  if (length + 1 > kMaxTextSize) {
    SIP_TRACE("SipConnection::rzSipBuildFinalmessage|Message Length greated than 65535.\n");
    return 0;
  }

  char* buffer = textBufferFor(length + 1, place);
  if (!buffer) {
    VeskSetLastErrorCode(kErrNoMemory);
    return 0;
  }
  writer.write(buffer);
  m_messageText = {buffer, length};
  return static_cast<unsigned int>(length);
}

void SipConnection::releaseMessageText() {
  m_messageText = {};
  m_textBuffer.ResetStringBuf();
}

const char* SipConnection::GetCurrentSipMsgBuf() {
  return rzSipBuildFinalmessage() != 0 ? m_messageText.data() : nullptr;
}
