#include "sip/inc/connection/CredentialMask.h"

#include <algorithm>

#include "base/Text.h"
#include "sip/inc/connection/HeaderKey.h"

namespace vesk {
namespace {

// Every received message passes here, and find_first_of would call the C library for each of its characters.
std::size_t endOfLine(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
  return at;
}

}  // namespace

// The body is searched too: a message/sip or message/sipfrag body can carry credentials.
std::string maskCredentials(std::string_view message) {
  std::string masked(message);
  maskCredentialsIn(masked);
  return masked;
}

void maskCredentialsIn(std::span<char> text) {
  const std::string_view message(text.data(), text.size());
  bool inCredentials = false;
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = endOfLine(message, start);
    const std::string_view line = message.substr(start, end - start);

    std::size_t value = 0;
    if (!line.starts_with(' ') && !line.starts_with('\t')) {
      const std::size_t colon = line.find(':');
      inCredentials = colon != line.npos && HeaderKey(trim(line.substr(0, colon))).isCredentials();
      value = colon + 1;
    }
    if (inCredentials) {
      value = std::min(line.find_first_not_of(" \t", value), line.size());
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(start + value),
                text.begin() + static_cast<std::ptrdiff_t>(start + line.size()), '*');
    }
    start = end + (message.substr(end).starts_with("\r\n") ? 2 : 1);
  }
}

std::string_view loggableValue(const HeaderKey& name, std::string_view value) {
  return name.isCredentials() ? "***" : value;
}

}  // namespace vesk
