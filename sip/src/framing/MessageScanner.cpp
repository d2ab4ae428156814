/*
 * Finds where a SIP or HTTP message ends in a stream that arrives piece by piece. MessageScanner
 * first looks for the empty line after the headers, then picks one rule for the body: none,
 * chunks, a declared length or the close of the connection. ChunkScanner walks a chunked body and
 * can decode it on the way. Both remember how far they got, so the caller must pass the same bytes
 * from the same start each time, with new ones added at the end, and take a fresh scanner for the
 * next message.
 */
#include "sip/inc/framing/MessageScanner.h"

#include <algorithm>
#include <charconv>

#include "base/Log.h"
#include "base/Text.h"

namespace vesk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kEmptyLine = "\r\n\r\n";
constexpr size_t kNone = std::string_view::npos;

// Finds `mark` from `searched` on. Without one, `searched` moves to where one could still begin.
size_t resumeSearch(std::string_view text, std::string_view mark, size_t& searched) {
  const size_t found = text.find(mark, searched);
  // With 10 bytes and a mark of 4 the next search starts at 7, because the last three bytes may be
  // the beginning of a mark. The size check keeps the subtraction from wrapping and `searched`
  // from moving back.
  if (found == kNone && text.size() >= searched + mark.size()) searched = text.size() - mark.size() + 1;
  return found;
}

// The values of the headers that decide where the body ends.
struct BodyHeaders {
  // Optional, so that a header without a value can be told from a missing one. The views point
  // into the scanned stream.
  std::optional<std::string_view> contentLength;
  std::optional<std::string_view> compactLength;
  std::string_view transferEncoding;
};

// Takes the first header off `block`, with the lines that continue it.
std::string_view takeHeader(std::string_view& block) {
  size_t end = block.find(kLineEnd);
  // A line that starts with a space or a tab belongs to the header before it. At the end of the
  // block the one-character text is empty, nothing is found and the loop stops.
  while (end != kNone && block.substr(end + kLineEnd.size(), 1).find_first_of(" \t") == 0) {
    end = block.find(kLineEnd, end + kLineEnd.size());
  }
  const std::string_view header = block.substr(0, end);
  block.remove_prefix(end == kNone ? block.size() : end + kLineEnd.size());
  return header;
}

BodyHeaders readBodyHeaders(std::string_view block) {
  BodyHeaders headers;
  takeHeader(block);  // The start line.
  while (!block.empty()) {
    const std::string_view header = takeHeader(block);
    const size_t colon = header.find(':');
    if (colon == kNone) continue;

    const std::string_view name = trim(header.substr(0, colon));
    const std::string_view value = trim(header.substr(colon + 1), kWhiteSpace);
    // The first Content-Length and the first compact length count, while a later Transfer-Encoding
    // replaces an earlier one.
    if (!headers.contentLength && equalsIgnoreCase(name, "Content-Length")) headers.contentLength = value;
    if (!headers.compactLength && equalsIgnoreCase(name, "l")) headers.compactLength = value;
    if (equalsIgnoreCase(name, "Transfer-Encoding")) headers.transferEncoding = value;
  }
  return headers;
}

// Only the last coding frames the body (RFC 9112, 6.3).
bool endsInChunked(std::string_view codings) {
  // "gzip, chunked" gives true and "chunked, gzip" gives false.
  const size_t comma = codings.rfind(',');
  return equalsIgnoreCase(trim(comma == kNone ? codings : codings.substr(comma + 1), kWhiteSpace), "chunked");
}

// "identity", of RFC 2616, names no coding at all.
bool hasTransferCoding(std::string_view codings) {
  // Starts as found so that a list without a comma is looked at once. "identity, gzip" gives true
  // at its second name.
  for (TextHalves coding{{}, codings, true}; coding.found;) {
    coding = splitOnce(coding.after, ',');
    const std::string_view name = trim(coding.before, kWhiteSpace);
    if (!name.empty() && !equalsIgnoreCase(name, "identity")) return true;
  }
  return false;
}

std::optional<size_t> readChunkSize(std::string_view line) {
  // An extension after the semicolon is cut off, so "1A;name=x" gives 26. An empty line, a stray
  // character or a size above FFFF gives nothing, which breaks the framing.
  const std::string_view digits = trim(line.substr(0, line.find(';')));
  const char* const end = digits.data() + digits.size();
  uint16_t size = 0;
  const auto result = std::from_chars(digits.data(), end, size, 16);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return size;
}

// A 1xx, 204 or 304 response ends with its headers, whatever they say; a 304 may give the length of the body that it
// leaves out (RFC 9112, 6.3).
bool hasNoBody(std::string_view response) {
  // "HTTP/1.1 204 No Content" gives "204". In a request line such as "GET /1 HTTP/1.1" the second
  // word does not start with a digit, so requests never match.
  const std::string_view statusLine = splitOnce(response, kLineEnd).before;
  const std::string_view status = leadingDigits(splitOnce(statusLine, ' ').after);
  return status.size() == 3 && (status.starts_with('1') || status == "204" || status == "304");
}

}  // namespace

