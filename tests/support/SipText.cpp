/*
 * Reads the parts of a SIP message from its stored text. Nothing is cached: each call looks at the
 * text afresh and returns copies, so results stay valid when the text changes.
 */
#include "tests/support/SipText.h"

#include "base/Text.h"
#include "host/dispatcher/MessageView.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk::test {

using host::MessageView;

std::string SipText::startLine() const { return std::string(MessageView(text).startLine()); }

std::string SipText::method() const { return std::string(MessageView(text).method()); }

std::string SipText::requestUri() const {
  // For "INVITE sip:bob SIP/2.0" the first space is at 6, so the URI runs from 7 to the next
  // space. Without a space, npos + 1 wraps to 0, which is still a valid start.
  const size_t start = text.find(' ') + 1;
  return method().empty() ? "" : text.substr(start, text.find(' ', start) - start);
}

int SipText::status() const { return MessageView(text).status(); }

std::string SipText::header(std::string_view name) const { return std::string(MessageView(text).header(name)); }

std::vector<std::string> SipText::values(std::string_view name) const {
  std::vector<std::string> all;
  // Values keep the order of the lines: "a, b" followed by "c" gives three.
  for (const std::string_view line : MessageView(text).headers(name)) {
    for (const std::string_view value : splitList(line)) all.emplace_back(value);
  }
  return all;
}

std::string SipText::parameter(std::string_view headerName, std::string_view name) const {
  const auto all = values(headerName);
  return all.empty() ? "" : std::string(parameterValue(all.front(), name));
}

std::string SipText::authParameter(std::string_view headerName, std::string_view name) const {
  // The line is not split into values first, because commas also separate the parameters of a
  // challenge.
  const auto found = findAuthParameter(MessageView(text).header(headerName), name);
  return found ? std::string(unquote(found->value)) : "";
}

std::string SipText::body() const { return std::string(MessageView(text).body()); }

uint32_t SipText::cseq() const { return readCSeq(MessageView(text).header("CSeq")).value_or(CSeq()).number; }

std::string SipText::cseqMethod() const {
  return std::string(readCSeq(MessageView(text).header("CSeq")).value_or(CSeq()).method);
}

}  // namespace vesk::test
