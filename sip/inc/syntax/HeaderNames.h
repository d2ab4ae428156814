#pragma once

// The compact forms of header names (RFC 3261, 7.3.3). Names are compared ignoring case.

#include <string_view>

namespace vesk {

// The long name for which a compact letter stands; any other name comes back as it is.
std::string_view longHeaderName(std::string_view name);

// The lower-case letter of a long name that has one; any other name comes back as it is.
std::string_view compactHeaderName(std::string_view name);

// Whether two names, each long or compact, mean the same header.
bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace vesk
