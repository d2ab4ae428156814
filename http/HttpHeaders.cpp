#include "http/HttpHeaders.h"

#include <algorithm>

#include "base/Text.h"

namespace vesk {

bool HttpHeaders::append(std::string_view name, std::string_view value) {
  if (m_headers.size() == kCapacity) return false;
  // Texts that were handed out stay where they are.
  m_headers.reserve(kCapacity);
  m_headers.push_back({std::string(name), std::string(value)});
  return true;
}

HttpHeaders::Header* HttpHeaders::findExact(std::string_view name) {
  const auto found =
      std::find_if(m_headers.begin(), m_headers.end(), [&](auto& header) { return header.name == name; });
  return found == m_headers.end() ? nullptr : &*found;
}

const HttpHeaders::Header* HttpHeaders::findByPrefix(std::string_view prefix) const {
  const auto found =
      std::find_if(begin(), end(), [&](auto& header) { return startsWithIgnoreCase(header.name, prefix); });
  return found == end() ? nullptr : &*found;
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(m_headers, [&](const Header& header) { return equalsIgnoreCase(header.name, name); });
}

void HttpHeaders::removeExact(std::string_view name) {
  std::erase_if(m_headers, [&](const Header& header) { return header.name == name; });
}

bool staysOnOneLine(std::string_view text) { return text.find_first_of("\r\n") == text.npos; }

bool isOneWord(std::string_view text) {
  constexpr unsigned char kDelete = 0x7F;
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == kDelete; });
}

}  // namespace vesk
