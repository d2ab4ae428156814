#include "framework/coreutils/StringQuoting.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/Text.h"

using vesk::hexValue;

namespace {

// The letters, the digits and some marks.
class CharacterSet {
 public:
  constexpr explicit CharacterSet(std::string_view marks) {
    for (char c = '0'; c <= '9'; ++c) add(c);
    for (char c = 'A'; c <= 'Z'; ++c) add(c);
    for (char c = 'a'; c <= 'z'; ++c) add(c);
    for (const char c : marks) add(c);
  }

  constexpr bool has(unsigned char c) const { return m_members[c]; }

 private:
  constexpr void add(unsigned char c) { m_members[c] = true; }

  std::array<bool, 256> m_members{};
};

constexpr CharacterSet kTokenCharacters("`!%'*+-_~");
constexpr CharacterSet kUriCharacters("!$&'()*+,-./:;=?_~");
constexpr CharacterSet kHttpCharacters("!$&'()*+,-./?_~");

constexpr unsigned int kUriMode = 0;
constexpr unsigned int kHttpMode = 1;
constexpr size_t kMaxDelimiters = 32;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool isToken(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return kTokenCharacters.has(c); });
}

bool needsBackslash(char c) { return c == '"' || c == '\\'; }

}  // namespace

unsigned int rzKelStrqlen(const char* text) {
  if (!text) return 0;
  const std::string_view view(text);
  if (isToken(view)) return view.size();
  return view.size() + std::count_if(view.begin(), view.end(), needsBackslash) + 2;
}

unsigned int rzKelStrquote(char* dst, const char* src, unsigned int size) {
  if (!dst || !src || size < 2) return 0;
  const std::string_view text(src);
  unsigned int length = 0;

  if (isToken(text)) {
    length = text.copy(dst, size - 1);
  } else if (size >= sizeof "\"\"") {
    const unsigned int closingQuoteLimit = size - 2;
    dst[length++] = '"';
    for (const char c : text) {
      if (length + (needsBackslash(c) ? 2 : 1) > closingQuoteLimit) break;
      if (needsBackslash(c)) dst[length++] = '\\';
      dst[length++] = c;
    }
    dst[length++] = '"';
  }
  dst[length] = '\0';
  return length;
}

void rzKelStrDequote(char* text) {
  if (!text || *text != '"') return;
  char* out = text;
  for (const char* in = text + 1; *in; ++in) {
    if (*in == '\\' && in[1]) ++in;
    *out++ = *in;
  }
  if (out != text && out[-1] == '"') --out;
  *out = '\0';
}

char* rzKelStrqtok(char* text, const char* delimiters, char** next) {
  if (!text || !delimiters || !next) return nullptr;
  const std::string_view delimiterSet = std::string_view(delimiters).substr(0, kMaxDelimiters);
  const auto isDelimiter = [delimiterSet](char c) { return delimiterSet.find(c) != std::string_view::npos; };

  while (isDelimiter(*text)) ++text;
  char* end = text;
  for (bool quoted = false; *end && (quoted || !isDelimiter(*end)); ++end) {
    if (*end == '"') {
      quoted = !quoted;
    } else if (quoted && *end == '\\' && end[1]) {
      ++end;
    }
  }

  *next = *end ? end + 1 : end;
  *end = '\0';
  return end == text ? nullptr : text;
}

unsigned int rzKelStrURIQuote(char* dst, const unsigned char* src, unsigned int size) {
  return rzKelStrURIQuoteByMode(dst, src, size, kUriMode);
}

unsigned int rzKelStrURIQuoteForHttp(char* dst, const unsigned char* src, unsigned int size) {
  return rzKelStrURIQuoteByMode(dst, src, size, kHttpMode);
}

unsigned int rzKelStrURIQuoteByMode(char* dst, const unsigned char* src, unsigned int size, unsigned int mode) {
  if (!dst || !src || size == 0) return 0;
  const CharacterSet& unescaped = mode == kUriMode ? kUriCharacters : kHttpCharacters;
  unsigned int length = 0;

  for (; *src; ++src) {
    const bool plain = unescaped.has(*src);
    if (size - length <= (plain ? 1U : 3U)) break;
    if (plain) {
      dst[length++] = static_cast<char>(*src);
    } else {
      dst[length++] = '%';
      dst[length++] = kHexDigits[*src / 16];
      dst[length++] = kHexDigits[*src % 16];
    }
  }
  dst[length] = '\0';
  return length;
}

void rzKelStrURIDequote(char* text) {
  if (!text) return;
  char* out = text;
  const char* in = text;
  while (*in) {
    const int high = *in == '%' ? hexValue(in[1]) : -1;
    const int low = high >= 0 ? hexValue(in[2]) : -1;
    if (low >= 0) {
      *out++ = static_cast<char>(high * 16 + low);
      in += 3;
      continue;
    }
    // A malformed escape is kept together with the character that spoils it, even when that is another '%'.
    int kept = 1;
    if (*in == '%') kept = high >= 0 ? 3 : 2;
    for (; kept > 0 && *in; --kept) *out++ = *in++;
  }
  *out = '\0';
}
