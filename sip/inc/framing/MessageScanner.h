#pragma once

// Finding the end of a SIP or HTTP message. A scanner serves one message: each call is given all bytes so far, from the
// first one on, and goes on where the previous call stopped, so that the work is linear however the stream is cut.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sigcomp/RecordMarking.h"

namespace vesk {

// Walks a body in chunked transfer coding (RFC 9112, 7.1).
class ChunkScanner {
 public:
  // The data of the chunks is appended to `decoded`, when that is given.
  Framing scan(std::string_view body, std::string* decoded = nullptr);

  // The length of the complete body, with its trailers.
  size_t length() const { return m_position; }
  // Whether the scan stopped inside the data of a chunk.
  bool awaitsData() const { return m_phase == Phase::kData; }

 private:
  enum class Phase : uint8_t { kSize, kData, kTrailers };

  std::optional<std::string_view> takeLine(std::string_view body);

  Phase m_phase = Phase::kSize;
  size_t m_position = 0;
  size_t m_searched = 0;
  size_t m_chunkSize = 0;
};

// Broken means: an unreadable length or chunk, or more than 65,534 bytes.
class MessageScanner {
 public:
  enum class Protocol : uint8_t { kSip, kHttp, kHttpHeadersOnly };

  Framing scan(std::string_view stream, Protocol protocol);

  // With the empty line; 0 until that has come.
  size_t headerLength() const { return m_headerLength; }
  bool isChunked() const { return m_chunked; }
  // An HTTP response whose body lasts until the connection closes (RFC 9112, 6.3).
  bool endsAtClose() const { return m_endsAtClose; }
  size_t bodyLength() const { return m_chunked ? m_chunks.length() : m_contentLength; }
  size_t length() const { return m_headerLength + bodyLength(); }

 private:
  Framing scanHeaders(std::string_view stream, Protocol protocol);
  Framing scanBody(std::string_view body);

  size_t m_searched = 0;
  size_t m_headerLength = 0;
  size_t m_contentLength = 0;
  bool m_chunked = false;
  bool m_endsAtClose = false;
  ChunkScanner m_chunks;
};

}  // namespace vesk
