#include "analysis/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace loquax {
namespace {

using Ranking = std::vector<std::pair<std::string, int>>;

// Copies the ranked words in list order, best first, so that a test can compare order and counts
// in one expectation.
Ranking ranking(const Store& s) {
  Ranking out;
  for (const topword& t : s.topwords) {
    // A count of 0 marks a slot no word has taken; lists with few words would otherwise end in
    // empty entries.
    if (t.nb != 0) out.emplace_back(std::string(t.word.view()), t.nb);
  }
  return out;
}

// The return value includes short words: "don't" gives 2, for "don" and "t", though neither is
// long enough to be indexed.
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
  // A lookup matches whole words, so the start of "hello" is not found.
  EXPECT_EQ(s->words.nb("hell"), 0);
  EXPECT_EQ(s->words.nb("cafs"), 0);  // the accented letter splits caf and s
  auto none = std::make_unique<Store>();
  findwords(*none, PaddedString("12 \xe9 ... a an the four"));
  EXPECT_EQ(none->words.size(), 0u);
}

// Words of a UTF-8 page: letters of every script, combining marks inside
// their word, five letters or more counted in characters, Unicode case
// folding, composed forms.
TEST(FindwordsUnicode, LettersOfEveryScript) {
  const struct {
    const char* text;
    int words;
    std::vector<std::pair<std::string, int>> counted;  // and no other word
  } cases[] = {
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\x9c\xd0\x98\xd0\xa0! "
       "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",  // Привет, МИР! привет
       3, {{"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 2}}},
      {"\xce\x9a\xce\x91\xce\x9b\xce\x97\xce\x9c\xce\x95\xce\xa1\xce\x91 "
       "\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xb5\xcf\x81\xce\xb1",  // ΚΑΛΗΜΕΡΑ καλημερα
       2, {{"\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xb5\xcf\x81\xce\xb1", 2}}},
      // cafés with a combining acute, and CAFÉS precomposed: one word
      {"cafe\xcc\x81s CAF\xc3\x89S", 2, {{"caf\xc3\xa9s", 2}}},
      {"caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 na\xc3\xafve", 3, {{"na\xc3\xafve", 1}}},  // four letters do not rank
      {"stra\xc3\x9f" "e STRASSE", 2, {{"strasse", 2}}},  // ß folds to ss
      {"\xcc\x81" "abcde", 1, {{"abcde", 1}}},  // a mark after no letter separates
      {"hello\xf0\x9f\x98\x80world don't", 4, {{"hello", 1}, {"world", 1}}},
      {"\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xae\xe8\xaa\xad\xe3\x81\xbf", 1,  // 漢字の読み
       {{"\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xae\xe8\xaa\xad\xe3\x81\xbf", 1}}},
      {"R2D2 e-mail \xc2\xa9 123", 4, {}},
      // 19 letters, past what a packed key holds
      {"\xd0\x94\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5\xd1\x81\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe"
       "\xd0\xb4\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5",
       1, {{"\xd0\xb4\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5\xd1\x81\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xbe"
            "\xd0\xb4\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe\xd0\xb5", 1}}},
  };
  for (const auto& c : cases) {
    // A new index for each case, or the size check below would count the words of earlier cases.
    WordIndex index;
    EXPECT_EQ(findwords_unicode(index, PaddedString(c.text), false), c.words) << c.text;
    for (const auto& [word, nb] : c.counted) EXPECT_EQ(index.nb(word), nb) << c.text << ": " << word;
    // Together with the counts above, an equal size proves that no unlisted word, such as one
    // under five letters, was indexed.
    EXPECT_EQ(index.size(), c.counted.size()) << c.text;
  }
}

// ASCII text counts as an ASCII page counts it (findwords), on either path.
TEST(FindwordsUnicode, AsciiAsBefore) {
  for (const char* text : {"Hello, WORLD! hello hellos", "don't e-mail R2D2 a_b", "", "12345"}) {
    auto s = std::make_unique<Store>();
    WordIndex fast, scalar;
    int32_t want = findwords(*s, PaddedString(text));
    EXPECT_EQ(findwords_unicode(fast, PaddedString(text), true), want) << text;
    EXPECT_EQ(findwords_unicode(scalar, PaddedString(text), false), want) << text;
    // "email" is expected to be absent: the hyphen of "e-mail" splits it into "e" and "mail".
    for (const char* word : {"hello", "world", "hellos", "email"}) {
      EXPECT_EQ(fast.nb(word), s->words.nb(word)) << text;
      EXPECT_EQ(scalar.nb(word), s->words.nb(word)) << text;
    }
  }
}

// The scripts without spaces are cut by the dictionaries, their words kept
// from two letters (marks not counted); the words of other scripts around
// them are cut and kept as before, a Latin word ending where Han begins.
TEST(FindwordsSegmented, DictionaryRunsCutIntoWords) {
  const struct {
    const char* text;
    int words;
    std::vector<std::pair<std::string, int>> counted;  // and no other word
  } cases[] = {
      {"我们今天去吃饭", 4, {{"我们", 1}, {"今天", 1}, {"吃饭", 1}}},
      {"今日は東京で寿司を食べました", 10, {{"今日", 1}, {"東京", 1}, {"寿司", 1}, {"した", 1}}},
      {"コーヒーを飲む", 3, {{"コーヒー", 1}, {"飲む", 1}}},  // the prolonged sound mark stays in its word
      {"วันนี้ฉันไปกินข้าว", 6, {{"วัน", 1}, {"ฉัน", 1}, {"ไป", 1}, {"กิน", 1}, {"ข้าว", 1}}},
      {"안녕하세요 여러분", 2, {{"안녕하세요", 1}}},  // Hangul has its spaces
      {"iPhone很好 Привет!", 3, {{"iphone", 1}, {"很好", 1}, {"привет", 1}}},
      {"HELLO 我们 hello", 3, {{"hello", 2}, {"我们", 1}}},
  };
  for (const auto& c : cases) {
    WordIndex index;
    EXPECT_EQ(findwords_segmented(index, PaddedString(c.text), false), c.words) << c.text;
    for (const auto& [word, nb] : c.counted) EXPECT_EQ(index.nb(word), nb) << c.text << ": " << word;
    EXPECT_EQ(index.size(), c.counted.size()) << c.text;
  }
}

// A text without a letter of those scripts is counted as without the
// dictionaries, bytes of three and four too (emoji, dashes, Hangul).
TEST(FindwordsSegmented, OtherTextsAsWithoutDictionaries) {
  for (const char* text : {"Hello, WORLD! hello", "caf\xc3\xa9s na\xc3\xafve \xe2\x80\x94 \xe2\x82\xac" "5",
                           "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd great\xf0\x9f\x98\x80stuff",
                           "\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94 \xec\x97\xac",
                           "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe3\x80\x82 12345"}) {
    WordIndex segmented, letters;
    std::string_view view(text);
    bool ascii = std::none_of(view.begin(), view.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(findwords_segmented(segmented, PaddedString(text), ascii),
              findwords_unicode(letters, PaddedString(text), ascii))
        << text;
    std::vector<counted_word> a = segmented.words(1), b = letters.words(1);
    ASSERT_EQ(a.size(), b.size()) << text;
    for (const counted_word& w : b) EXPECT_EQ(segmented.nb(letters.text(w)), w.nb) << text;
  }
}

// Fifty uses of "four" must not outrank anything. Banana and apple tie at 2, and the later one in
// the alphabet comes first.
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
  // Twenty entries in all: "zzzzz", then w[19] ("wordt") down to w[1] ("wordb"). Equal counts rank
  // in reverse alphabetical order, w[20] finds the list full, and w[0] is the lowest when "zzzzz"
  // needs a place.
  for (int i = 19; i >= 1; --i) want.emplace_back(w[static_cast<size_t>(i)], 1);
  EXPECT_EQ(ranking(*s), want);
}

// Ties rank in the reverse of the walk, so "hellos" ahead of "hello" shows that the walk met
// "hello" first.
TEST(Bestwords, WalkOrderPutsAWordBeforeItsExtensions) {
  auto s = std::make_unique<Store>();
  findwords(*s, PaddedString("hellos hello abcdez abcde"));
  bestwords(*s);
  EXPECT_EQ(ranking(*s), (Ranking{{"hellos", 1}, {"hello", 1}, {"abcdez", 1}, {"abcde", 1}}));
}

TEST(WordIndex, ManyDistinctWordsSurviveGrowth) {
  auto s = std::make_unique<Store>();
  std::string text;
  // Spells i in base 26, lowest digit first, so each i gives a different word: 26 gives "ab",
  // hence "zzabxyz". The fixed prefix and suffix make even the shortest one six letters, long
  // enough to be indexed.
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
  // The second pass must find every word again after the index has grown: the size stays at 20000
  // and counts become 2.
  findwords(*s, PaddedString(text));
  EXPECT_EQ(s->words.size(), 20000u);
  EXPECT_EQ(s->words.nb("zzabxyz"), 2);
}

TEST(WordIndex, LongWordsPastFourGibibytesOfTheirText) {
  auto s = std::make_unique<Store>();
  // Set before any word is stored. The 26 words of 23 letters take 598 bytes, far more than the 40
  // left below 4 GiB, so an offset cut to 32 bits would mix up words on the two sides.
  s->words.start_arena_at((uint64_t{1} << 32) - 40);
  std::string text;
  for (int i = 0; i < 26; ++i) text += "longwordnumberabcdefgh" + std::string(1, static_cast<char>('a' + i)) + " ";
  for (int round = 0; round < 3; ++round) findwords(*s, PaddedString(text));
  // Two more uses on top of the three rounds give this word 5, a clear first place; the others
  // stay tied at 3.
  findwords(*s, PaddedString("longwordnumberabcdefghz longwordnumberabcdefghz"));
  EXPECT_EQ(s->words.size(), 26u);
  EXPECT_EQ(s->words.nb("longwordnumberabcdefgha"), 3);
  EXPECT_EQ(s->words.nb("longwordnumberabcdefghz"), 5);
  bestwords(*s);
  EXPECT_EQ(ranking(*s)[0], (std::pair<std::string, int>{"longwordnumberabcdefghz", 5}));
}


TEST(Findwords, WordsLongerThanAnyLine) {
  auto s = std::make_unique<Store>();
  // The one-letter words on both sides show that scanning resumes properly after the long one,
  // which is looked up in its folded form.
  std::string text = "a " + std::string(6000, 'W') + " b";
  EXPECT_EQ(findwords(*s, PaddedString(text)), 3);
  EXPECT_EQ(s->words.nb(std::string(6000, 'w')), 1);
}

}  // namespace
}  // namespace loquax
