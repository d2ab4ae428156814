#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/Export.h"

class SipMessage;

// Fills a connection from the text of a received message. It has no state. What was stored before a
// failure stays in the connection, so that a bad request can still be answered.
class VESK_API SipParser {
 public:
  static constexpr int kParsed = 0;
  static constexpr int kMalformed = 400;
  static constexpr int kBadArgument = -1;

  // Decodes a whole message, or with `sipfrag` the start line and headers of a message/sipfrag body.
  // `length` counts the NUL that follows the text; nothing beyond `length` is read.
  static int ParseAndInitializeSipConn(SipMessage* connection, const char* text, unsigned short length, int sipfrag);

  // A whole received message, its header section found once: for the room that its headers take, so that the
  // connection can be made with that room inside its own allocation, and for its parse.
  class VESK_API Received {
   public:
    // The arguments are those of ParseAndInitializeSipConn.
    Received(const char* text, unsigned short length, bool isFragment = false);

    // No less than what HeaderStore::receive takes for the headers; 0 when the text has no end of its header section.
    std::size_t headerRoom() const;
    // No less than what the body takes with its NUL; 0 where the parse stores none.
    std::size_t bodyRoom() const {
      return m_isFragment || m_headEnd == m_head.npos || m_bytes.size() == m_head.size()
                 ? 0
                 : m_bytes.size() - m_head.size() + 1;
    }
    // What ParseAndInitializeSipConn does, which stores the headers in `room` where that is large enough.
    int parseInto(SipMessage& connection, std::span<std::byte> room = {}) const;

   private:
    std::string_view m_bytes;
    std::string_view m_head;
    std::size_t m_headEnd;
    std::size_t m_crs;
    std::size_t m_comma;
    bool m_strayCr;
    bool m_isFragment;
  };

  // Stores as much of `body` as Content-Length says, and all of it when that is 0 or absent.
  static int SetMessageBody(SipMessage* connection, const unsigned char* body, unsigned short length);

  // The steps, on NUL-terminated texts. 1 done, 0 failed.

  static unsigned int DecodeStartLine(SipMessage* connection, const char* line);
  // Stores the header at `*cursor`, with its folded lines. `*header` becomes where it began, and
  // `*cursor` moves behind it.
  static unsigned int ExtractHeader(char** cursor, char** header, int* unused, SipMessage* connection);
  static void ParseViaHdr(SipMessage* connection, const char* name, const char* value);
  // Points `*line` at the code of the status line, and cuts the line behind the code.
  static unsigned int GetResponseCode(char** line);

  // Always 0.

  static unsigned int GetMethodType() { return 0; }
  static unsigned int GetCompleteHeaderStr(const char* /*text*/) { return 0; }
  static unsigned int GetCompleteMessageStr(const char* /*text*/) { return 0; }
};
