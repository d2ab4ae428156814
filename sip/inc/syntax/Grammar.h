#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sip/inc/syntax/CharSet.h"

// The rules of RFC 3261 (25.1) and RFC 3966 (3). Each answers how many bytes it matches at the start of the text, 0
// for no match. None allocates or reads past the view.
namespace vesk::grammar {

using Rule = std::size_t (*)(std::string_view text);

// General rules.

inline std::size_t token(std::string_view text) { return chars::kToken.span(text); }
// "%" HEX HEX
std::size_t escape(std::string_view text);
// A run of members of the set and of escapes.
std::size_t escapedRun(std::string_view text, const CharSet& set);
// Blanks with at most one line break among them, which a blank must follow.
std::size_t lws(std::string_view text);
// The character with optional white space on both sides: SEMI, EQUAL, COMMA and their like.
std::size_t separator(std::string_view text, char c);
// Matches of the rule separated by white space, which counts only when another match follows it.
std::size_t spacedRuns(std::string_view text, Rule rule);
std::size_t utf8NonAscii(std::string_view text);
inline std::size_t doubleQuote(std::string_view text) { return text.starts_with('"') ? 1 : 0; }
// One step through the inside of a quoted string: a character, a backslash pair or white space.
std::size_t quotedElement(std::string_view text);
// A quoted string with both its quotes.
std::size_t quotedString(std::string_view text);

// A quoted string that opens and closes with whatever the rule `delimiter` matches.
template <typename Delimiter>
std::size_t delimitedString(std::string_view text, Delimiter delimiter) {
  std::size_t length = delimiter(text);
  if (length == 0) return 0;
  while (true) {
    const std::string_view rest = text.substr(length);
    if (const std::size_t closing = delimiter(rest)) return length + closing;
    const std::size_t element = quotedElement(rest);
    if (element == 0) return 0;
    length += element;
  }
}

// Hosts.

std::size_t domainLabel(std::string_view text);
std::size_t hostname(std::string_view text);
std::size_t decOctet(std::string_view text);
std::size_t ipv4Address(std::string_view text);
inline constexpr std::size_t kIpv4Octets = 4;
// The same, giving the four numbers in the order written.
std::size_t ipv4Address(std::string_view text, std::span<std::uint8_t, kIpv4Octets> octets);
std::size_t h16(std::string_view text);
std::size_t ipv6Address(std::string_view text);
// An IPv4 address that is a whole host: one that no label or dot follows, which cannot be the start of a longer name.
std::size_t ipv4Host(std::string_view text, std::span<std::uint8_t, kIpv4Octets> octets);
// A host name, an IPv4 address, or an IPv6 address in square brackets.
std::size_t host(std::string_view text);
// The same, giving the numbers of a host that is an IPv4 address, and nothing for any other.
std::size_t host(std::string_view text, std::optional<std::array<std::uint8_t, kIpv4Octets>>& ipv4);

// SIP URIs.

std::size_t scheme(std::string_view text);
// The user and, after a colon, the password; without the "@".
std::size_t userInfo(std::string_view text);
// Tokens separated by white space, or one quoted string.
std::size_t displayName(std::string_view text);
// The name or the value of a URI parameter.
inline std::size_t uriParam(std::string_view text) { return escapedRun(text, chars::kUriParam); }
// "?" and one or more complete name=value pairs.
std::size_t uriHeaders(std::string_view text);
// An absolute URI in its opaque form only (no "/" after the colon).
std::size_t absoluteUri(std::string_view text);

// Tel URIs.

inline std::size_t phoneDigits(std::string_view text) { return chars::kPhoneDigit.span(text); }
std::size_t globalNumber(std::string_view text);
std::size_t localNumber(std::string_view text);
std::size_t phoneContext(std::string_view text);

// Listening URIs, in which "%22" may stand for a double quote.

std::size_t serverQuote(std::string_view text);
std::size_t serverToken(std::string_view text);
// A quoted string with unescaped quotes inside. It ends at the even-numbered quote that ";" or the end follows.
std::size_t nestedQuotedString(std::string_view text);

// Header values.

// Printable characters, quoted strings and URIs in angle brackets, up to white space or ";".
std::size_t headerChars(std::string_view text);
// Runs of headerChars separated by white space: the value of any header but the authentication headers.
std::size_t plainHeaderValue(std::string_view text);
// The value of a header parameter: token, quoted string, host or bare IPv6 address.
std::size_t genericValue(std::string_view text);

// The shapes of most values that peers write, which these recognise in one pass. Each text that they accept,
// plainHeaderValue and a parameter list accept too; what they do not accept is left to those.
// Parameters, each ";" token or ";" token "=" token, each name once, without white space.
bool isTokenParameterList(std::string_view text);
// Whether a plain value may hold SIP URIs in angle brackets. Reading one may write log lines, which the full reading
// of a value that is not plain would write again.
enum class PlainUris { kNone, kSip };
// Printable characters without quotes or angle brackets, in runs that single spaces part, and such parameters. With
// kSip, a run may also hold SIP URIs in angle brackets.
bool isPlainValueWithTokenParameters(std::string_view text, PlainUris uris = PlainUris::kNone);

}  // namespace vesk::grammar
