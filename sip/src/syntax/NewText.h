#pragma once

#include <string_view>

#include "base/Log.h"
#include "base/Memory.h"

namespace vesk {

// A copy that the caller of an exported function frees with __free; null, after the given log line, without memory.
inline char* newText(std::string_view text, const char* failureLog, AllocationSite site = AllocationSite()) {
  Text copy = copyText(MemoryCategory::kSip, text, site);
  if (!copy) SIP_SERIOUS(failureLog);
  return copy.release();
}

}  // namespace vesk
