#include "host/kel/Memory.h"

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

// Out of line, as remember is, so that the platform's free keeps no room for it while no log is kept.
[[gnu::noinline]] void erase(void* block) { memoryLog().erase(block); }

void forget(void* block) {
  if (keepsLog) erase(block);
}

// Out of line, so that recording while no log is kept costs the library no more than the test.
[[gnu::noinline]] void remember(void* block, const Allocation& allocation) { memoryLog()[block] = allocation; }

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

// Plain data, so that it lasts as long as its thread whatever is destroyed before; the closer empties it at the end.
thread_local BlockShelf shelf;

struct ShelfCloser {
  ~ShelfCloser() { shelf.close(); }
  void arm() {}
};
thread_local ShelfCloser shelfCloser;

}  // namespace

void BlockShelf::close() {
  m_closed = true;
  for (void*& first : m_first) {
    while (void* block = first) {
      first = *static_cast<void**>(block);
      std::free(block);
    }
  }
  m_kept = {};
}

void BlockShelf::openOnce() {
  m_opened = true;
  // Only the shelf of this thread has a closer.
  if (this == &shelf) shelfCloser.arm();
}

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
  if (keepsLog) remember(block, {category, file, line, size});
}

void wtmemlog_remove(int /*category*/, void* block) { forget(block); }
