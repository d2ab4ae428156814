#pragma once

// Allocation that the platform records, and that reports failure with a null pointer.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "base/Export.h"
#include "platform/KelMemory.h"

namespace vesk {

enum class MemoryCategory : int { kFramework = 1, kSip = 2, kIms = 3, kRegistration = 4, kHandover = 5 };

// Where an allocation was asked for; by default the caller's place.
struct AllocationSite {
  constexpr explicit AllocationSite(const char* siteFile = __builtin_FILE(), int siteLine = __builtin_LINE())
      : file(siteFile), line(siteLine) {}

  const char* file;
  int line;
};

VESK_API void* allocate(MemoryCategory category, size_t size, AllocationSite site = AllocationSite()) noexcept;
VESK_API void deallocate(MemoryCategory category, void* block) noexcept;

// A new object of a VESK_TRACKED class, or null. The memory log shows its type in place of a file name.
template <typename T, typename... Arguments>
std::unique_ptr<T> make(Arguments&&... arguments) {
  return std::unique_ptr<T>(new (AllocationSite(__PRETTY_FUNCTION__, 0)) T(std::forward<Arguments>(arguments)...));
}

struct FreeBlock {
  void operator()(void* block) const noexcept { __free(block); }
};

// Memory from the platform's allocator. Whoever is handed its release() frees it with __free.
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;
using Text = Block<char>;

// `count` zeroed elements of a trivial type, or null.
VESK_API void* allocateZeroed(MemoryCategory category, size_t count, size_t size, AllocationSite site) noexcept;
template <typename T>
Block<T> makeBlock(MemoryCategory category, size_t count, AllocationSite site = AllocationSite()) {
  // NOLINTNEXTLINE(bugprone-sizeof-expression): the elements may be pointers
  return Block<T>(static_cast<T*>(allocateZeroed(category, count, sizeof(T), site)));
}

// A copy of all of `text` with a NUL behind it, or null.
VESK_API Text copyText(MemoryCategory category, std::string_view text, AllocationSite site = AllocationSite());

}  // namespace vesk

// In the public part of a class: `new` and `delete` of it and of what derives from it go through the platform and are
// recorded in the given category, and `new` gives null when there is no memory. A class with two tracked bases says it
// again.
#define VESK_TRACKED(category)                                                                                       \
  static void* operator new(size_t size, ::vesk::AllocationSite site) noexcept {                                     \
    return ::vesk::allocate(::vesk::MemoryCategory::category, size, site);                                           \
  }                                                                                                                  \
  static void* operator new(size_t size) noexcept { return operator new(size, ::vesk::AllocationSite()); }           \
  static void operator delete(void* block) noexcept { ::vesk::deallocate(::vesk::MemoryCategory::category, block); } \
  static void operator delete(void* block, ::vesk::AllocationSite) noexcept { operator delete(block); }              \
  static_assert(true)
