#pragma once

// The host's side of the memory log. It is one for the process.

#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The library makes and frees its connections, transactions and handlers on every call, and most of them are larger
// than the blocks that the C library keeps at hand for each thread, so each would take its slow path. A shelf keeps a
// few freed blocks of each of those sizes for the next ones; the platform's allocation uses one for each thread,
// except under the address sanitizer, so that it still sees each use after free.
class KEL_API BlockShelf {
 public:
  // A block of at least `size` bytes from the C library, or a kept one; null when memory has run out.
  void* take(size_t size) {
    const size_t row = (size + kGrain - 1) / kGrain;
    if (row < kFirstRow || row > kLastRow) return std::malloc(size);
    void* block = m_first[row];
    if (!block) return std::malloc(row * kGrain);
    m_first[row] = *static_cast<void**>(block);
    --m_kept[row];
    return block;
  }

  // A block from the C library, from malloc or calloc. It may be larger than was asked for: it then serves any size up
  // to what it holds.
  void give(void* block) {
    const size_t row = malloc_usable_size(block) / kGrain;
    if (m_closed || row < kFirstRow || row > kLastRow || m_kept[row] == kMostKeptEach) return std::free(block);
    if (!m_opened) openOnce();
    *static_cast<void**>(block) = m_first[row];
    m_first[row] = block;
    ++m_kept[row];
  }
  // Gives everything back to the C library, and what comes later too. The owner of a shelf calls it before the end;
  // the platform closes the shelf of each thread when the thread ends.
  void close();

 private:
  // Blocks are kept in sizes of whole grains, from just above the largest that the C library's own cache takes up to
  // kLargestKept; others go straight to the C library. At most kMostKeptEach of each size are kept: about 16 MB for a
  // thread at the very worst.
  static constexpr size_t kGrain = 64;
  static constexpr size_t kLargestCachedByLibrary = 1032;
  static constexpr size_t kLargestKept = 8192;
  static constexpr size_t kFirstRow = (kLargestCachedByLibrary + kGrain) / kGrain;
  static constexpr size_t kLastRow = kLargestKept / kGrain;
  static constexpr uint8_t kMostKeptEach = 32;

  void openOnce();

  std::array<void*, kLastRow + 1> m_first{};
  std::array<uint8_t, kLastRow + 1> m_kept{};
  bool m_opened = false;
  bool m_closed = false;
};

}  // namespace vesk::host
