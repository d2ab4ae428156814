#pragma once

// Small operations on ASCII text. None depends on the locale, and a view that one of them returns points into its
// argument.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// The text behind a pointer that may be null.
constexpr std::string_view viewOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }

constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
  }
  return true;
}

constexpr bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The first position of `part` at or after `from`, or npos.
constexpr std::size_t findIgnoreCase(std::string_view text, std::string_view part, std::size_t from = 0) {
  for (std::size_t at = from; at <= text.size() && part.size() <= text.size() - at; ++at) {
    if (startsWithIgnoreCase(text.substr(at), part)) return at;
  }
  return std::string_view::npos;
}

constexpr bool containsIgnoreCase(std::string_view text, std::string_view part) {
  return findIgnoreCase(text, part) != std::string_view::npos;
}

constexpr bool contains(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }
constexpr bool contains(std::string_view text, char c) { return text.find(c) != text.npos; }

// Whether `c` is among a handful of characters; cheaper than a search through the C library.
constexpr bool isOneOf(char c, std::string_view few) {
  bool found = false;
  // Unrolled, so that a set that is a constant becomes a few comparisons.
#pragma GCC unroll 8
  for (const char candidate : few) found |= candidate == c;
  return found;
}

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view trimLeft(std::string_view text, std::string_view dropped) {
  while (!text.empty() && isOneOf(text.front(), dropped)) text.remove_prefix(1);
  return text;
}

constexpr std::string_view trimRight(std::string_view text, std::string_view dropped) {
  while (!text.empty() && isOneOf(text.back(), dropped)) text.remove_suffix(1);
  return text;
}

constexpr std::string_view trim(std::string_view text, std::string_view dropped) {
  return trimRight(trimLeft(text, dropped), dropped);
}

// The same for kBlanks, which every header value is trimmed of.
constexpr std::string_view trimLeft(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::string_view trimRight(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::string_view trim(std::string_view text) { return trimRight(trimLeft(text)); }

// A text cut in two. When the separator was not `found`, `before` is the whole text and `after` is empty.
struct TextHalves {
  std::string_view before;
  std::string_view after;
  bool found = false;
};

// Cuts at the first occurrence of the separator, which belongs to neither half.
constexpr TextHalves splitOnce(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == text.npos) return {text, text.substr(text.size()), false};
  return {text.substr(0, at), text.substr(at + separator.size()), true};
}

constexpr TextHalves splitOnce(std::string_view text, char separator) {
  return splitOnce(text, std::string_view(&separator, 1));
}

// The text without one enclosing pair of double quotes, if it has one. Escapes are left as they are.
constexpr std::string_view unquote(std::string_view text) {
  const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
  return quoted ? text.substr(1, text.size() - 2) : text;
}

// The text without any of its double quotes.
inline std::string removeQuotes(std::string_view text) {
  std::string result(text);
  std::erase(result, '"');
  return result;
}

// The decimal digits with which the text begins.
constexpr std::string_view leadingDigits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return text.substr(0, count);
}

// The value of a text made of one or more digits and nothing else (no sign, no blank), if it fits `Number`.
template <std::integral Number = std::uint32_t>
constexpr std::optional<Number> readDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Ten times this value and a digit fit only a digit up to the last of the largest value.
  constexpr Number kLastTens = std::numeric_limits<Number>::max() / 10;
  constexpr Number kLastDigit = std::numeric_limits<Number>::max() % 10;
  // No value of fewer digits than the largest value has can exceed it.
  const bool mayExceed = text.size() > std::numeric_limits<Number>::digits10;
  Number value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<Number>(c - '0');
    if (mayExceed && (value > kLastTens || (value == kLastTens && digit > kLastDigit))) return std::nullopt;
    value = static_cast<Number>(value * 10 + digit);
  }
  return value;
}

// As readDecimal, but a number too large for `Number` gives its largest value.
template <std::integral Number = std::uint32_t>
constexpr std::optional<Number> readDecimalSaturating(std::string_view text) {
  if (text.empty() || leadingDigits(text).size() != text.size()) return std::nullopt;
  return readDecimal<Number>(text).value_or(std::numeric_limits<Number>::max());
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char letter = toLowerAscii(c);
  return letter >= 'a' && letter <= 'f' ? letter - 'a' + 10 : -1;
}

// The bytes that pairs of hexadecimal digits stand for; nothing for an odd length or any other character.
inline std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

// Two lower-case hexadecimal digits for each byte.
inline std::string encodeHex(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte / 16];
    text += kDigits[byte % 16];
  }
  return text;
}

}  // namespace vesk
