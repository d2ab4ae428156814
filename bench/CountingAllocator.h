#pragma once

#include <cstdint>

namespace vesk::bench {

// The heap allocations made since the program started: every malloc, calloc, realloc and aligned allocation that gets
// new memory, whether it comes from operator new or from a direct call.
std::uint64_t allocationCount();

}  // namespace vesk::bench
