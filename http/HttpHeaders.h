#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The header lines of one HTTP message, in order.
class HttpHeaders {
 public:
  struct Header {
    std::string name;
    std::string value;
  };

  static constexpr size_t kCapacity = 20;

  // False when the table is full.
  bool append(std::string_view name, std::string_view value);

  // The first header spelled exactly like this, or null.
  Header* findExact(std::string_view name);

  // The first header whose name begins like this, ignoring case; or null.
  const Header* findByPrefix(std::string_view prefix) const;

  // This ignores case.
  void remove(std::string_view name);
  // This one does not.
  void removeExact(std::string_view name);

  void clear() { m_headers.clear(); }
  auto begin() const { return m_headers.begin(); }
  auto end() const { return m_headers.end(); }

 private:
  std::vector<Header> m_headers;
};

// Whether a text may stand in a header line: it holds no line break.
bool staysOnOneLine(std::string_view text);

// Whether it may stand in a request line: it holds no blank or control character either.
bool isOneWord(std::string_view text);

}  // namespace vesk
