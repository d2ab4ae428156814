#include "sip/inc/syntax/Grammar.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "base/Log.h"
#include "base/Text.h"

namespace vesk::grammar {
namespace {

constexpr std::size_t kEscapeLength = 3;
constexpr int kIpv6Groups = 8;
constexpr int kGroupsOfIpv4Tail = 2;

// NUL stands in past the end: no rule that looks ahead accepts it.
char charAt(std::string_view text, std::size_t index) { return index < text.size() ? text[index] : '\0'; }

std::size_t skipBlanks(std::string_view text, std::size_t from) {
  while (from < text.size() && isOneOf(text[from], kBlanks)) ++from;
  return from;
}

bool hasOtherThanSeparators(std::string_view digits) { return !chars::kVisualSeparator.covers(digits); }

// From 0 to 255, with no leading zero (RFC 3986, 3.2.2). A fourth digit is enough to refuse a longer run. Every
// address of a received request passes here, so the digits are read as they are counted, one by one without a loop.
struct DecOctet {
  std::size_t length = 0;  // 0 for no match
  unsigned value = 0;
};

constexpr bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The dec-octet that begins `from` bytes into the text. It is built into each reading of an address, since a call
// for each octet costs about as much as reading the octet.
[[gnu::always_inline]] inline DecOctet readDecOctet(std::string_view text, std::size_t from = 0) {
  constexpr unsigned kLargest = 255;
  constexpr unsigned kBase = 10;
  const auto digitAt = [text, from](std::size_t place) {
    return from + place < text.size() && isDigit(text[from + place]);
  };
  const auto valueAt = [text, from](std::size_t place) { return static_cast<unsigned>(text[from + place] - '0'); };
  if (!digitAt(0)) return {};
  DecOctet octet{1, valueAt(0)};
  if (!digitAt(1)) return octet;
  if (octet.value == 0) return {};
  octet = {2, octet.value * kBase + valueAt(1)};
  if (!digitAt(2)) return octet;
  octet = {3, octet.value * kBase + valueAt(2)};
  return digitAt(3) || octet.value > kLargest ? DecOctet() : octet;
}

// Calls `keep` with the place and the number of each dec-octet of a matching address.
template <typename Keep>
std::size_t readIpv4Address(std::string_view text, Keep keep) {
  DecOctet octet = readDecOctet(text);
  if (octet.length == 0) return 0;
  keep(0, octet.value);
  std::size_t length = octet.length;
  for (std::size_t place = 1; place < kIpv4Octets; ++place) {
    if (charAt(text, length) != '.') return 0;
    octet = readDecOctet(text, ++length);
    if (octet.length == 0) {
      SIP_TRACE("MatchIPV4Address pos %lu did not match dec-octet", length);
      return 0;
    }
    keep(place, octet.value);
    length += octet.length;
  }
  return length;
}

}  // namespace

std::size_t escape(std::string_view text) {
  const bool matches = text.size() >= kEscapeLength && text[0] == '%' && chars::kHexDigit.covers(text.substr(1, 2));
  return matches ? kEscapeLength : 0;
}

std::size_t escapedRun(std::string_view text, const CharSet& set) {
  std::size_t length = set.span(text);
  while (escape(text.substr(length)) != 0) {
    length += kEscapeLength;
    length += set.span(text.substr(length));
  }
  return length;
}

std::size_t lws(std::string_view text) {
  const std::size_t blanks = skipBlanks(text, 0);
  if (charAt(text, blanks) != '\r') return blanks;
  if (charAt(text, blanks + 1) != '\n') return 0;

  const std::size_t nextLine = blanks + 2;
  const std::size_t length = skipBlanks(text, nextLine);
  return length > nextLine && charAt(text, length) != '\r' ? length : 0;
}

std::size_t separator(std::string_view text, char c) {
  const std::size_t before = lws(text);
  if (!text.substr(before).starts_with(c)) return 0;
  return before + 1 + lws(text.substr(before + 1));
}

std::size_t spacedRuns(std::string_view text, Rule rule) {
  std::size_t length = rule(text);
  while (length != 0) {
    const std::size_t space = lws(text.substr(length));
    const std::size_t run = space != 0 ? rule(text.substr(length + space)) : 0;
    if (run == 0) break;
    length += space + run;
  }
  return length;
}

std::size_t utf8NonAscii(std::string_view text) {
  // The leading one bits of the first byte count the bytes; a continuation byte has exactly one.
  constexpr std::size_t kLongest = 6;
  const auto leadingOnes = [](char c) -> std::size_t { return std::countl_one(static_cast<unsigned char>(c)); };

  const std::size_t length = leadingOnes(charAt(text, 0));
  if (length < 2 || length > kLongest) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (leadingOnes(charAt(text, i)) != 1) return 0;
  }
  return length;
}

