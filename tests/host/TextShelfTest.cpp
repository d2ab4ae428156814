// The dispatcher's shelf of kept texts.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/dispatcher/TextShelf.h"

namespace vesk::host {
namespace {

// A text of that size that no other kept text equals: its number, then filler.
std::string textNumbered(size_t number, size_t size) {
  std::string text = std::to_string(number) + ':';
  text.resize(std::max(size, text.size()), static_cast<char>('a' + number % 26));
  return text;
}

// Texts of the sizes of SIP messages, a few longer than a block's share, kept and let go in a shuffled order, some of
// them shared by copies: each reads as it was kept for as long as one of its holders lasts, whatever was kept and let
// go around it, and the blocks go back as their texts go.
TEST(TextShelf, AKeptTextReadsAsItWasUntilItsLastHolderGoes) {
  std::mt19937 random(29);
  std::uniform_int_distribution<size_t> sizeOf(0, 1500);
  TextShelf shelf;
  struct Held {
    std::string expected;
    TextShelf::Text text;
  };
  std::deque<Held> held;
  const auto check = [&] {
    for (const Held& each : held) ASSERT_EQ(each.text.view(), each.expected);
  };

  for (size_t round = 0; round < 2000; ++round) {
    const size_t size = round % 97 == 0 ? 6000 + round : sizeOf(random);
    std::string expected = size == 0 ? std::string() : textNumbered(round, size);
    TextShelf::Text text = shelf.keep(expected);
    if (round % 5 == 0) held.push_back({expected, text});
    held.push_back({std::move(expected), std::move(text)});
    // Most texts go in about the order they came; a few linger.
    while (held.size() > 40) {
      const size_t gone = std::uniform_int_distribution<size_t>(0, 9)(random) == 0 ? held.size() / 2 : 0;
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(gone));
    }
    if (round % 50 == 0) check();
  }
  check();
  // Forty texts of at most 1,500 bytes fill a few blocks, whatever came before them.
  EXPECT_LE(shelf.blocks(), 8u);

  // A text outlives the holder that it was copied from, and the holder that it was moved from reads empty.
  TextShelf::Text copy = held.back().text;
  TextShelf::Text moved = std::move(held.back().text);
  EXPECT_TRUE(held.back().text.view().empty());
  const std::string expected = held.back().expected;
  held.clear();
  EXPECT_EQ(copy.view(), expected);
  copy = {};
  EXPECT_EQ(moved.view(), expected);
  moved = {};
  // The block that is being filled stays for the next texts.
  EXPECT_LE(shelf.blocks(), 1u);
}

}  // namespace
}  // namespace vesk::host
