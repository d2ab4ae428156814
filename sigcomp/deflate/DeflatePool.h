#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"

namespace vesk::sigcomp {

struct DeflateSettings {
  int level;
  int method;
  int windowBits;
  int memLevel;
  int strategy;
};

// The working memory of the task's one deflate stream, which zlib gets through its allocation hooks. Starting a stream
// takes the memory from the one before it; ending a stream releases nothing.
class DeflatePool {
 public:
  static constexpr size_t kStateSize = 6016;
  static constexpr int kMaxMemLevel = 4;  // The buffers are sized for this with a 32 KB window.

  // Each is false when there is no memory, or when a buffer is missing.
  bool allocateBuffers();
  bool allocateState(size_t size);
  bool zeroBuffers();

  // deflateInit2 on the buffers as they are, with its results.
  int start(z_stream& stream, const DeflateSettings& settings);

  // deflateCopy. The copy of a pooled stream gets memory of its own, from the callbacks that the stream came with.
  static int copy(z_stream& destination, z_stream& source);

 private:
  struct Callbacks {
    alloc_func allocate = nullptr;
    free_func free = nullptr;
    void* opaque = nullptr;
  };

  static Callbacks exchangeCallbacks(z_stream& stream, const Callbacks& callbacks);
  static void* allocateHook(void* pool, uInt count, uInt size);
  void* take(size_t size);

  Block<uint8_t> m_state;
  size_t m_stateSize = 0;
  bool m_stateTaken = false;
  Block<uint8_t> m_buffers;
  size_t m_used = 0;
  Callbacks m_callersCallbacks;
};

}  // namespace vesk::sigcomp
