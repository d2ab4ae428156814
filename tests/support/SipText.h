#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/dispatcher/Transport.h"

namespace vesk::test {

// A SIP message that a scripted peer sent or received. Whatever is absent reads as empty or 0.
struct SipText {
  std::string text;
  host::Path path;
  host::Millis time{0};  // on the world's clock

  explicit operator bool() const { return !text.empty(); }
  bool overTcp() const { return path.protocol == host::Protocol::kTcp; }

  std::string startLine() const;
  std::string method() const;
  std::string requestUri() const;
  int status() const;

  // All that follows the colon of the first such header line.
  std::string header(std::string_view name) const;

  // The comma-separated values of all such lines.
  std::vector<std::string> values(std::string_view name) const;

  // A parameter of the header's first value.
  std::string parameter(std::string_view headerName, std::string_view name) const;

  // A parameter of a challenge or of credentials, without its quotes.
  std::string authParameter(std::string_view headerName, std::string_view name) const;

  std::string body() const;
  std::string callId() const { return header("Call-ID"); }
  std::string branch() const { return parameter("Via", "branch"); }
  std::string fromTag() const { return parameter("From", "tag"); }
  std::string toTag() const { return parameter("To", "tag"); }
  uint32_t cseq() const;
  std::string cseqMethod() const;
};

inline std::ostream& operator<<(std::ostream& out, const SipText& message) { return out << "\n" << message.text; }

}  // namespace vesk::test
