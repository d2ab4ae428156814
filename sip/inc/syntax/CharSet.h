#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vesk {

// A set of bytes as a table built at compile time.
class CharSet {
 public:
  constexpr explicit CharSet(std::string_view members) { add(members); }

  constexpr CharSet operator+(std::string_view more) const {
    CharSet sum = *this;
    sum.add(more);
    return sum;
  }

  constexpr bool contains(char c) const { return m_members[static_cast<unsigned char>(c)]; }

  // The number of members with which the text begins. Every received value is spanned byte by byte, so the bytes are
  // tested four at a time while four remain, with one test of the end for the four.
  constexpr std::size_t span(std::string_view text) const {
    constexpr std::size_t kStep = 4;
    std::size_t count = 0;
    for (; count + kStep <= text.size(); count += kStep) {
      if (!contains(text[count])) return count;
      if (!contains(text[count + 1])) return count + 1;
      if (!contains(text[count + 2])) return count + 2;
      if (!contains(text[count + 3])) return count + 3;
    }
    while (count < text.size() && contains(text[count])) ++count;
    return count;
  }

  // Whether the text holds members only; true for the empty text.
  constexpr bool covers(std::string_view text) const { return span(text) == text.size(); }

 private:
  constexpr void add(std::string_view members) {
    for (const char c : members) m_members[static_cast<unsigned char>(c)] = true;
  }

  std::array<bool, 256> m_members{};
};

namespace chars {

// RFC 3261, 25.1. The sets of URI parts leave out the "%" HEX HEX escapes, which grammar::escapedRun adds.
inline constexpr CharSet kDigit("0123456789");
inline constexpr CharSet kHexDigit = kDigit + "ABCDEFabcdef";
inline constexpr CharSet kAlpha("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
inline constexpr CharSet kAlnum = kAlpha + "0123456789";
inline constexpr CharSet kToken = kAlnum + "-.!%*_+`'~";
inline constexpr CharSet kWord = kToken + "()<>:\\\"/[]?{}";
inline constexpr CharSet kLabel = kAlnum + "-";
inline constexpr CharSet kScheme = kAlnum + "+-.";
inline constexpr CharSet kUnreserved = kAlnum + "-_.!~*'()";
inline constexpr CharSet kUric = kUnreserved + ";/?:@&=+$,";
inline constexpr CharSet kUser = kUnreserved + "$&+,/;=?";
inline constexpr CharSet kPassword = kUnreserved + "$&+,=";
inline constexpr CharSet kUriParam = kUnreserved + "$&+/:[]";
inline constexpr CharSet kUriHeader = kUnreserved + "$+/:?[]";

// RFC 3966, 3.
inline constexpr CharSet kVisualSeparator("-.()");
inline constexpr CharSet kPhoneDigit = kVisualSeparator + "0123456789";
inline constexpr CharSet kPhoneDigitHex = kPhoneDigit + "ABCDEFabcdef*#";
inline constexpr CharSet kTelParamName = kAlnum + "-";

// Tests a byte given as an int, as SipStrStream::peek returns it: 1 or 0.
constexpr int holds(const CharSet& set, int c) { return c >= 0 && c < 0x80 && set.contains(static_cast<char>(c)); }

}  // namespace chars
}  // namespace vesk

constexpr int RzSipIsDigit(int c) { return vesk::chars::holds(vesk::chars::kDigit, c); }
constexpr int RzSipIsHexDigit(int c) { return vesk::chars::holds(vesk::chars::kHexDigit, c); }
constexpr int RzSipIsAlpha(int c) { return vesk::chars::holds(vesk::chars::kAlpha, c); }
constexpr int RzSipIsAlnum(int c) { return vesk::chars::holds(vesk::chars::kAlnum, c); }
constexpr int RzSipIsUnreserved(int c) { return vesk::chars::holds(vesk::chars::kUnreserved, c); }
constexpr int RzSipIsToken(int c) { return vesk::chars::holds(vesk::chars::kToken, c); }
constexpr int RzTelIsVisualSeparator(int c) { return vesk::chars::holds(vesk::chars::kVisualSeparator, c); }