std::size_t quotedElement(std::string_view text) {
  if (text.empty() || text == "\\") {
    SIP_TRACE("SipMatchQuotedString::doMatch - end of string without end quote");
    return 0;
  }
  const auto byte = static_cast<unsigned char>(text.front());
  if (byte == '\\') {
    if (!isOneOf(text[1], "\r\n")) return 2;
    SIP_TRACE("SipMatchQuotedString::doMatch - cannot escape CR or LF");
    return 0;
  }
  if (byte > ' ' && byte <= '~') return 1;

  std::size_t length = 0;
  if (isOneOf(text.front(), kWhiteSpace)) {
    length = lws(text);
    if (length == 0) SIP_TRACE("SipMatchQuotedString::doMatch - invalid LWS");
  } else if (byte >= 0x80) {
    length = utf8NonAscii(text);
    if (length == 0) SIP_TRACE("SipMatchQuotedString::doMatch - invalid UTF8 non-ascii");
  } else {
    SIP_TRACE("SipMatchQuotedString::doMatch - bad character 0x%02x", byte);
  }
  return length;
}

std::size_t quotedString(std::string_view text) { return delimitedString(text, doubleQuote); }

std::size_t domainLabel(std::string_view text) {
  const std::size_t length = chars::kLabel.span(text);
  return length != 0 && text.front() != '-' && text[length - 1] != '-' ? length : 0;
}

std::size_t hostname(std::string_view text) {
  std::size_t length = 0;
  char topLabelStart = '\0';
  while (const std::size_t label = domainLabel(text.substr(length))) {
    topLabelStart = text[length];
    length += label;
    if (charAt(text, length) != '.') break;
    ++length;
  }
  return chars::kAlpha.contains(topLabelStart) ? length : 0;
}

std::size_t decOctet(std::string_view text) { return readDecOctet(text).length; }

std::size_t ipv4Address(std::string_view text) {
  return readIpv4Address(text, [](std::size_t /*place*/, unsigned /*value*/) {});
}

std::size_t ipv4Address(std::string_view text, std::span<std::uint8_t, kIpv4Octets> octets) {
  return readIpv4Address(
      text, [octets](std::size_t place, unsigned value) { octets[place] = static_cast<std::uint8_t>(value); });
}

std::size_t ipv4Host(std::string_view text, std::span<std::uint8_t, kIpv4Octets> octets) {
  const std::size_t address = ipv4Address(text, octets);
  const char next = charAt(text, address);
  return address != 0 && next != '.' && !chars::kLabel.contains(next) ? address : 0;
}

std::size_t h16(std::string_view text) {
  const std::size_t length = chars::kHexDigit.span(text);
  return length <= 4 ? length : 0;
}

std::size_t ipv6Address(std::string_view text) {
  std::size_t length = h16(text);
  if (length == 0 && !text.starts_with("::")) return 0;

  int groupsLeft = length != 0 ? kIpv6Groups - 1 : kIpv6Groups;
  bool compressed = false;
  while (groupsLeft > 0 && charAt(text, length) == ':') {
    // "::" counts by itself and stands for at least one group; a single colon counts only with the group after it.
    std::size_t groupStart = length + 1;
    if (!compressed && charAt(text, groupStart) == ':') {
      compressed = true;
      length = ++groupStart;
      if (--groupsLeft == 0) break;
    }
    const std::string_view rest = text.substr(groupStart);
    if (const std::size_t tail = groupsLeft >= kGroupsOfIpv4Tail ? ipv4Address(rest) : 0) {
      length = groupStart + tail;
      groupsLeft -= kGroupsOfIpv4Tail;
      break;
    }
    const std::size_t group = h16(rest);
    if (group == 0) break;
    length = groupStart + group;
    --groupsLeft;
  }
  return compressed || groupsLeft == 0 ? length : 0;
}

std::size_t host(std::string_view text) {
  std::optional<std::array<std::uint8_t, kIpv4Octets>> ipv4;
  return host(text, ipv4);
}

