#include "sigcomp/RecordMarking.h"

#include <algorithm>

#include "base/Log.h"

namespace vesk::sigcomp {
namespace {

constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kMaxQuoted = 0x7F;
constexpr size_t kEscapeLength = 2;

}  // namespace

std::vector<uint8_t> markRecord(Bytes message) {
  std::vector<uint8_t> record;
  record.reserve(message.size() + (message.size() + 1) / 2 + kEndOfRecord.size());
  for (size_t i = 0; i < message.size();) {
    record.push_back(message[i]);
    if (message[i++] != kEscape) continue;

    uint8_t quoted = 0;
    for (; quoted < kMaxQuoted && i < message.size() && message[i] == kEscape; ++i) ++quoted;
    record.push_back(quoted);
    record.insert(record.end(), quoted, kEscape);
  }
  record.insert(record.end(), kEndOfRecord.begin(), kEndOfRecord.end());
  return record;
}

Framing RecordDecoder::scan(std::string_view stream) {
  while (true) {
    const size_t escape = std::min(stream.find(static_cast<char>(kEscape), m_position), stream.size());
    m_message.append(stream.substr(m_position, escape - m_position));
    m_position = escape;
    if (m_message.size() > kMaxStreamMessageLength) return Framing::kBroken;

    const Framing framing = readEscape(stream.substr(escape));
    if (framing != Framing::kIncomplete || m_position == escape) return framing;
  }
}

// Moves past the escape only when all of it is there.
Framing RecordDecoder::readEscape(std::string_view rest) {
  if (rest.size() < kEscapeLength) return Framing::kIncomplete;

  if (rest.starts_with(kEndOfRecord)) {
    SIP_TRACE("CompressedMsgHelper::decodeUsingRecordMarking | End of SIGCOMP message found");
    m_position += kEndOfRecord.size();
    return Framing::kComplete;
  }
  const auto quoted = static_cast<uint8_t>(rest[1]);
  if (quoted > kMaxQuoted) {
    SIP_TRACE("CompressedMsgHelper::decodeUsingRecordMarking | Decompression Failure");
    return Framing::kBroken;
  }
  if (rest.size() < kEscapeLength + quoted) {
    SIP_TRACE("CompressedMsgHelper::decodeUsingRecordMarking | Not Enough Bytes wait for next fragment");
    return Framing::kIncomplete;
  }
  m_message.append(1, rest[0]).append(rest.substr(kEscapeLength, quoted));
  m_position += kEscapeLength + quoted;
  return Framing::kIncomplete;
}

}  // namespace vesk::sigcomp
