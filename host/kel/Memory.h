#pragma once

// The host's side of the memory log. It is one for the process.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/KelApi.h"

namespace vesk::host {

// Off by default, since it costs a table entry for each allocation. Switching it empties the log.
KEL_API void keepMemoryLog(bool on);

// One line for each recorded allocation that is still live.
KEL_API std::vector<std::string> liveAllocations();

// Lets `successes` more allocations succeed, and fails the one after them.
KEL_API void failAllocationAfter(size_t successes);
KEL_API void stopFailingAllocations();

}  // namespace vesk::host
