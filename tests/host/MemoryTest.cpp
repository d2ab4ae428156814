// The shelf of freed blocks behind the platform's allocation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/kel/Memory.h"

namespace vesk::host {
namespace {

// Sizes about the edges of what the shelf keeps, and sizes that it leaves to the C library.
constexpr size_t kSizes[] = {16, 1024, 1032, 1033, 1088, 1089, 1100, 1152, 1624, 4000, 8191, 8192, 8193, 20000};

// Each block is filled whole, so the sanitizer reports one that is smaller than what was asked for, whichever size it
// was kept from: one that the shelf handed out, or one straight from the C library, as calloc's are.
TEST(BlockShelf, AKeptBlockServesOnlySizesThatItHolds) {
  BlockShelf shelf;
  for (const bool fromShelf : {true, false}) {
    for (const size_t kept : kSizes) {
      for (const size_t asked : kSizes) {
        SCOPED_TRACE(testing::Message() << kept << " then " << asked << (fromShelf ? "" : " from the C library"));
        void* first = fromShelf ? shelf.take(kept) : std::malloc(kept);
        ASSERT_NE(first, nullptr);
        std::memset(first, 1, kept);
        shelf.give(first);
        void* second = shelf.take(asked);
        ASSERT_NE(second, nullptr);
        std::memset(second, 2, asked);
        shelf.give(second);
      }
    }
  }
  shelf.close();
}

TEST(BlockShelf, AFreedBlockIsTakenAgainForItsSize) {
  BlockShelf shelf;
  void* block = shelf.take(1624);
  shelf.give(block);
  EXPECT_EQ(shelf.take(1624), block);
  shelf.give(block);
  shelf.close();
}

}  // namespace
}  // namespace vesk::host
