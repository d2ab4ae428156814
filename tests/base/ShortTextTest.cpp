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

}  // namespace
}  // namespace vesk
