#include "analysis/words.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace loquax {
namespace {

using Ranking = std::vector<std::pair<std::string, int>>;

Ranking ranking(const Store& s) {
  Ranking out;
  for (const topword& t : s.topwords) {
    if (t.nb != 0) out.emplace_back(std::string(t.word.view()), t.nb);
  }
  return out;
}

TEST(Findwords, LettersAreAsciiOnlyAndCaseFolded) {
  struct Case {
    const char* text;
    int words;
  } cases[] = {
      {"Hello, WORLD! hello", 3}, {"don't", 2}, {"e-mail", 2}, {"R2D2", 2},
      {"", 0}, {"1234 5678", 0}, {"\xe9\xe8\xff", 0}, {"caf\xe9", 1}, {"a_b", 2},
  };
  for (const auto& c : cases) {
    auto s = std::make_unique<Store>();
    EXPECT_EQ(findwords(*s, PaddedString(c.text)), c.words) << c.text;
  }
  auto s = std::make_unique<Store>();
  findwords(*s, PaddedString("Hello, WORLD! hello caf\xe9s hellos"));
  EXPECT_EQ(s->words.nb("hello"), 2);
  EXPECT_EQ(s->words.nb("world"), 1);
  EXPECT_EQ(s->words.nb("hellos"), 1);
  EXPECT_EQ(s->words.nb("hell"), 0);
  EXPECT_EQ(s->words.nb("cafs"), 0);  // the accented letter splits caf and s
  auto none = std::make_unique<Store>();
  findwords(*none, PaddedString("12 \xe9 ... a an the four"));
  EXPECT_EQ(none->words.size(), 0u);
}

TEST(Bestwords, OnlyWordsOfFiveLettersOrMore) {
  auto s = std::make_unique<Store>();
  for (int i = 0; i < 50; ++i) findwords(*s, PaddedString("four"));
  findwords(*s, PaddedString("apple apple banana banana cherry cherry cherry"));
  bestwords(*s);
  EXPECT_EQ(ranking(*s), (Ranking{{"cherry", 3}, {"banana", 2}, {"apple", 2}}));
}

TEST(Bestwords, TiesAndAFullList) {
  // Words 1 to 21 of count 1 in alphabetical order, then a count-2 word
  // that sorts after them: word 21 never enters, word 1 is pushed out.
  auto s = std::make_unique<Store>();
  std::vector<std::string> w;
  for (char c = 'a'; c <= 'u'; ++c) w.push_back(std::string("word") + c);
  for (const auto& word : w) findwords(*s, PaddedString(word));
  findwords(*s, PaddedString("zzzzz zzzzz"));
  bestwords(*s);
  Ranking want{{"zzzzz", 2}};
  for (int i = 19; i >= 1; --i) want.emplace_back(w[static_cast<size_t>(i)], 1);
  EXPECT_EQ(ranking(*s), want);
}

TEST(Bestwords, WalkOrderPutsAWordBeforeItsExtensions) {
  auto s = std::make_unique<Store>();
  findwords(*s, PaddedString("hellos hello abcdez abcde"));
  bestwords(*s);
  EXPECT_EQ(ranking(*s), (Ranking{{"hellos", 1}, {"hello", 1}, {"abcdez", 1}, {"abcde", 1}}));
}

TEST(WordIndex, ManyDistinctWordsSurviveGrowth) {
  auto s = std::make_unique<Store>();
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    int n = i;
    std::string word;
    do {
      word += static_cast<char>('a' + n % 26);
      n /= 26;
    } while (n > 0);
    text += "zz" + word + "xyz ";
  }
  EXPECT_EQ(findwords(*s, PaddedString(text)), 20000);
  findwords(*s, PaddedString(text));
  EXPECT_EQ(s->words.size(), 20000u);
  EXPECT_EQ(s->words.nb("zzabxyz"), 2);
}

TEST(WordIndex, LongWordsPastFourGibibytesOfTheirText) {
  auto s = std::make_unique<Store>();
  s->words.start_arena_at((uint64_t{1} << 32) - 40);
  std::string text;
  for (int i = 0; i < 26; ++i) text += "longwordnumberabcdefgh" + std::string(1, static_cast<char>('a' + i)) + " ";
  for (int round = 0; round < 3; ++round) findwords(*s, PaddedString(text));
  findwords(*s, PaddedString("longwordnumberabcdefghz longwordnumberabcdefghz"));
  EXPECT_EQ(s->words.size(), 26u);
  EXPECT_EQ(s->words.nb("longwordnumberabcdefgha"), 3);
  EXPECT_EQ(s->words.nb("longwordnumberabcdefghz"), 5);
  bestwords(*s);
  EXPECT_EQ(ranking(*s)[0], (std::pair<std::string, int>{"longwordnumberabcdefghz", 5}));
}


TEST(Findwords, WordsLongerThanAnyLine) {
  auto s = std::make_unique<Store>();
  std::string text = "a " + std::string(6000, 'W') + " b";
  EXPECT_EQ(findwords(*s, PaddedString(text)), 3);
  EXPECT_EQ(s->words.nb(std::string(6000, 'w')), 1);
}

}  // namespace
}  // namespace loquax
