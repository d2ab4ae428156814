#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "base/FlatMap.h"

namespace vesk {
namespace {

TEST(FlatMap, AgreesWithAnOrderedMapThroughRandomChanges) {
  std::mt19937 random(1);
  // With few keys the array stays small, and searches often wrap around its end.
  for (const unsigned keyCount : {6U, 20U, 500U}) {
    FlatMap<std::string, int> map;
    std::map<std::string, int> expected;
    for (int step = 0; step < 10000; ++step) {
      const std::string key = std::to_string(random() % keyCount);
      ASSERT_EQ(map.contains(key), expected.contains(key));
      if (const unsigned choice = random() % 4; choice == 0) {
        map.erase(key);
        expected.erase(key);
      } else if (choice == 1) {
        ASSERT_EQ(map.insert(key, step), expected.emplace(key, step).second);
        ASSERT_EQ(*map.find(key), expected[key]);
      } else {
        ASSERT_EQ(map[key] += step, expected[key] += step);
      }
      ASSERT_EQ(map.size(), expected.size());
    }
    std::map<std::string, int> visited;
    map.forEach([&](const std::string& key, int value) { visited[key] = value; });
    EXPECT_EQ(visited, expected);
  }
}

// A hash that missed a byte would file Call-IDs that differ only there under one slot, and their searches would grow
// with the calls. Each length covers the word loop, the overlapping last word and the short tail.
TEST(FlatMap, EveryByteOfATextMovesItsHash) {
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string text(length, 'a');
    std::set<std::uint64_t> hashes{hashText(text)};
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = text;
      changed[at] = 'b';
      hashes.insert(hashText(changed));
    }
    EXPECT_EQ(hashes.size(), length + 1) << "length " << length;
  }
  EXPECT_NE(hashText(""), hashText(std::string_view("\0", 1)));
}

// The hash reads a text in words: each must end within the text, wherever the text lies, which the address sanitizer
// checks on a block of the text's own size; equal texts hash alike at any address.
TEST(FlatMap, HashesATextFromItsOwnBytesAlone) {
  const std::string source = "a84b4c76e66710@pc33.example.com;tag=1928301774";
  for (std::size_t length = 0; length <= source.size(); ++length) {
    const std::unique_ptr<char[]> block(new char[length]);
    std::copy_n(source.data(), length, block.get());
    const std::uint64_t hash = hashText({block.get(), length});
    for (std::size_t start = 1; start + length <= source.size(); start += 3) {
      std::string moved = source;
      std::copy_n(source.data(), length, moved.data() + start);
      EXPECT_EQ(hashText({moved.data() + start, length}), hash) << length << " at " << start;
    }
  }
}

}  // namespace
}  // namespace vesk
