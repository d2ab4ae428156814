#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/Export.h"

namespace vesk {

// Owns many short texts that never move. They are packed into one block while it lasts, so a whole
// message costs one allocation; later ones are allocated singly, so that replacing a text again and
// again does not make the pool grow.
class VESK_API TextPool {
 public:
  TextPool() = default;
  TextPool(TextPool&& other) noexcept;
  TextPool& operator=(TextPool&& other) noexcept;
  ~TextPool() = default;

  // Sizes the block. Has no effect once a text has been kept.
  void reserve(std::size_t bytes);
  // Takes `room`, which its owner keeps for as long as the pool's texts, as the block.
  void reserve(std::span<char> room);

  // A copy of `text`, followed by a NUL, that lives until it is released or the pool is cleared.
  std::string_view keep(std::string_view text);
  // The same, but release() never frees it, so that views into it may be kept in its place.
  std::string_view keepInPlace(std::string_view text);
  // Only a text kept singly is freed. Inline, since most pools have none, and a store releases each value it replaces.
  void release(std::string_view kept) {
    if (!m_overflow.empty()) releaseSingle(kept);
  }
  // `bytes` of the block for texts that its user writes there, which are kept as those of keep() are; null when the
  // block has less left.
  char* roomInBlock(std::size_t bytes);
  // False when `text` neither overlaps nor touches a text that the pool keeps; true when it may.
  bool mayHold(std::string_view text) const;
  void clear() { *this = {}; }

 private:
  char* allocate(std::size_t bytes);
  // Where a text goes that the block has no room for: a pool without one takes it first, else the text is allocated
  // singly. Apart, so that the common case saves no registers for it.
  [[gnu::noinline]] char* allocateElsewhere(std::size_t bytes);
  void releaseSingle(std::string_view kept);

  std::unique_ptr<char[]> m_ownBlock;
  char* m_block = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
  std::vector<std::unique_ptr<char[]>> m_overflow;
};

}  // namespace vesk
