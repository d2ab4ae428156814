#pragma once

// Each framer, driven as its callers drive it.

#include <string>
#include <string_view>
#include <vector>

#include "sip/inc/framing/ReAssembler.h"
#include "sip/inc/framing/TcpHelper.h"

namespace vesk::test {

using Messages = std::vector<std::string>;
using Frame = Messages(std::string_view stream, uint16_t firstSize, uint16_t size);

// Ends the messages of a stream that the framer dropped.
inline constexpr const char* kDropped = "(dropped)";
inline constexpr uint16_t kFramerBufferSize = 100;

// The messages of a stream that comes in fragments of `size` bytes, after a first one of `firstSize`.
template <typename Framer>
Messages frameSip(std::string_view stream, uint16_t firstSize, uint16_t size) {
  Framer framer(kFramerBufferSize);
  Messages messages;
  for (size_t at = 0, count = firstSize; at < stream.size(); at += count, count = size) {
    const std::string_view fragment = stream.substr(at, count);
    int whole = framer.processCompleteMessage(fragment.data(), static_cast<uint16_t>(fragment.size()));
    for (; whole; whole = framer.processCompleteMessage(nullptr, 0)) {
      messages.emplace_back(framer.getTcpMsgBuffer(), framer.getMessageLength());
      framer.processExtraMessage();
    }
    if (framer.hasFailed()) {
      messages.emplace_back(kDropped);
      break;
    }
  }
  return messages;
}

// The same for HTTP. Each message is the header block and the decoded body.
template <uint16_t kBufferSize = kFramerBufferSize>
Messages frameHttp(std::string_view stream, uint16_t firstSize, uint16_t size) {
  TcpHelper framer(kBufferSize);
  Messages messages;
  short status = 0;
  for (size_t at = 0, count = firstSize; at < stream.size() && status == 0; at += count, count = size) {
    const std::string_view fragment = stream.substr(at, count);
    int whole = framer.processHttpMessage(fragment.data(), static_cast<uint16_t>(fragment.size()), &status);
    for (; whole; whole = framer.processHttpExtraMessage(&status)) {
      messages.emplace_back(framer.getTcpMsgBuffer(), framer.getMessageLength());
      uint16_t length = 0;
      if (const char* body = framer.getContent(&length)) messages.back().append(body, length);
    }
  }
  if (status == -1) messages.emplace_back(kDropped);
  // The stream ends where the server closes the connection.
  if (status == 0 && framer.processHttpClose()) {
    messages.emplace_back(framer.getTcpMsgBuffer(), framer.getMessageLength());
    uint16_t length = 0;
    if (const char* body = framer.getContent(&length)) messages.back().append(body, length);
  }
  return messages;
}

}  // namespace vesk::test
