#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace loquax {
namespace {

// A cut keeps whole characters: never part of a multi-byte sequence, and a
// letter with its combining marks or an emoji with its modifiers whole,
// unless one such character alone passes the limit.
TEST(Utf8, CutsFallBetweenCharacters) {
  const struct {
    std::string text;
    size_t max;
    std::string kept;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"ab", 5, "ab"},
      {"a\xf0\x9f\x98\x80z", 3, "a"},                          // inside a 4-byte emoji
      {"a\xf0\x9f\x98\x80z", 5, "a\xf0\x9f\x98\x80"},
      {"\xd0\xbf\xd1\x80\xd0\xb8", 5, "\xd0\xbf\xd1\x80"},      // Cyrillic
      {"xe\xcc\x81y", 3, "x"},                                  // e and its combining acute
      {"xe\xcc\x81y", 4, "xe\xcc\x81"},
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdz", 8, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"},  // thumb with its tone
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdz", 7, "\xf0\x9f\x91\x8d"},  // the one character passes 7 bytes
      {"\xe6\xbc\xa2\xe5\xad\x97", 4, "\xe6\xbc\xa2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(cut_between_characters(c.text, c.max)), c.kept) << c.text << " to " << c.max;
  }
}

TEST(Utf8, AsciiAndCodePoints) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii("plain text, long enough for a few words of eight"));
  EXPECT_FALSE(is_ascii("plain text, long enough for a few words of eigh\xe9"));
  EXPECT_FALSE(is_ascii("caf\xc3\xa9"));
  // A byte past ASCII anywhere in a text of any length: the words of eight
  // and the tail, read over the last of them or a byte at a time.
  for (size_t n = 1; n <= 40; ++n) {
    std::string text(n, 'a');
    EXPECT_TRUE(is_ascii(text)) << n;
    for (size_t at = 0; at < n; ++at) {
      text[at] = '\x80';
      EXPECT_FALSE(is_ascii(text)) << n << " bytes, at " << at;
      text[at] = 'a';
    }
  }
  EXPECT_EQ(code_points("caf\xc3\xa9 \xf0\x9f\x98\x80"), 6u);
  // Eight bytes at a time and the rest one by one: every length and place.
  std::string text;
  size_t want = 0;
  for (int i = 0; i < 40; ++i) {
    static const char* const kChars[] = {"a", "\xc3\xa9", "\xe6\xbc\xa2", "\xf0\x9f\x98\x80", "\x7f"};
    text += kChars[i % 5];
    ++want;
    EXPECT_EQ(code_points(text), want) << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace loquax
