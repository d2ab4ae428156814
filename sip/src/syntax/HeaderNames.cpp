/*
 * Maps a long header name to its compact letter, or returns it unchanged, and compares names by
 * their long forms, ignoring case.
 */
#include "sip/inc/syntax/HeaderNames.h"

#include "base/Text.h"

namespace vesk {

std::string_view compactHeaderName(std::string_view name) {
  for (const CompactHeaderName& form : kCompactHeaderNames) {
    if (equalsIgnoreCase(name, form.name)) return form.letter;
  }
  return name;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
  return equalsIgnoreCase(longHeaderName(a), longHeaderName(b));
}

}  // namespace vesk
