#include "base/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loquax {
namespace {

TEST(Charset, ValidUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true}, {"caf\xc3\xa9", true}, {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true},
      {"caf\xe9", false},           // ISO-8859-1
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << c.bytes;
}

std::string converted(const std::string& to, const std::string& line, const std::string& from = "CP1252") {
  Recoder r;
  std::string error;
  EXPECT_TRUE(r.open(to, from, error)) << error;
  return std::string(r.convert(line));
}

TEST(Charset, ToTheCharsetsOfThePages) {
  const struct {
    std::string to, in, out;
  } cases[] = {
      {"ISO-8859-1", "caf\xc3\xa9 cr\xc3\xa8me", "caf\xe9 cr\xe8me"},
      {"ISO-8859-1", "5 \xe2\x82\xac", "5 EUR"},                        // transliterated
      {"ISO-8859-1", "\xe2\x80\x9cquoted\xe2\x80\x9d", "\"quoted\""},
      {"ISO-8859-1", "\xc5\x91z", "oz"},                                // o with double acute
      {"ISO-8859-1", "caf\xe9 \x93q\x94 \x80", "caf\xe9 \"q\" EUR"},    // a CP1252 line
      {"ISO-8859-2", "\xc4\x87wier\xc4\x87", "\xe6wier\xe6"},
      {"ISO-8859-4", "\xc4\x81", "\xe0"},
      {"KOI8-R", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\xd2\xc9\xd7\xc5\xd4"},
      {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},                          // unchanged
      {"UTF-8", "caf\xe9", "caf\xc3\xa9"},                              // CP1252 read as such
      {"UTF-8", "\x81", "\xef\xbf\xbd"},                                // a byte CP1252 lacks
      {"KOI8-R", "plain ascii", "plain ascii"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.to, c.in), c.out) << c.to << ": " << c.in;
}

// What a charset cannot hold and iconv cannot spell in it becomes one
// character that is no letter, space or byte of the page's mood and URL
// tests, so that the words and moods of the page stay as they were.
TEST(Charset, ReplacementChangesNoFigure) {
  const struct {
    std::string to, replacement;
  } cases[] = {
      {"ISO-8859-1", "\xa4"}, {"ISO-8859-2", "\xa4"}, {"ISO-8859-4", "\xa4"}, {"KOI8-R", "\x94"},
      {"UTF-8", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    Recoder r;
    std::string error;
    ASSERT_TRUE(r.open(c.to, "CP1252", error));
    EXPECT_EQ(r.replacement(), c.replacement) << c.to;
  }
  // A smiley after a character the target lacks stays a smiley; emoji and
  // CJK come out as replacements.
  EXPECT_EQ(converted("ISO-8859-1", "ok \xf0\x9f\x98\x80 :)"), "ok \xa4 :)");
  EXPECT_EQ(converted("KOI8-R", "\xe6\xbc\xa2\xe5\xad\x97?"), "\x94\x94?");
}

// A UTF-8 page reads a line as loquax-import --from-charset CP1252 does,
// byte by byte through iconv's own table: every byte alone, and lines of
// UTF-8 and of CP1252 mixed.
TEST(Charset, ToUtf8ReadsLinesAsTheImporterDoes) {
  Recoder importer;
  std::string error;
  ASSERT_TRUE(importer.open("UTF-8", "CP1252", error)) << error;
  ToUtf8 page;
  std::vector<std::string> lines = {"plain", "caf\xc3\xa9", "caf\xe9 \x93q\x94 \x80", "\x81\x8d\x8f\x90\x9d",
                                    "\xc3\xa9 and \xe9", "\xf0\x9f\x98\x80", "\xf0\x9f"};
  for (int b = 0; b < 256; ++b) lines.emplace_back(1, static_cast<char>(b));
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string(page.convert(line)), std::string(importer.convert(line))) << line;
    EXPECT_TRUE(valid_utf8(page.convert(line))) << line;
  }
  EXPECT_EQ(std::string(page.convert("\x81")), "\xef\xbf\xbd");
}

