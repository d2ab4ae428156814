/*
 * Tests a text type that keeps short contents inside itself and longer ones on the heap, with
 * lengths chosen around its room of 8.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ShortText.h"

namespace vesk {
namespace {

// Each step sets the text from a view of itself, across the border between inside and heap.
TEST(ShortText, TakesViewsOfItselfEitherSideOfItsRoom) {
  ShortText<8> text;
  static_assert(sizeof(text) == 24);
  text = "12345678";
  EXPECT_STREQ(text.c_str(), "12345678");

  text = std::string("abcdefghijkl");
  // The view points into the storage being replaced, so its characters must be taken before that
  // storage is released or overwritten.
  text = text.view().substr(1, 10);
  EXPECT_STREQ(text.c_str(), "bcdefghijk");

  text = text.view().substr(2, 3);
  EXPECT_STREQ(text.c_str(), "def");
  EXPECT_EQ(text.view().size(), 3u);

  text = text.view().substr(1);
  EXPECT_STREQ(text.c_str(), "ef");

  const ShortText<8> copy = text;
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_STREQ(text.c_str(), "");
  EXPECT_STREQ(copy.c_str(), "ef");
}

TEST(ShortText, JoinsPartsInsideAndOnTheHeap) {
  ShortText<8> text;
  const struct {
    std::string_view parts[3];
    const char* joined;
  } cases[] = {
      {{"", "", ""}, ""},
      {{"ab", "", "cd"}, "abcd"},
      {{"123", "45", "678"}, "12345678"},
      {{"123", "456", "789"}, "123456789"},
      {{"", "abcdefghij", "k"}, "abcdefghijk"},
      {{"a", "b", ""}, "ab"},
  };
  // One object serves all the cases, so each join must fully replace the last: 8 characters, then
  // 9, 11 and back to 2.
  for (const auto& [parts, joined] : cases) {
    text.assignJoined(parts);
    EXPECT_STREQ(text.c_str(), joined);
    EXPECT_EQ(text.view(), joined);
  }
}

}  // namespace
}  // namespace vesk