// Goes through size line, data and trailers, and returns to where it stopped on the next call.
// "5", "hello", "0" and an empty line, each with its line end, take 15 bytes and decode to
// "hello".
Framing ChunkScanner::scan(std::string_view body, std::string* decoded) {
  while (true) {
    if (m_phase == Phase::kData) {
      const std::string_view rest = body.substr(m_position);
      // Waits for the line end after the data as well, 7 bytes for a chunk of 5. As data is
      // appended only when all of it is there, a resumed scan does not append it twice.
      if (rest.size() < m_chunkSize + kLineEnd.size()) return Framing::kIncomplete;
      if (!rest.substr(m_chunkSize).starts_with(kLineEnd)) return Framing::kBroken;
      if (decoded) decoded->append(rest.substr(0, m_chunkSize));
      m_position += m_chunkSize + kLineEnd.size();
      m_phase = Phase::kSize;
    }

    const auto line = takeLine(body);
    if (!line) return Framing::kIncomplete;
    if (m_phase == Phase::kSize) {
      const auto size = readChunkSize(*line);
      if (!size) return Framing::kBroken;
      m_chunkSize = *size;
      // A size of 0 ends the data. The lines after it are skipped up to the first empty one.
      m_phase = m_chunkSize == 0 ? Phase::kTrailers : Phase::kData;
    } else if (line->empty()) {
      return Framing::kComplete;
    }
  }
}

std::optional<std::string_view> ChunkScanner::takeLine(std::string_view body) {
  // Chunk data is passed over by its length, which can leave m_searched behind m_position.
  // Searching from there could find a line end inside data already taken.
  m_searched = std::max(m_searched, m_position);
  const size_t end = resumeSearch(body, kLineEnd, m_searched);
  if (end == kNone) return std::nullopt;

  const std::string_view line = body.substr(m_position, end - m_position);
  m_position = end + kLineEnd.size();
  return line;
}

Framing MessageScanner::scan(std::string_view stream, Protocol protocol) {
  stream = stream.substr(0, kMaxStreamMessageLength);
  // Once the headers are found their length includes the empty line and is never 0, so 0 stands
  // for headers still to come.
  Framing framing = m_headerLength == 0 ? scanHeaders(stream, protocol) : Framing::kComplete;
  if (framing == Framing::kComplete) framing = scanBody(stream.substr(m_headerLength));
  // A message that fills the limit without ending can never be completed, so it is given up
  // instead of waiting for more.
  return framing == Framing::kIncomplete && stream.size() == kMaxStreamMessageLength ? Framing::kBroken : framing;
}

Framing MessageScanner::scanHeaders(std::string_view stream, Protocol protocol) {
  const size_t end = resumeSearch(stream, kEmptyLine, m_searched);
  if (end == kNone) return Framing::kIncomplete;
  m_headerLength = end + kEmptyLine.size();

  // Returns before the length headers are read, so a Content-Length here does not make the scanner
  // wait for a body.
  if (protocol == Protocol::kHttpHeadersOnly || (protocol == Protocol::kHttp && hasNoBody(stream))) {
    return Framing::kComplete;
  }

  const BodyHeaders headers = readBodyHeaders(stream.substr(0, end));
  m_chunked = protocol == Protocol::kHttp && endsInChunked(headers.transferEncoding);
  if (m_chunked) return Framing::kComplete;
  // Any other last coding lasts until the close, whatever Content-Length says (RFC 9112, 6.1 and 6.3).
  if (protocol == Protocol::kHttp && hasTransferCoding(headers.transferEncoding)) {
    m_endsAtClose = true;
    return Framing::kComplete;
  }

  // The compact form is SIP's only.
  const auto length =
      protocol == Protocol::kSip && !headers.contentLength ? headers.compactLength : headers.contentLength;
  // Without a length an HTTP body lasts until the close, while a SIP message counts as having
  // none.
  m_endsAtClose = protocol == Protocol::kHttp && !length;
  const auto declared = readDecimal<uint32_t>(length.value_or("0"));
  // The stream was cut to the limit, so the headers cannot exceed it and the subtraction does not
  // wrap. Headers and body share the one limit.
  if (!declared || *declared > kMaxStreamMessageLength - m_headerLength) return Framing::kBroken;
  m_contentLength = *declared;
  if (protocol == Protocol::kHttp) {
    SIP_TRACE("ProcessHTTPMessage - Reallocating m_iTcpMsgConLen:%d", m_contentLength);
  } else if (m_contentLength == 0) {
    SIP_TRACE("TcpHelper::processCompleteMessage: Content Length is not present or its zero - %x", m_contentLength);
  } else {
    SIP_TRACE("TcpHelper::processCompleteMessage | m_iTcpMsgConLen: %d ", m_contentLength);
    SIP_TRACE("TcpHelper::processCompleteMessage | iLen: %d ", stream.size() - m_headerLength);
  }
  return Framing::kComplete;
}

Framing MessageScanner::scanBody(std::string_view body) {
  if (m_chunked) return m_chunks.scan(body);
  // Bytes alone never complete such a body; the caller has to act on the close of the connection.
  if (m_endsAtClose) return Framing::kIncomplete;
  return body.size() >= m_contentLength ? Framing::kComplete : Framing::kIncomplete;
}

}  // namespace vesk
