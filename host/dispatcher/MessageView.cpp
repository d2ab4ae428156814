/*
 * Reads parts of a SIP message straight from its text, line by line, without building a parsed
 * form. Header lookups skip the start line, then take lines off a local view until the name
 * matches or an empty line ends the headers. The results are views into the message's text, so
 * they are good only as long as that text is.
 */
#include "host/dispatcher/MessageView.h"

#include <optional>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderNames.h"

namespace vesk::host {
namespace {

// Takes the next line off `rest`, with its continuation lines (RFC 3261, 7.3.1).
std::string_view takeLine(std::string_view& rest) {
  size_t end = rest.find('\n');
  // An empty line has its line feed at 0 or 1 and is not continued; otherwise a body that begins
  // with a blank would be joined to it.
  while (end != rest.npos && end > 1 && end + 1 < rest.size() && isOneOf(rest[end + 1], kBlanks)) {
    end = rest.find('\n', end + 1);
  }
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == rest.npos ? rest.size() : end + 1);
  return trimRight(line, "\r");
}

std::string_view afterStartLine(std::string_view text) {
  takeLine(text);
  return text;
}

// Takes lines off `rest` up to the next header of that name. The name asked for is made long once, not for each line.
std::optional<std::string_view> takeHeader(std::string_view& rest, std::string_view name) {
  const std::string_view wanted = longHeaderName(name);
  // An empty line ends the search, so body text is not taken for a header. On a match `rest`
  // begins just after that header, where headers() goes on.
  for (std::string_view line = takeLine(rest); !line.empty(); line = takeLine(rest)) {
    const size_t colon = line.find(':');
    if (colon != line.npos && equalsIgnoreCase(longHeaderName(trim(line.substr(0, colon), kWhiteSpace)), wanted)) {
      return trim(line.substr(colon + 1), kWhiteSpace);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view MessageView::startLine() const { return m_text.substr(0, m_text.find_first_of("\r\n")); }

std::string_view MessageView::method() const {
  return isResponse() ? std::string_view() : startLine().substr(0, m_text.find(' '));
}

int MessageView::status() const {
  const size_t blank = m_text.find(' ');
  if (!isResponse() || blank == m_text.npos) return 0;
  // For "SIP/2.0 180 Ringing" the blank is at 7 and the digits after it give 180.
  return readDecimal<int>(leadingDigits(m_text.substr(blank + 1))).value_or(0);
}

std::string_view MessageView::header(std::string_view name) const {
  std::string_view rest = afterStartLine(m_text);
  return takeHeader(rest, name).value_or(std::string_view());
}

std::vector<std::string_view> MessageView::headers(std::string_view name) const {
  std::vector<std::string_view> values;
  std::string_view rest = afterStartLine(m_text);
  while (const auto value = takeHeader(rest, name)) values.push_back(*value);
  return values;
}

std::string_view MessageView::body() const {
  std::string_view rest = afterStartLine(m_text);
  while (!takeLine(rest).empty()) {
  }
  return rest;
}

}  // namespace vesk::host
