#include "host/kel/Memory.h"

#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "platform/KelMemory.h"

namespace vesk::host {
namespace {

struct Allocation {
  int category;
  const char* file;
  int line;
  size_t size;
};

// Never destroyed: the library's process-wide objects may be freed after this file's own.
std::unordered_map<void*, Allocation>& memoryLog() {
  static auto& log = *new std::unordered_map<void*, Allocation>;
  return log;
}

bool keepsLog = false;
std::optional<size_t> successesLeft;

bool mustFail() {
  if (!successesLeft || (*successesLeft)-- > 0) return false;
  successesLeft.reset();
  return true;
}

void forget(void* block) {
  if (keepsLog) memoryLog().erase(block);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_HOST_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VESK_HOST_ADDRESS_SANITIZER)
constexpr bool kKeepsFreedBlocks = false;
#else
constexpr bool kKeepsFreedBlocks = true;
#endif

// The library makes and frees its connections, transactions and handlers on every call, and most of them are larger
// than the blocks that the C library keeps at hand for each thread, so each would take its slow path. A few freed
// blocks of each of those sizes are kept on a shelf of the thread for the next ones. Under the sanitizer every block is
// its own, so that it still sees each use after free.
class Shelf {
 public:
  void* take(size_t size) {
    const size_t row = (size + kGrain - 1) / kGrain;
    if (row < kFirstRow || row > kLastRow) return std::malloc(size);
    void* block = m_first[row];
    if (!block) return std::malloc(row * kGrain);
    m_first[row] = *static_cast<void**>(block);
    --m_kept[row];
    return block;
  }

  // A block from the C library, which may have come from calloc or be larger than was asked for: it serves any size
  // up to what it holds.
  void give(void* block) {
    const size_t row = malloc_usable_size(block) / kGrain;
    if (m_closed || row < kFirstRow || row > kLastRow || m_kept[row] == kMostKeptEach) {
      return std::free(block);
    }
    if (!m_opened) openOnce();
    *static_cast<void**>(block) = m_first[row];
    m_first[row] = block;
    ++m_kept[row];
  }

  // Gives everything back to the C library, for good: the thread ends.
  void close() {
    m_closed = true;
    for (void*& first : m_first) {
      while (void* block = first) {
        first = *static_cast<void**>(block);
        std::free(block);
      }
    }
    m_kept = {};
  }

 private:
  // Blocks are kept in sizes of whole grains. The C library's own cache takes blocks of up to 1032 bytes.
  static constexpr size_t kGrain = 64;
  static constexpr size_t kFirstRow = (1032 + kGrain) / kGrain;
  static constexpr size_t kLastRow = 8192 / kGrain;
  static constexpr uint8_t kMostKeptEach = 32;

  void openOnce();

  std::array<void*, kLastRow + 1> m_first{};
  std::array<uint8_t, kLastRow + 1> m_kept{};
  bool m_opened = false;
  bool m_closed = false;
};

// Plain data, so that it lasts as long as its thread whatever is destroyed before; the closer empties it at the end.
thread_local Shelf shelf;

struct ShelfCloser {
  ~ShelfCloser() { shelf.close(); }
  void arm() {}
};
thread_local ShelfCloser shelfCloser;

void Shelf::openOnce() {
  m_opened = true;
  shelfCloser.arm();
}

}  // namespace

void keepMemoryLog(bool on) {
  keepsLog = on;
  memoryLog().clear();
}

std::vector<std::string> liveAllocations() {
  std::vector<std::string> lines;
  for (const auto& [block, allocation] : memoryLog()) {
    lines.push_back(std::to_string(allocation.size) + " bytes of category " + std::to_string(allocation.category) +
                    " from " + allocation.file + ":" + std::to_string(allocation.line));
  }
  return lines;
}

void failAllocationAfter(size_t successes) { successesLeft = successes; }

void stopFailingAllocations() { successesLeft.reset(); }

}  // namespace vesk::host

using namespace vesk::host;

void* __malloc(size_t size) {
  if (mustFail()) return nullptr;
  return kKeepsFreedBlocks ? shelf.take(size) : std::malloc(size);
}

void* __calloc(size_t count, size_t size) { return mustFail() ? nullptr : std::calloc(count, size); }

void __free(void* block) {
  if (!block) return;
  forget(block);
  kKeepsFreedBlocks ? shelf.give(block) : std::free(block);
}

void wtmemlog_add(int category, const char* file, int line, void* block, size_t size) {
  if (keepsLog) memoryLog()[block] = {category, file, line, size};
}

void wtmemlog_remove(int /*category*/, void* block) { forget(block); }
