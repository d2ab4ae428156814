#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sip/inc/connection/SipMessageHeaders.h"

class Inputstream;
class Outputstream;
class SipHeader;
class SipMultipartMessageBody;

// Adds the bodies to a message's headers: the one that was received, with its parts, and the one to
// send. Streams and parts belong to the message.
class VESK_API SipMessageContent : public SipMessageHeaders {
 public:
  // The received body.

  // Stores a copy; null removes the body.
  void rzSipSetMessageBody(const char* body, unsigned int length);
  bool hasBody() const { return m_hasBody; }
  // The body, followed by a NUL; empty when there is none.
  std::string_view body() const {
    return m_isBodyInRoom ? std::string_view(m_bodyRoom, m_bodyRoomBytes) : std::string_view(m_pMsgBodyContent);
  }

  // A stream over the body, valid until the next body is stored. Null when there is none.
  Inputstream* GetInputStream();
  Inputstream* openContentInputStream() { return GetInputStream(); }
  // Deletes the stream, and gives out none until the next body is stored. The body stays.
  void dropInputStream();

  // The first part of the body, linked to the others; null when it does not parse or has more than
  // 255 parts. A body that is not multipart is one part. With `body`, that is stored first. The parts
  // are valid until ReleaseMultipart, or the next call with a body.
  SipMultipartMessageBody* rzSipGetMultiPartMessageBody(const unsigned char* body, unsigned int length);
  // The number of parts, 0 when the body does not parse.
  int GetNumMultipartHeaders();
  void ReleaseMultipart();

  // The body to send.

  // The stream that SipConnection::openContentOutputStream opened, or null.
  Outputstream* GetOutputStream() const { return m_pOutputStream.get(); }
  // What that stream holds; empty when there is none.
  std::string_view outgoingBody() const;
  void dropOutputStream();
  // The body that would be sent now: the stream's, or else the multipart body built so far. And having neither.
  std::string_view bodyToSend() const { return m_pOutputStream ? outgoingBody() : m_multipartBody; }
  void dropBodyToSend() {
    dropOutputStream();
    dropMultipartBody();
  }
  void dropMultipartBody() { m_multipartBody.clear(); }

  // A multipart body is built piece by piece, and is sent when no output stream is open. The caller
  // supplies whole delimiter texts and the Content-Type. SetPreamble or Openboundary comes first.
  // 1 appended, 0 refused.

  int SetPreamble(const char* text);
  int Openboundary(const char* text);
  // `headers` ends with a null entry and stays the caller's.
  int SetMultipartMsgBodyHeaders(SipHeader** headers);
  int SetMultipartMsgbody(const unsigned char* bytes, unsigned int length);
  int Closeboundary(const char* text);
  int SetEpilogue(const char* text);

 protected:
  SipMessageContent();
  ~SipMessageContent();

  // Frees both bodies, the streams and the parts.
  void clearContent();
  // Room of `bytes` that lasts as long as the message, for the copy of the first body that it holds with its NUL, as
  // the one that is received with it: that copy then takes no allocation of its own.
  void giveBodyRoom(char* room, std::size_t bytes) {
    m_bodyRoom = room;
    m_bodyRoomBytes = static_cast<std::uint32_t>(bytes);
  }

  std::unique_ptr<Outputstream> m_pOutputStream;
  // The multipart body built so far.
  std::string m_multipartBody;

 private:
  void parseParts();
  bool mayContinueMultipart(const char* operation, bool hasInput) const;

  // The body, where it does not lie in the room.
  std::string m_pMsgBodyContent;
  // The room while it is free; with m_isBodyInRoom, the body, whose size m_bodyRoomBytes is then.
  char* m_bodyRoom = nullptr;
  std::uint32_t m_bodyRoomBytes = 0;
  bool m_hasBody = false;
  bool m_isBodyInRoom = false;
  bool m_inputStreamDropped = false;
  std::unique_ptr<Inputstream> m_pInputStream;  // Made when it is first asked for: most bodies need none.
  std::vector<std::unique_ptr<SipMultipartMessageBody>> m_parts;
};
