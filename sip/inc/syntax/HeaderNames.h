#pragma once

// The compact forms of header names (RFC 3261, 7.3.3). Names are compared ignoring case.

#include <string_view>

#include "base/Export.h"
#include "base/Text.h"

namespace vesk {

struct CompactHeaderName {
  std::string_view letter;
  std::string_view name;
};

inline constexpr CompactHeaderName kCompactHeaderNames[] = {
    {"a", "Accept-Contact"},
    {"b", "Referred-By"},
    {"c", "Content-Type"},
    {"e", "Content-Encoding"},
    {"f", "From"},
    {"i", "Call-ID"},
    {"k", "Supported"},
    {"l", "Content-Length"},
    {"m", "Contact"},
    {"o", "Event"},
    {"r", "Refer-To"},
    {"s", "Subject"},
    {"t", "To"},
    {"u", "Allow-Events"},
    {"v", "Via"},
    {"x", "Session-Expires"},
};

// The long name for which a compact letter stands; any other name comes back as it is.
constexpr std::string_view longHeaderName(std::string_view name) {
  if (name.size() != 1) return name;
  for (const CompactHeaderName& form : kCompactHeaderNames) {
    if (equalsIgnoreCase(name, form.letter)) return form.name;
  }
  return name;
}

// The lower-case letter of a long name that has one; any other name comes back as it is.
VESK_API std::string_view compactHeaderName(std::string_view name);

// Whether two names, each long or compact, mean the same header.
VESK_API bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace vesk
