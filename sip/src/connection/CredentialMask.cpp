#include "sip/inc/connection/CredentialMask.h"

#include <algorithm>

#include "base/Text.h"
#include "sip/inc/connection/HeaderKey.h"

namespace vesk {
namespace {

// The end of the line that starts at `at`: its first CR or LF, or the end of the text. Every received message passes
// here, and memchr finds each of them sooner than a loop over the characters.
std::size_t endOfLine(std::string_view text, std::size_t at) {
  const std::size_t lineFeed = std::min(text.find('\n', at), text.size());
  return std::min(text.substr(0, lineFeed).find('\r', at), lineFeed);
}

// Whether the header `name` carries credentials. Most names differ in length from both that do, and need no key.
bool namesCredentials(std::string_view name) {
  constexpr std::size_t kShorter = std::string_view("Authorization").size();
  constexpr std::size_t kLonger = std::string_view("Proxy-Authorization").size();
  return (name.size() == kShorter || name.size() == kLonger) && HeaderKey(name).isCredentials();
}

// Whether `text` holds "authorization" in any case, as each line that carries credentials does. The rare letter of the
// name finds it, or finds that it is absent, with memchr; most messages are then left alone without a look at a line.
bool mayHoldCredentials(std::string_view text) {
  constexpr std::string_view kName = "authorization";
  constexpr std::size_t kRareAt = kName.find('z');
  for (const char rare : {'z', 'Z'}) {
    for (std::size_t at = text.find(rare, kRareAt); at != text.npos; at = text.find(rare, at + 1)) {
      if (equalsIgnoreCase(text.substr(at - kRareAt, kName.size()), kName)) return true;
    }
  }
  return false;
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
  if (!mayHoldCredentials(message)) return;
  bool inCredentials = false;
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = endOfLine(message, start);
    const std::string_view line = message.substr(start, end - start);

    std::size_t value = 0;
    if (!line.starts_with(' ') && !line.starts_with('\t')) {
      const std::size_t colon = line.find(':');
      inCredentials = colon != line.npos && namesCredentials(trim(line.substr(0, colon)));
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
