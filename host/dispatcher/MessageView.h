#pragma once

#include <string_view>
#include <vector>

#include "platform/KelApi.h"

namespace vesk::host {

// A glance at the text of a SIP message, enough to route it. It validates nothing, and the text has to outlive it.
class KEL_API MessageView {
 public:
  explicit MessageView(std::string_view text) : m_text(text) {}

  std::string_view startLine() const;
  bool isResponse() const { return m_text.starts_with("SIP/"); }

  // Empty for a response.
  std::string_view method() const;

  // 0 for a request.
  int status() const;

  // The value on the first line with this name, long or compact; empty when there is none.
  std::string_view header(std::string_view name) const;

  // The values on all such lines.
  std::vector<std::string_view> headers(std::string_view name) const;

  std::string_view body() const;

 private:
  std::string_view m_text;
};

}  // namespace vesk::host
