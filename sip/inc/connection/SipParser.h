#pragma once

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
