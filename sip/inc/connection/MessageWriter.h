#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "sip/inc/connection/HeaderStore.h"

namespace vesk {

// Escapes, in the needed headers, what must not go out bare: the user info of SIP URIs, and the colons in the 3GPP
// service and application references (TS 24.229, 7.9.2 and 7.9.3). Doing it again changes nothing.
void escapeForSending(HeaderStore& headers);
// Whether a value that is escaped for sending stays so with `tail` behind it, as a tag parameter does: letters, digits
// and "-._~;=" make up no user info, list separator, quote or service reference.
bool keepsEscapes(std::string_view tail);

// Writes the text of a message: the start line, one line for each needed header, and the body.
class MessageWriter {
 public:
  struct RequestLine {
    std::string_view method;
    std::string_view uri;
  };
  struct StatusLine {
    int code;
    std::string_view phrase;
  };

  // The texts of the start line, the headers and the body must outlast the writer, and the headers stay as they are
  // while it is used. A Content-Length is written even when the headers have none.
  MessageWriter(const RequestLine& line, const HeaderStore& headers, std::string_view body);
  MessageWriter(const StatusLine& line, const HeaderStore& headers, std::string_view body);
  // The start line may point into the writer.
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  std::size_t size() const;
  // Writes size() bytes and a NUL.
  void write(char* buffer) const;

 private:
  template <typename Take>
  void forEachPiece(Take take) const;

  // "SIP/2.0 -2147483648 ".
  static constexpr std::size_t kMaxStatusStart = 20;

  std::array<std::string_view, 4> m_startLine;
  std::size_t m_startPieces = 0;
  char m_statusStart[kMaxStatusStart] = {};
  const HeaderStore& m_headers;
  std::string_view m_body;
  bool m_hasContentLength;
};

}  // namespace vesk
