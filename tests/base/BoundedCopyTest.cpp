#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/BoundedCopy.h"

namespace vesk {
namespace {

// A cleared field takes the text as a field of any content does, and ends the same, byte for byte: the stored part,
// then NULs to its end. A text too long for it is cut in front of the last NUL.
TEST(BoundedCopy, AClearedFieldEndsAsAnyFieldThatTakesTheText) {
  constexpr std::size_t kField = 8;
  for (const std::size_t length : {0, 1, 6, 7, 8, 20}) {
    const std::string text(length, 'c');
    std::array<char, kField> dirty;
    dirty.fill('x');
    std::array<char, kField> cleared{};

    const std::size_t stored = storeTextPart(dirty, text);
    EXPECT_EQ(storeTextPartInCleared(cleared, text), stored) << length;
    EXPECT_EQ(stored, std::min(length, kField - 1)) << length;
    EXPECT_EQ(cleared, dirty) << length;
    EXPECT_EQ(fieldText(cleared), text.substr(0, stored)) << length;
  }
  EXPECT_EQ(storeTextPartInCleared({}, "text"), 0u);
}

}  // namespace
}  // namespace vesk
