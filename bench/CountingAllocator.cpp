// Counts heap allocations by standing in front of the C library's allocator. operator new allocates through malloc, so
// this sees both kinds. The benchmarks are single-threaded, but the count is atomic all the same.

#include "bench/CountingAllocator.h"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted(void* memory) {
  if (memory) allocations.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* memory, std::size_t size) {
  // Growing in place is no new allocation; moving is one, and so is the first.
  void* const moved = __libc_realloc(memory, size);
  return moved == memory ? moved : counted(moved);
}
}

namespace vesk::bench {

std::uint64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace vesk::bench
