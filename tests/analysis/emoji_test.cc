#include "analysis/emoji.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "store/padded.h"

namespace loquax {
namespace {

// What one text counts: each emoji under its text without variation
// selectors, and nothing else.
TEST(CountEmoji, GraphemeClustersThatShowAsEmoji) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, int>> counted;
  } cases[] = {
      {"hi \xf0\x9f\x98\x80\xf0\x9f\x98\x80 \xf0\x9f\x98\x80", {{"\xf0\x9f\x98\x80", 3}}},  // 😀 each time
      // 👨‍👩‍👧 one family, beside 👍🏽 (a skin tone) and 👍
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 "
       "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x91\x8d",
       {{"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 1},
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1}, {"\xf0\x9f\x91\x8d", 1}}},
      // 🇯🇵🇫🇷: two flags; 🏴 with the tags of Scotland: one
      {"\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
       {{"\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", 1}, {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 1}}},
      {"\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3\xa0\x81\xb4\xf3\xa0\x81\xbf",
       {{"\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3\xa0\x81\xb4\xf3\xa0\x81\xbf", 1}}},
      // keycaps with and without U+FE0F are one; a digit alone is none
      {"1\xef\xb8\x8f\xe2\x83\xa3 1\xe2\x83\xa3 #\xef\xb8\x8f\xe2\x83\xa3 12 #", {{"1\xe2\x83\xa3", 2}, {"#\xe2\x83\xa3", 1}}},
      // ❤ and ❤️ are one; © counts only with U+FE0F, ☺ (a pictograph past U+2600) alone
      {"\xe2\x9d\xa4 \xe2\x9d\xa4\xef\xb8\x8f \xc2\xa9 \xc2\xa9\xef\xb8\x8f \xe2\x98\xba",
       {{"\xe2\x9d\xa4", 2}, {"\xc2\xa9", 1}, {"\xe2\x98\xba", 1}}},
      // letters of other scripts, punctuation past ASCII: none
      {"caf\xc3\xa9 \xe2\x80\x94 \xe6\x88\x91\xe4\xbb\xac \xe2\x82\xac" "5 \xe2\x86\x94", {}},
      // custom emoji by name, and the colons that hold none
      {":partyblob: x :Party_Blob2::ab: (:ok_hand:)",
       {{":partyblob:", 1}, {":Party_Blob2:", 1}, {":ab:", 1}, {":ok_hand:", 1}}},
      {"12:30:45 std::vector::size a:b:c :x: :12: ::abc:: :has space: nick:", {}},
      {":hug:\xf0\x9f\x98\x80", {{":hug:", 1}, {"\xf0\x9f\x98\x80", 1}}},
  };
  for (const auto& c : cases) {
    EmojiIndex index;
    int want = 0;
    for (const auto& [emoji, nb] : c.counted) want += nb;
    std::string_view text(c.text);
    bool ascii = std::none_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    EXPECT_EQ(count_emoji(index, PaddedString(c.text), ascii, "nick"), want) << c.text;
    for (const auto& [emoji, nb] : c.counted) EXPECT_EQ(index.nb(emoji), nb) << c.text << ": " << emoji;
    EXPECT_EQ(index.top(100).size(), c.counted.size()) << c.text;
  }
}

// The colons found 64 bytes at a time find the custom emoji that a look at
// one colon after another finds, across the blocks' edges too.
TEST(CountEmoji, CustomByBlocksAsColonByColon) {
  const char* pieces[] = {":ab:", "::", ":", "x", "_", " ", "1", ":party_blob:", "a:b:c", ":12:", "\xf0\x9f\x98\x80"};
  uint64_t state = 7;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    while (text.size() < static_cast<size_t>(round % 150)) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text += pieces[(state >> 33) % (sizeof pieces / sizeof *pieces)];
    }
    EmojiIndex blocks, scalar;
    count_emoji(blocks, PaddedString(text), true, "n");
    count_custom_emoji_scalar(scalar, text, "n");
    std::vector<EmojiIndex::Entry> a = blocks.top(1000), b = scalar.top(1000);
    ASSERT_EQ(a.size(), b.size()) << text;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].emoji, b[i].emoji) << text;
      EXPECT_EQ(a[i].nb, b[i].nb) << text;
    }
  }
}

// Uses read later add up and name the last user; the top lists the most
// used first, equal counts in byte order.
TEST(EmojiIndex, LaterUsesAddUpAndNameTheLastUser) {
  EmojiIndex first, later;
  first.count("b", "alice");
  first.count("b", "bob");
  first.count("a", "carol");
  first.count("c", "dave");
  later.count("a", "erin");
  later.count("d", "frank");
  first.add_later(later);
  std::vector<EmojiIndex::Entry> top = first.top(3);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].emoji, "a");
  EXPECT_EQ(top[0].nb, 2);
  EXPECT_EQ(top[0].last, "erin");
  EXPECT_EQ(top[1].emoji, "b");
  EXPECT_EQ(top[1].last, "bob");
  EXPECT_EQ(top[2].emoji, "c");
  EXPECT_EQ(top[2].last, "dave");
}

// The page draws a character that is text by default as an emoji.
TEST(EmojiShown, TextByDefaultTakesTheEmojiSelector) {
  EXPECT_EQ(emoji_shown("\xe2\x9d\xa4"), "\xe2\x9d\xa4\xef\xb8\x8f");            // ❤ to ❤️
  EXPECT_EQ(emoji_shown("1\xe2\x83\xa3"), "1\xef\xb8\x8f\xe2\x83\xa3");          // the keycap
  EXPECT_EQ(emoji_shown("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");                // 😀 as it is
  EXPECT_EQ(emoji_shown("\xe2\x98\x9d\xf0\x9f\x8f\xbd"), "\xe2\x98\x9d\xf0\x9f\x8f\xbd");  // ☝🏽: the tone makes it one
  EXPECT_EQ(emoji_shown(":partyblob:"), ":partyblob:");
}

}  // namespace
}  // namespace loquax
