#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/Text.h"
#include "sip/inc/connection/SeparatorSearch.h"

namespace vesk::test {
namespace {

// Texts taken from random sections as the parser takes them, each at or behind the one before, answer as a search of
// each text alone does; also where the store has ended a text before with a NUL, as it ends each value that it keeps.
TEST(SeparatorSearch, AnswersAsASearchOfEachTextAlone) {
  const char* const pieces[] = {"a", "bc", ",", "%", "%41", " ", "\r\n", ", x"};
  std::mt19937 random(29);
  for (int round = 0; round < 2000; ++round) {
    std::string section;
    for (auto count = random() % 12; count > 0; --count) section += pieces[random() % std::size(pieces)];
    SeparatorSearch search(section);
    std::size_t start = random() % (section.size() + 1);
    while (start <= section.size()) {
      const std::size_t length = random() % (section.size() - start + 1);
      const std::string_view text = std::string_view(section).substr(start, length);
      // Asked again and in either order, as the checks of one value are.
      for (int ask = 0; ask < 3; ++ask) {
        const char separator = random() % 2 == 0 ? ',' : '%';
        EXPECT_EQ(search.holds(text, separator), contains(text, separator))
            << section << " at " << start << " for " << length << ": " << separator;
      }
      const std::size_t end = start + length;
      if (end < section.size() && random() % 2 == 0) {
        section[end] = '\0';
        start = end + 1 + random() % 3;
      } else {
        start += random() % (length + 2);
      }
    }
  }
}

}  // namespace
}  // namespace vesk::test
