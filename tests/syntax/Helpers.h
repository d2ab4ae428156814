#pragma once

#include <string>

#include "base/Memory.h"
#include "sip/inc/syntax/SipString.h"
#include "tests/support/HostTest.h"

namespace vesk::test {

// What the tables expect of a text that is refused.
inline constexpr const char* kRefused = "(refused)";

struct TextCase {
  const char* input;
  const char* expected;
};

// The names of a getParameterNames array, each followed by a blank.
inline std::string listed(const SipString** names) {
  std::string text;
  for (; names && *names; ++names) text.append((*names)->view()).append(" ");
  return text;
}

// Takes over a text that the library handed out.
inline std::string taken(char* text) {
  const Text owner(text);
  return text ? text : kRefused;
}

// What an address or header writes, or kRefused when it did not parse.
template <typename Parsed>
std::string written(Parsed&& parsed) {
  if (parsed.lastError() != kErrNone) {
    EXPECT_EQ(parsed.lastError(), kErrInvalidArgument);
    return kRefused;
  }
  EXPECT_EQ(parsed.getStringLength(), parsed.toString().length());
  return parsed.toString().c_str();
}

}  // namespace vesk::test
