#pragma once

#include <string_view>

#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/SipStrStream.h"

namespace vesk {

// How a setter reads its argument: one match of a rule, with nothing but white space around it.
struct WholeMatch {
  WholeMatch(std::string_view argument, grammar::Rule rule) {
    SipLWSStrStream stream(Borrowed{argument});
    text = stream.takeMatch(rule);
    trailing = !stream.done();
  }

  bool ok() const { return !text.empty() && !trailing; }

  std::string_view text;
  bool trailing = false;
};

}  // namespace vesk
