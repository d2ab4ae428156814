#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "sip/inc/connection/HeaderKey.h"

namespace vesk {

// A copy of a message text, of the same length, in which every character of the Authorization and
// Proxy-Authorization values is an asterisk. Every message that goes to a log goes through here.
VESK_API std::string maskCredentials(std::string_view message);
// The same in place, for a text that has been copied already.
VESK_API void maskCredentialsIn(std::span<char> text);

// What a log may show of the value of the header `name`.
std::string_view loggableValue(const HeaderKey& name, std::string_view value);

}  // namespace vesk
