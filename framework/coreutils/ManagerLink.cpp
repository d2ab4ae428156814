#include "framework/coreutils/ManagerLink.h"

#include <cstring>

#include "base/BoundedCopy.h"
#include "base/Text.h"

namespace vesk {
namespace {

constexpr uint16_t kBufferSize = 1000;
constexpr int8_t kManagerProtocol = 7;
constexpr int8_t kTextMessage = 0;
constexpr size_t kMostDelimitedCharacters = 4;

}  // namespace

bool ManagerLink::open(networkBaseHandler* handler, KelIpcCallback callback, void* userData) {
  return LoopbackLink::open({.remotePort = m_manager.loopbackPort, .bufferSize = kBufferSize, .handler = handler},
                            m_manager.clientIpcPort, callback, userData);
}

bool ManagerLink::post(std::string_view payload) {
  return LoopbackLink::post({m_manager.task, m_manager.clientIpcPort, kManagerProtocol, kTextMessage},
                            asBytes(payload));
}

std::optional<std::string> ManagerLink::textOf(const void* message) {
  KelIpcHeader header;
  std::memcpy(&header, message, sizeof header);
  const auto* payload = static_cast<const char*>(header.payload);
  const size_t length = header.payloadLength;
  if (length == 0 || !payload) return std::nullopt;
  return std::string(fieldText({payload, length}));
}

const char* readDelimitedNumber(const char* text, const char* delimiter, uint32_t& number) {
  if (!text || !delimiter) return nullptr;
  const TextHalves first = splitOnce(text, delimiter);
  const TextHalves second = splitOnce(first.after, delimiter);
  if (!first.found || !second.found) return nullptr;
  number = readLeadingNumber(second.before.substr(0, kMostDelimitedCharacters));
  return second.before.data() + second.before.size();
}

uint32_t readLeadingNumber(std::string_view text) {
  return readDecimalSaturating(leadingDigits(trimLeft(text))).value_or(0);
}

}  // namespace vesk
