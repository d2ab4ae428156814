/*
 * Wraps the platform's allocator so that each block obtained is entered in its memory log under a
 * category, and deallocate takes it out.
 */
#include "base/Memory.h"

namespace vesk {
namespace {

void* recorded(void* block, MemoryCategory category, size_t size, AllocationSite site) {
  if (block) wtmemlog_add(static_cast<int>(category), site.file, site.line, block, size);
  return block;
}

}  // namespace

void* allocate(MemoryCategory category, size_t size, AllocationSite site) noexcept {
  return recorded(__malloc(size), category, size, site);
}

void* allocateZeroed(MemoryCategory category, size_t count, size_t size, AllocationSite site) noexcept {
  return recorded(__calloc(count, size), category, count * size, site);
}

void deallocate(MemoryCategory category, void* block) noexcept {
  if (!block) return;
  // The entry goes before the block does: once freed, the address may be allocated and recorded
  // anew by another thread.
  wtmemlog_remove(static_cast<int>(category), block);
  __free(block);
}

Text copyText(MemoryCategory category, std::string_view text, AllocationSite site) {
  Text copy(static_cast<char*>(allocate(category, text.size() + 1, site)));
  // The index is the number of characters copied, 3 for "abc" in its block of 4.
  if (copy) copy[text.copy(copy.get(), text.size())] = '\0';
  return copy;
}

}  // namespace vesk
