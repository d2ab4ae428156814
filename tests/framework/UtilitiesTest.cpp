/*
 * Checks the string quoting functions and the object list through tables of input and expected
 * output. The quoting functions write to a buffer of limited size, and the decoders work in place,
 * so each kind has its own helper. The list test is one sequence in which each step relies on what
 * the earlier ones left in the list.
 */
#include "framework/coreutils/StringQuoting.h"
#include "framework/maf/MafObjectNode.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

// `size` is the whole buffer with its terminator: "abc" in 3 bytes leaves room for "ab".
struct QuotingCase {
  const char* text;
  unsigned size;
  std::string expected;
};

template <class Quote>
void expectQuoting(Quote quote, std::initializer_list<QuotingCase> cases) {
  for (const auto& [text, size, expected] : cases) {
    // The filler makes a missing terminator show, since the comparison below reads up to the first
    // zero byte.
    std::vector<char> buffer(size, '#');
    EXPECT_EQ(quote(buffer.data(), text, size), expected.size()) << text;
    EXPECT_EQ(buffer.data(), expected);
  }
}

void expectInPlace(void (*decode)(char*), std::initializer_list<std::pair<std::string, std::string>> cases) {
  for (auto [text, expected] : cases) {
    decode(text.data());
    EXPECT_STREQ(text.c_str(), expected.c_str());
  }
}

// A cut keeps the closing quote and never splits an escape. For `a"b` in 5 bytes, the escaped
// quote would need 6 with the closing quote and the terminator, so only `"a"` is written.
TEST(StringQuoting, QuotesWhatIsNoTokenAndCutsBetweenCharacters) {
  expectQuoting(rzKelStrquote, {{"abc", 10, "abc"},
                                {"abc", 3, "ab"},
                                {"", 2, ""},
                                {"a.b", 10, R"("a.b")"},
                                {"a b", 4, R"("a")"},
                                {"a b", 2, ""},
                                {R"(a"\)", 8, R"("a\"\\")"},
                                {R"(a"b)", 5, R"("a")"}});
  EXPECT_EQ(rzKelStrqlen("abc"), 3u);
  EXPECT_EQ(rzKelStrqlen(R"(a"b)"), 6u);
  expectInPlace(rzKelStrDequote, {{R"("a\"")", R"(a")"}, {R"(a"b")", R"(a"b")"}, {"\"", ""}, {R"("a\)", R"(a\)"}});
}

// An escape is written whole or not at all. After "a%0D", the next "%0A" would need 8 bytes with
// the terminator, and the buffer has 7.
TEST(StringQuoting, PercentEncodingNeverLetsAnUnsafeByteThrough) {
  const auto forUri = [](char* out, const char* text, unsigned size) { return rzKelStrURIQuote(out, text, size); };
  expectQuoting(
      forUri,
      {{"a b#c", 10, "a%20b%23c"}, {"a=b;\xE9", 10, "a=b;%E9"}, {"a\r\nb", 7, "a%0D"}, {"a\"", 4, "a"}, {"a", 1, ""}});
  const auto forHttp = [](char* out, const char* text, unsigned size) {
    return rzKelStrURIQuoteForHttp(out, reinterpret_cast<const unsigned char*>(text), size);
  };
  expectQuoting(forHttp, {{"a=b/c", 10, "a%3Db/c"}});
  // A malformed escape passes unchanged together with the two characters after its percent sign.
  // In "%%41" the second sign therefore does not begin an escape, and the text stays as it is.
  expectInPlace(rzKelStrURIDequote,
                {{"%41%4g%", "A%4g%"}, {"%2f%2F", "//"}, {"%%41", "%%41"}, {"%4%41", "%4%41"}, {"a%4", "a%4"}});
}

TEST(StringQuoting, TokensKeepQuotedSectionsWhole) {
  char text[] = R"(,a,"b,\",c",;d,"open,\)";
  std::vector<std::string> tokens;
  // `rest` is both the place to read from and the place where the next position is stored. Runs of
  // delimiters give no empty tokens, an escaped quote does not end a section, and an unclosed
  // section reaches to the end of the text.
  for (char* rest = text; const char* token = rzKelStrqtok(rest, ",;", &rest);) tokens.emplace_back(token);
  EXPECT_THAT(tokens, testing::ElementsAre("a", R"("b,\",c")", "d", R"("open,\)"));
}

TEST(ObjectList, AddsFindsAndRemoves) {
  const LeakCheck leakCheck;
  char letters[] = "aBcD";
  MafObjectNode* list = nullptr;
  // Uses the length of the text so far as the next index, and stops at the first index that the
  // list refuses.
  const auto contents = [&list] {
    std::string text;
    for (void* object = nullptr; MafObjectNode_GetNthObject(list, text.size(), &object) == kMafListOk;
         object = nullptr) {
      text += *static_cast<char*>(object);
    }
    return text;
  };
  const auto isCapital = [](void* object, void*, int* match) {
    *match = *static_cast<char*>(object) < 'a';
    return 0;
  };

  for (const int index : {1, 2, 3}) MafObjectNode_AppendMafObject(&list, &letters[index]);
  // Appending adds at the tail and this call at the head, which gives "aBcD". Both refuse an
  // object that is already in the list.
  MafObjectNode_AddMafObject(&list, &letters[0]);
  EXPECT_EQ(MafObjectNode_AddMafObject(&list, &letters[2]), kMafListDuplicate);
  EXPECT_EQ(MafObjectNode_AppendMafObject(&list, &letters[3]), kMafListDuplicate);
  EXPECT_EQ(contents(), "aBcD");

  void* found = nullptr;
  // A matcher's own error code ends the search and comes back unchanged, with `found` still null.
  EXPECT_EQ(MafObjectNode_GetFirstMatchingMafObject(
                &list, [](void*, void*, int*) { return 5; }, nullptr, &found),
            5);
  EXPECT_EQ(MafObjectNode_GetFirstMatchingMafObject(&list, isCapital, nullptr, &found), kMafListOk);
  EXPECT_EQ(found, &letters[1]);
  // `found` still points to the last match, and a result pointer that is not null on entry is
  // refused.
  EXPECT_EQ(MafObjectNode_GetFirstMatchingMafObject(&list, isCapital, nullptr, &found), kMafListBadArgument);

  const auto blank = [](void* object, void*) { *static_cast<char*>(object) = '-'; };
  // The list holds pointers to the letters, so the release callback changes the array itself while
  // the nodes go away.
  MafObjectNode_RemoveAllMatchingMafObject(&list, isCapital, blank, nullptr);
  EXPECT_STREQ(letters, "a-c-");
  EXPECT_EQ(contents(), "ac");
  EXPECT_EQ(MafObjectNode_RemoveMafObject(&list, &letters[1]), kMafListNotFound);
  for (const int index : {0, 2}) EXPECT_EQ(MafObjectNode_RemoveMafObject(&list, &letters[index]), kMafListOk);
  // Removing the last node also clears the caller's pointer, which is why these functions take its
  // address.
  EXPECT_EQ(list, nullptr);
}

}  // namespace
}  // namespace vesk::test
