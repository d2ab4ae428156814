#pragma once

// The compact forms of header names (RFC 3261, 7.3.3). Names are compared ignoring case.

#include <string_view>

#include "base/Export.h"

namespace vesk {

// The long name for which a compact letter stands; any other name comes back as it is.
VESK_API std::string_view longHeaderName(std::string_view name);

// The lower-case letter of a long name that has one; any other name comes back as it is.
VESK_API std::string_view compactHeaderName(std::string_view name);

// Whether two names, each long or compact, mean the same header.
VESK_API bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace vesk