std::size_t host(std::string_view text, std::optional<std::array<std::uint8_t, kIpv4Octets>>& ipv4) {
  if (text.starts_with('[')) {
    const std::size_t address = ipv6Address(text.substr(1));
    if (address == 0) return 0;
    if (charAt(text, 1 + address) == ']') return address + 2;
    SIP_TRACE("SipMatchHost ']' missing");
    return 0;
  }
  if (!chars::kAlnum.contains(charAt(text, 0))) {
    SIP_TRACE("SipMatchHost invalid character 0x%02x", text.empty() ? 0xff : static_cast<unsigned char>(text.front()));
    return 0;
  }
  // A name that ends in a digit is not a hostname: most hosts that peers write are addresses, which need not be read
  // twice.
  if (chars::kDigit.contains(text.front())) {
    std::array<std::uint8_t, kIpv4Octets> octets{};
    if (const std::size_t address = ipv4Host(text, octets)) {
      ipv4 = octets;
      return address;
    }
  }
  const std::size_t name = hostname(text);
  return name != 0 ? name : ipv4Address(text);
}

std::size_t scheme(std::string_view text) {
  return chars::kAlpha.contains(charAt(text, 0)) ? chars::kScheme.span(text) : 0;
}

std::size_t userInfo(std::string_view text) {
  const std::size_t user = escapedRun(text, chars::kUser);
  if (user == 0 || charAt(text, user) != ':') return user;
  return user + 1 + escapedRun(text.substr(user + 1), chars::kPassword);
}

std::size_t displayName(std::string_view text) {
  const std::size_t tokens = spacedRuns(text, token);
  return tokens != 0 ? tokens : quotedString(text);
}

std::size_t uriHeaders(std::string_view text) {
  if (!text.starts_with('?')) return 0;
  std::size_t length = 0;
  do {
    const std::size_t name = escapedRun(text.substr(++length), chars::kUriHeader);
    length += name;
    if (name == 0 || charAt(text, length) != '=') return 0;
    ++length;
    length += escapedRun(text.substr(length), chars::kUriHeader);
  } while (charAt(text, length) == '&');
  return length;
}

std::size_t absoluteUri(std::string_view text) {
  const std::size_t colon = scheme(text);
  if (colon == 0 || charAt(text, colon) != ':' || charAt(text, colon + 1) == '/') return 0;
  const std::size_t opaque = escapedRun(text.substr(colon + 1), chars::kUric);
  return opaque != 0 ? colon + 1 + opaque : 0;
}

std::size_t globalNumber(std::string_view text) {
  if (!text.starts_with('+')) {
    SIP_TRACE("TelAddressMatchGlobalPhoneNumber: Did not find '+' for global phone number");
    return 0;
  }
  const std::size_t length = phoneDigits(text.substr(1));
  if (hasOtherThanSeparators(text.substr(1, length))) return 1 + length;
  SIP_TRACE(length == 0 ? "TelAddressMatchGlobalPhoneNumber: No phonedigit found"
                        : "TelAddressMatchGlobalPhoneNumber: no DIGIT in Stream");
  return 0;
}

std::size_t localNumber(std::string_view text) {
  const std::size_t length = chars::kPhoneDigitHex.span(text);
  if (hasOtherThanSeparators(text.substr(0, length))) return length;
  SIP_TRACE(length == 0 ? "TelAddressMatchLocalPhoneNumber: Did not find phonedigithex to start local phonenumber"
                        : "TelAddressMatchLocalPhoneNumber: no (HEXDIG / '*' / '#') in Stream");
  return 0;
}

std::size_t phoneContext(std::string_view text) {
  std::size_t length = hostname(text);
  if (length == 0) length = globalNumber(text);
  if (length == 0) SIP_TRACE("TelAddressMatchContext: Could not match descriptor BNF");
  return length;
}

std::size_t serverQuote(std::string_view text) { return text.starts_with("%22") ? kEscapeLength : doubleQuote(text); }

std::size_t serverToken(std::string_view text) {
  const std::size_t length = token(text);
  return std::min(length, text.substr(0, length).find("%22"));
}

std::size_t nestedQuotedString(std::string_view text) {
  if (!text.starts_with('"')) return 0;
  bool open = true;
  std::size_t length = 1;
  while (const std::size_t element = quotedElement(text.substr(length))) {
    const bool quote = text[length] == '"';
    length += element;
    if (!quote) continue;
    open = !open;
    if (!open && (length == text.size() || text[length] == ';')) return length;
  }
  return 0;
}

std::size_t genericValue(std::string_view text) {
  // A token holds every character of a host but the colon, so most values need no further look.
  const std::size_t asToken = token(text);
  if (asToken != 0 && charAt(text, asToken) != ':') return asToken;

  std::size_t other = quotedString(text);
  if (other == 0) other = ipv6Address(text);
  if (other == 0) other = host(text);
  return std::max(asToken, other);
}

}  // namespace vesk::grammar
