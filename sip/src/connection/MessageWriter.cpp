#include "sip/inc/connection/MessageWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "base/Text.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/inc/syntax/SipUtils.h"

namespace vesk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kStatusLineStart = "SIP/2.0 ";
constexpr std::string_view kRequestLineEnd = " SIP/2.0\r\n";
constexpr std::string_view kNameEnd = ": ";
constexpr std::string_view kValueSeparator = ",";
constexpr std::string_view kReferenceTagStart = "+g.3gpp.";
constexpr std::string_view kReferenceTags[] = {"+g.3gpp.icsi-ref", "+g.3gpp.iari-ref"};

// The URI in credentials has been hashed, and that of a Refer-To is the application's to escape.
bool takesUserInfoEscapes(const HeaderKey& name) {
  return !name.isCredentials() && name.text() != "Refer-To" && name.text() != "r";
}

// The last short plain value: one URI whose user info has nothing to escape. A phone writes its own Contact, the same
// text, into most of its messages, and finding that again takes one compare. The note holds the text itself, so it
// cannot go stale.
class PlainUserInfos {
 public:
  bool holds(std::string_view value) const { return m_value == value; }
  void note(std::string_view value) {
    if (value.size() <= kMostNoted) m_value = value;
  }

 private:
  static constexpr std::size_t kMostNoted = 128;
  std::string m_value;
};
thread_local PlainUserInfos plainUserInfos;

void escapeUserInfos(HeaderStore& headers, HeaderStore::Header& header, std::size_t position) {
  const std::string_view value = headers.values(header)[position];
  if (plainUserInfos.holds(value)) return;
  // Only a plain value is noted: the escape of any other may tell the log, each time, why it cannot be done.
  if (hasPlainUserInfo(value)) return plainUserInfos.note(value);
  const auto escaped = changedUserInfos(value);
  if (escaped && !equalsIgnoreCase(*escaped, value)) headers.replaceValue(header, position, *escaped);
}

void escapeValue(HeaderStore& headers, HeaderStore::Header& header, std::size_t position) {
  const auto value = [&] { return headers.values(header)[position]; };

  if (contains(value(), "sip:") && takesUserInfoEscapes(header.name())) escapeUserInfos(headers, header, position);
  if (!contains(value(), kReferenceTagStart)) return;
  for (const std::string_view tag : kReferenceTags) {
    const auto escaped = contains(value(), tag) ? changedFeatureTag(value(), tag) : std::nullopt;
    if (escaped) headers.replaceValue(header, position, *escaped);
  }
}

// The first and the last `kWidth` bytes of a piece of at least that size and at most twice it, which cover it.
template <std::size_t kWidth>
void copyEnds(std::string_view piece, char* to) {
  std::memcpy(to, piece.data(), kWidth);
  std::memcpy(to + piece.size() - kWidth, piece.data() + piece.size() - kWidth, kWidth);
}

// Most pieces of a message are header names, numbers and short values, which are copied without a call of memcpy.
char* copyPiece(std::string_view piece, char* to) {
  constexpr std::size_t kMostInline = 16;
  const std::size_t size = piece.size();
  if (size > kMostInline) return std::copy(piece.begin(), piece.end(), to);
  if (size >= kMostInline / 2) {
    copyEnds<kMostInline / 2>(piece, to);
  } else if (size >= kMostInline / 4) {
    copyEnds<kMostInline / 4>(piece, to);
  } else if (size >= 2) {
    copyEnds<2>(piece, to);
  } else if (size == 1) {
    *to = piece.front();
  }
  return to + size;
}

// The digits of a status code. Every code that a response may have has three (RFC 3261, 7.2), which are written without
// the general conversion.
char* writeCode(int code, char* to, char* end) {
  constexpr int kLowest = 100;
  constexpr int kHighest = 999;
  constexpr int kBase = 10;
  if (code < kLowest || code > kHighest) return std::to_chars(to, end, code).ptr;
  to[0] = static_cast<char>('0' + code / (kBase * kBase));
  to[1] = static_cast<char>('0' + code / kBase % kBase);
  to[2] = static_cast<char>('0' + code % kBase);
  return to + 3;
}

}  // namespace

void escapeForSending(HeaderStore& headers) {
  for (HeaderStore::Header& header : headers.headers()) {
    // Escaping an escaped value changes nothing, so a header that has not changed since is left alone. A value that
    // names something to the peer goes back as the peer wrote it (RFC 3261, 8.2.6.2).
    if (!header.isNeeded() || header.isEscaped() || header.name().isOpaque()) continue;
    for (std::size_t position = 0; position < header.valueCount(); ++position) escapeValue(headers, header, position);
    header.setEscaped();
  }
}

bool keepsEscapes(std::string_view tail) {
  static constexpr CharSet kKeepingEscapes = chars::kAlnum + "-._~;=";
  return kKeepingEscapes.covers(tail);
}

// RFC 3261, 7.1 and 7.2. The start line ends with its line end, so that the writer takes as few pieces as it can.
MessageWriter::MessageWriter(const RequestLine& line, const HeaderStore& headers, std::string_view body)
    : m_startLine{line.method, " ", line.uri, kRequestLineEnd},
      m_startPieces(4),
      m_headers(headers),
      m_body(body),
      m_hasContentLength(headers.find("Content-Length") != nullptr) {}

MessageWriter::MessageWriter(const StatusLine& line, const HeaderStore& headers, std::string_view body)
    : m_headers(headers), m_body(body), m_hasContentLength(headers.find("Content-Length") != nullptr) {
  // "SIP/2.0 ", the code and a space are one piece.
  char* const end = std::end(m_statusStart);
  char* at = std::copy(kStatusLineStart.begin(), kStatusLineStart.end(), m_statusStart);
  at = writeCode(line.code, at, end - 1);
  *at++ = ' ';
  m_startLine = {std::string_view(m_statusStart, static_cast<std::size_t>(at - m_statusStart)), line.phrase, kLineEnd};
  m_startPieces = 3;
}

template <typename Take>
void MessageWriter::forEachPiece(Take take) const {
  for (const std::string_view piece : std::span(m_startLine).first(m_startPieces)) take(piece);
  for (const HeaderStore::Header& header : m_headers.headers()) {
    if (!header.isNeeded()) continue;
    take(header.name().text());
    // The separators are pieces of their own, each of a size known here.
    const HeaderStore::Values values = m_headers.values(header);
    if (!values.empty()) {
      take(kNameEnd);
      take(values.front());
      for (const std::string_view value : values.subspan(1)) {
        take(kValueSeparator);
        take(value);
      }
    }
    take(kLineEnd);
  }
  if (!m_hasContentLength) {
    take("Content-Length: ");
    take(std::to_string(m_body.size()));
    take(kLineEnd);
  }
  take(kLineEnd);
  take(m_body);
}

std::size_t MessageWriter::size() const {
  std::size_t total = 0;
  forEachPiece([&](std::string_view piece) { total += piece.size(); });
  return total;
}

void MessageWriter::write(char* buffer) const {
  forEachPiece([&](std::string_view piece) { buffer = copyPiece(piece, buffer); });
  *buffer = '\0';
}

}  // namespace vesk