TEST(Charset, ToUtf8ByByteKeepsTheCharactersOfALineThatIsNotUtf8) {
  struct Case {
    const char* line;
    const char* page;
  } cases[] = {
      // A character cut at the end by a relay, and one stray byte.
      {"It\xe2\x80\x99s fine \xe2\x80", "It\xe2\x80\x99s fine \xc3\xa2\xe2\x82\xac"},
      {"\xd0\x94\xd0\xbb\xd1\x8f \xe9t\xe9", "\xd0\x94\xd0\xbb\xd1\x8f \xc3\xa9t\xc3\xa9"},
      // An overlong form and a surrogate are no characters: each byte is read.
      {"\xc0\xaf \xed\xa0\x80 \xc3\xa9", "\xc3\x80\xc2\xaf \xc3\xad\xc2\xa0\xe2\x82\xac \xc3\xa9"},
      {"\xf0\x9f\x98\x80\x93", "\xf0\x9f\x98\x80\xe2\x80\x9c"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  ToUtf8 page;
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(page.convert(c.line, true)), c.page) << c.line;
    EXPECT_TRUE(valid_utf8(page.convert(c.line, true))) << c.line;
  }
  // The whole line read as CP1252 otherwise.
  EXPECT_EQ(std::string(page.convert("It\xe2\x80\x99s \xe9")), "It\xc3\xa2\xe2\x82\xac\xe2\x84\xa2s \xc3\xa9");
}

TEST(Charset, UnknownCharsets) {
  Recoder r;
  std::string error;
  EXPECT_FALSE(r.open("NO-SUCH-CHARSET", "CP1252", error));
  EXPECT_EQ(error, "unknown charset \"NO-SUCH-CHARSET\"");
  Recoder s;
  EXPECT_FALSE(s.open("UTF-8", "NOPE", error));
  EXPECT_EQ(error, "unknown charset \"NOPE\"");
}

// A log's layout is ASCII: a charset that writes or reads it otherwise
// would give an empty or mixed log.
TEST(Charset, CharsetsThatDoNotHoldAsciiAsAsciiAreRefused) {
  for (const char* to : {"UTF-16", "UTF-16LE", "UTF-32", "UCS-2", "UTF-7", "EBCDIC-US", "IBM037"}) {
    Recoder r;
    std::string error;
    EXPECT_FALSE(r.open(to, "CP1252", error)) << to;
    EXPECT_EQ(error, std::string("charset \"") + to + "\" does not write ASCII as ASCII, as a log must be");
  }
  Recoder r;
  std::string error;
  EXPECT_FALSE(r.open("UTF-8", "UTF-16", error));
  EXPECT_EQ(error, "charset \"UTF-16\" does not read ASCII as ASCII, as a log must be");
  for (const char* fine : {"ISO-8859-1", "KOI8-R", "SHIFT_JIS", "ISO-2022-JP"}) {
    Recoder ok;
    EXPECT_TRUE(ok.open(fine, "CP1252", error)) << fine << ": " << error;
  }
}

// Long lines are converted in windows of input: characters of several
// bytes cut by a window's end, and a fallback charset of several bytes per
// character, come out as a conversion of the whole line does.
TEST(Charset, LongLinesConvertAsWholeOnes) {
  std::string utf8, sjis, expected;
  for (int i = 0; i < 700; ++i) {
    utf8 += i % 7 == 0 ? "a" : "\xe6\xbc\xa2";  // U+6F22, two bytes in Shift_JIS
    sjis += i % 7 == 0 ? "a" : "\x8a\xbf";
  }
  EXPECT_EQ(converted("UTF-8", sjis, "SHIFT_JIS"), utf8);
  EXPECT_EQ(converted("SHIFT_JIS", utf8), sjis);
  std::string koi = converted("KOI8-R", utf8);
  EXPECT_EQ(koi.size(), 700u);  // each character one byte: a replacement, or "a"
}

// Only the first bytes of the result that can be kept are converted; the
// rest is the line's own, whose ASCII is the same in either charset.
TEST(Charset, OnlyWhatIsKeptIsConverted) {
  Recoder r;
  std::string error;
  ASSERT_TRUE(r.open("ISO-8859-1", "CP1252", error));
  std::string e_acute = "\xc3\xa9";
  std::string line;
  for (int i = 0; i < 5000; ++i) line += e_acute + " ";
  std::string_view out = r.convert(line, 3000);
  size_t converted = out.find(e_acute);
  ASSERT_NE(converted, std::string_view::npos);
  EXPECT_GE(converted, 3000u);
  EXPECT_LT(converted, 3000u + 1024u);
  for (size_t i = 0; i < converted; i += 2) EXPECT_EQ(out.substr(i, 2), "\xe9 ") << i;
  EXPECT_EQ(out.substr(converted), line.substr(line.size() - (out.size() - converted)));
  std::string whole;
  for (int i = 0; i < 5000; ++i) whole += "\xe9 ";
  EXPECT_EQ(r.convert(line), whole);
}

}  // namespace
}  // namespace loquax
