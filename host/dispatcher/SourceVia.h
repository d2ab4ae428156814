#pragma once

#include <string_view>

#include "platform/KelApi.h"

namespace vesk::host {

// Whether the value of a top Via is written as nearly every sender writes it, "SIP/2.0/UDP 192.0.2.1:5060;branch=...",
// with `sourceHost` as the host of its sent-by: the address that the request came from as inet_ntop writes it,
// bracketed when it is IPv6 ("[2001:db8::1]"). Such a Via names its source whatever else it holds, which spares the
// dispatcher the full reading of its sent-by. False says nothing: the Via may still name the source.
KEL_API bool plainlyNamesSource(std::string_view via, std::string_view sourceHost);

}  // namespace vesk::host
