// The grammar of header values, which stands on that of the addresses they may hold.

#include <algorithm>
#include <array>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/TelAddress.h"

namespace vesk::grammar {
namespace {

// Printable ASCII without the quote, the angle brackets and the semicolon.
constexpr CharSet kPlain = chars::kAlnum + "!#$%&'()*+,-./:=?@[\\]^_`{|}~";

// Each name is compared with those before it, so a longer list is left to the full reading, whose search for a repeated
// name stays cheap however long the list.
constexpr std::size_t kMostPlainParameters = 8;

struct Piece {
  std::size_t length = 0;
  bool endsRun = false;
};

// A URI of another scheme; one that calls itself SIP must parse as such.
std::size_t bracketedAbsoluteUri(std::string_view text) {
  const std::string_view uri = text.substr(1);
  if (uri.starts_with("sip:") || uri.starts_with("sips:")) return 0;
  const std::size_t length = absoluteUri(uri);
  return length != 0 && uri.substr(length).starts_with('>') ? length + 2 : 0;
}

Piece bracketedUri(std::string_view text) {
  if (const std::size_t sip = SipAddress::bracketedLength(text)) return {sip};
  if (text.starts_with("<tel:")) {
    if (const std::size_t tel = TelAddress::bracketedLength(text)) return {tel, true};
    SIP_ERROR("SipHeaderMatchIHeaderChars::doMatch | Tel Match Failed , Match with Abs URI");
  }
  return {bracketedAbsoluteUri(text)};
}

// Plain characters and, with kSip, the SIP URIs in angle brackets that headerChars reads as well; 0 when the run
// holds anything else.
template <PlainUris kUris>
std::size_t plainRun(std::string_view text) {
  std::size_t length = kPlain.span(text);
  while (kUris == PlainUris::kSip && length < text.size() && text[length] == '<') {
    const std::size_t uri = SipAddress::bracketedLength(text.substr(length));
    if (uri == 0) return 0;
    length += uri;
    length += kPlain.span(text.substr(length));
  }
  return length;
}

template <PlainUris kUris>
bool isPlainValue(std::string_view text) {
  std::size_t run = plainRun<kUris>(text);
  while (run != 0 && run < text.size() && text[run] == ' ') {
    const std::size_t next = plainRun<kUris>(text.substr(run + 1));
    if (next == 0) return false;
    run += 1 + next;
  }
  return run != 0 && isTokenParameterList(text.substr(run));
}

}  // namespace

std::size_t headerChars(std::string_view text) {
  std::size_t length = 0;
  while (true) {
    length += kPlain.span(text.substr(length));
    const std::string_view rest = text.substr(length);
    if (rest.empty() || isOneOf(rest.front(), "; \t\r\n")) return length;
    if (!isOneOf(rest.front(), "\"<")) {
      SIP_TRACE("SipHeaderMatchIHeaderChars::doMatch - bad character 0x%02x", static_cast<unsigned char>(rest.front()));
      return 0;
    }

    const Piece piece = rest.front() == '<' ? bracketedUri(rest) : Piece{quotedString(rest)};
    length += piece.length;
    if (piece.length == 0 || piece.endsRun) return length;
  }
}

std::size_t plainHeaderValue(std::string_view text) { return spacedRuns(text, headerChars); }

bool isTokenParameterList(std::string_view text) {
  // The names seen so far, by where they start and how long they are. Most lists hold one or two, so the room is left
  // unset and only the first `count` places are written and read.
  std::array<const char*, kMostPlainParameters> nameStarts;
  std::array<std::size_t, kMostPlainParameters> nameSizes;
  std::size_t count = 0;
  while (!text.empty()) {
    if (text.front() != ';' || count == kMostPlainParameters) return false;
    const std::string_view name = text.substr(1, token(text.substr(1)));
    if (name.empty()) return false;
    for (std::size_t seen = 0; seen < count; ++seen) {
      if (equalsIgnoreCase(std::string_view(nameStarts[seen], nameSizes[seen]), name)) return false;
    }
    nameStarts[count] = name.data();
    nameSizes[count++] = name.size();
    text.remove_prefix(1 + name.size());
    if (!text.starts_with('=')) continue;

    const std::string_view value = text.substr(1, token(text.substr(1)));
    text.remove_prefix(1 + value.size());
    // A token that a colon follows may begin an IPv6 address, which the full reading knows.
    if (value.empty() || text.starts_with(':')) return false;
  }
  return true;
}

bool isPlainValueWithTokenParameters(std::string_view text, PlainUris uris) {
  return uris == PlainUris::kSip ? isPlainValue<PlainUris::kSip>(text) : isPlainValue<PlainUris::kNone>(text);
}

}  // namespace vesk::grammar
