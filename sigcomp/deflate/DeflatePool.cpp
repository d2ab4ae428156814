/*
 * Serves zlib's allocations for one deflate stream from two blocks made beforehand: one for the
 * stream's state, one cut up from front to back for the rest. Before start(), allocateState() must
 * make the state block available again and zeroBuffers() must rewind the other. Copies of a stream
 * are led around the pool to ordinary allocation.
 */
#include "sigcomp/deflate/DeflatePool.h"

#include <algorithm>

namespace vesk::sigcomp {
namespace {

constexpr size_t kWindowSize = 32768 * 2;
constexpr size_t kPrevSize = 32768 * 2;
constexpr size_t kHeadSize = 2048 * 2;
constexpr size_t kPendingSize = 1024 * 4;
constexpr size_t kSpareSize = 8192;  // Builds of zlib differ in the size of the state and of the pending buffer.
constexpr size_t kBuffersSize = kWindowSize + kPrevSize + kHeadSize + kPendingSize + kSpareSize;

void* heapAllocate(void* /*opaque*/, uInt count, uInt size) { return __calloc(count, size); }
void heapFree(void* /*opaque*/, void* block) { __free(block); }
// Single pieces cannot be given back; zeroBuffers() takes back the whole block at once.
void keep(void* /*opaque*/, void* /*block*/) {}

}  // namespace

bool DeflatePool::allocateBuffers() {
  if (!m_buffers) m_buffers = makeBlock<uint8_t>(MemoryCategory::kSip, kBuffersSize);
  return m_buffers != nullptr;
}

bool DeflatePool::allocateState(size_t size) {
  if (m_state && size == m_stateSize) {
    std::fill_n(m_state.get(), size, 0);
  } else {
    m_state = makeBlock<uint8_t>(MemoryCategory::kSip, size);
    // With the size at 0 after a failure, take() does not hand out the missing block for a real
    // request.
    m_stateSize = m_state ? size : 0;
  }
  m_stateTaken = false;
  return m_state != nullptr;
}

bool DeflatePool::zeroBuffers() {
  if (!m_state || !m_buffers) return false;
  // Clears just the part handed out since the last call, and rewinds to the front in the same
  // step.
  std::fill_n(m_buffers.get(), std::exchange(m_used, 0), 0);
  return true;
}

int DeflatePool::start(z_stream& stream, const DeflateSettings& settings) {
  // A record that is set up again still holds our hooks.
  const Callbacks own = exchangeCallbacks(stream, {allocateHook, keep, this});
  // Saving our own hooks as the caller's would make copy() allocate from the pool.
  if (own.allocate != allocateHook) m_callersCallbacks = own;
  return deflateInit2(&stream, settings.level, settings.method, settings.windowBits, settings.memLevel,
                      settings.strategy);
}

int DeflatePool::copy(z_stream& destination, z_stream& source) {
  if (source.zalloc != allocateHook) return deflateCopy(&destination, &source);

  Callbacks own = static_cast<DeflatePool*>(source.opaque)->m_callersCallbacks;
  // deflateCopy supplies no default callbacks, unlike deflateInit2, so a caller who left them null
  // gets the heap.
  if (!own.allocate || !own.free) own = {heapAllocate, heapFree, nullptr};
  // deflateCopy takes the callbacks over from the source, so they are swapped there for the length
  // of the call and then put back.
  const Callbacks hooks = exchangeCallbacks(source, own);
  const int result = deflateCopy(&destination, &source);
  exchangeCallbacks(source, hooks);
  return result;
}

DeflatePool::Callbacks DeflatePool::exchangeCallbacks(z_stream& stream, const Callbacks& callbacks) {
  return {std::exchange(stream.zalloc, callbacks.allocate), std::exchange(stream.zfree, callbacks.free),
          std::exchange(stream.opaque, callbacks.opaque)};
}

void* DeflatePool::allocateHook(void* pool, uInt count, uInt size) {
  return static_cast<DeflatePool*>(pool)->take(size_t{count} * size);
}

void* DeflatePool::take(size_t size) {
  // zlib asks for its state first, and so gets the state block. If the state is larger than that
  // block, it comes from the buffers instead.
  if (!m_stateTaken && size <= m_stateSize) {
    m_stateTaken = true;
    return m_state.get();
  }
  constexpr size_t kAlignment = alignof(std::max_align_t);
  // Rounds up to keep the next piece aligned: with an alignment of 16, 100 bytes take 112.
  size = (size + kAlignment - 1) / kAlignment * kAlignment;
  // m_used never passes kBuffersSize, so the subtraction cannot wrap.
  if (size > kBuffersSize - m_used) return nullptr;
  return m_buffers.get() + std::exchange(m_used, m_used + size);
}

}  // namespace vesk::sigcomp
