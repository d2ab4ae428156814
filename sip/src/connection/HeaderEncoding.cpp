#include "sip/inc/connection/HeaderEncoding.h"

#include <algorithm>
#include <cstring>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk {
namespace {

constexpr std::size_t kEscapeLength = 3;
constexpr int kDelete = 0x7F;

constexpr std::string_view kVerbatimCredentials[] = {"realm", "nonce", "cnonce", "opaque", "token"};

// The character that the escape at the start of `text` stands for, unless it is a control character.
std::optional<char> escapedCharacter(std::string_view text) {
  if (text.size() < kEscapeLength || hexValue(text[1]) < 0 || hexValue(text[2]) < 0) return std::nullopt;
  const int byte = hexValue(text[1]) * 16 + hexValue(text[2]);
  if (byte < ' ' || byte == kDelete) return std::nullopt;
  return static_cast<char>(byte);
}

// `parameter` is name=value, the first one with the scheme in front.
bool staysVerbatim(std::string_view parameter) {
  std::string_view name = trim(splitOnce(parameter, '=').before);
  name.remove_prefix(name.find_last_of(kBlanks) + 1);
  return std::any_of(std::begin(kVerbatimCredentials), std::end(kVerbatimCredentials),
                     [&](std::string_view verbatim) { return equalsIgnoreCase(name, verbatim); });
}

}  // namespace

bool hasLineBreak(std::string_view text) { return contains(text, '\r') || contains(text, '\n'); }

std::optional<std::string> unfold(std::string_view text) {
  std::string line;
  for (TextHalves halves = splitOnce(text, '\n'); halves.found; halves = splitOnce(text, '\n')) {
    text = trimLeft(halves.after);
    if (text.size() == halves.after.size()) return std::nullopt;
    if (halves.before.ends_with('\r')) halves.before.remove_suffix(1);
    line.append(halves.before).push_back(' ');
  }
  line.append(text);
  if (contains(line, '\r')) return std::nullopt;
  return line;
}

std::string decodeEscapes(std::string_view text) {
  std::string decoded(text.size(), '\0');
  decoded.resize(decodeEscapesInto(text, decoded.data()));
  return decoded;
}

std::size_t decodeEscapesInto(std::string_view text, char* out) {
  char* const start = out;
  // Each piece moves to the front, never behind where it was read, so `out` may share the bytes of `text`.
  const auto put = [&](std::string_view piece) {
    std::memmove(out, piece.data(), piece.size());
    out += piece.size();
  };
  for (std::size_t percent = text.find('%'); percent != text.npos; percent = text.find('%')) {
    const std::optional<char> character = escapedCharacter(text.substr(percent));
    put(text.substr(0, percent));
    *out++ = character.value_or('%');
    text.remove_prefix(percent + (character ? kEscapeLength : 1));
  }
  put(text);
  return static_cast<std::size_t>(out - start);
}

std::string decodeCredentialEscapes(std::string_view credentials) {
  std::string decoded;
  for (const std::string_view parameter : splitRaw(credentials, ',', Shield::kQuotes)) {
    decoded.append(staysVerbatim(parameter) ? std::string(parameter) : decodeEscapes(parameter)).push_back(',');
  }
  decoded.pop_back();
  return decoded;
}

std::string quotedString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace vesk
