/*
 * Checks how a config script becomes settings, from the smallest step up: a line is split into
 * keyword and value, integers are read, a leading tilde is expanded, and whole lines are executed
 * against a Store. Settings are checked in two modes, the strict default and the one a "values :
 * natural" line turns on for the lines after it in the same Store. Failures are compared by their
 * full message or its start. The last tests look up languages and page texts, which depend on the
 * Store's language index.
 */
#include "run/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "report/catalogue.h"
#include "store/fatal.h"
#include "support/fixture.h"

namespace loquax {
namespace {

// The keyword runs up to a blank, so a blank before the colon is required while one after it is
// optional: "channel :#x" splits, "channel:#x" does not. Only the first colon separates, hence
// "channel ::x" gives ":x". The value ends at the next blank or zero byte.
TEST(SplitLine, ReadsAsTheScanPatternDoes) {
  struct Case {
    // Holds a std::string because the last case has a zero byte inside; its explicit length of 15
    // keeps the "b" and line feed that a plain literal would lose.
    std::string line;
    bool ok;
    const char* keyword;
    const char* value;
  } cases[] = {
      {"channel : #x\n", true, "channel", "#x"},
      {"channel :#x\n", true, "channel", "#x"},
      {"  channel\t:\t#x  trailing words\n", true, "channel", "#x"},
      {"channel ::x\n", true, "channel", ":x"},
      {"channel:#x\n", false, "", ""},
      {"channel : \n", false, "", ""},
      {"channel #x\n", false, "", ""},
      {"   \n", false, "", ""},
      {std::string("channel : #a\0b\n", 15), true, "channel", "#a"},
  };
  for (const auto& c : cases) {
    std::string_view k, v;
    ASSERT_EQ(split_line(c.line, k, v), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(k, c.keyword);
      EXPECT_EQ(v, c.value);
    }
  }
}

// Reading stops at the first byte that is no digit, so "1-2" gives 1, and text without leading
// digits gives 0. Numbers out of range stop at the int32_t limits instead of wrapping.
TEST(ReadInteger, SignDigitsAndNothingElse) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {{"10s", 10}, {"abc", 0}, {"-5", -5}, {"+7", 7}, {"-", 0}, {"007", 7},
               {"1-2", 1}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(read_integer(c.text), c.want) << c.text;
}

// Gives each test a known HOME and puts the old one back, since the environment is shared by the
// whole process.
class WithHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = std::getenv("HOME");
    had_ = h != nullptr;
    if (had_) saved_ = h;
    setenv("HOME", "/home/ann", 1);
  }
  void TearDown() override {
    // A HOME that was unset must be unset again; setting it to an empty string would leave a
    // different environment.
    if (had_) setenv("HOME", saved_.c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  bool had_ = false;
  std::string saved_;
};

// The tilde is replaced as a single byte, whatever follows it: "~x" becomes "/home/annx", not
// another user's home.
TEST_F(WithHome, ExpandReplacesOnlyALeadingTilde) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {{"~", "/home/ann"}, {"~/logs/a.log", "/home/ann/logs/a.log"}, {"~x", "/home/annx"},
               {"a~b", "a~b"}, {"logs/a.log", "logs/a.log"}};
  for (const auto& c : cases) {
    std::string v = c.value;
    expand(v);
    EXPECT_EQ(v, c.want);
  }
  // Expanded in full this would be 9 + 1 + 2500 = 2510 bytes; the result is cut to 1999.
  std::string long_value = "~/" + std::string(2500, 'x');
  expand(long_value);
  EXPECT_EQ(long_value.size(), 1999u);
}

// Runs one line and returns the failure text, or "(no failure)". The default line number is the 4
// that the expected messages name.
std::string fatal_message(Store& s, const char* line, int64_t line_number = 4) {
  return test::fatal_message([&] { execute_line(s, line, line_number); });
}

// In the default mode a number may have a tail, so "10s" sets 10, and yes and no are stored as 1
// and 0.
TEST(ExecuteLine, SettingsTakeTheirValues) {
  auto s = std::make_unique<Store>();
  for (const char* line :
       {"channel : #c", "maintainer : m", "language : pl-old", "theme : a,b", "refresh_time : 10s", "photo_size : -5",
        "w3c_link : no", "logo : no", "header : h.txt", "footer : f.txt", "top_words : no", "ranking : letters",
        "quarter : yes", "charset : UTF-8", "links : anywhere", "quote_days : 90", "debug : none"}) {
    execute_line(*s, line, 1);
  }
  EXPECT_EQ(s->channel, "#c");
  EXPECT_EQ(s->maintainer, "m");
  EXPECT_EQ(s->language, 5);
  EXPECT_EQ(s->theme, "a,b");
  EXPECT_EQ(s->refresh_time, 10);
  EXPECT_EQ(s->photo_size, -5);
  EXPECT_EQ(s->w3c_link, 0);
  EXPECT_EQ(s->logo, 0);
  EXPECT_EQ(s->header, "h.txt");
  EXPECT_EQ(s->footer, "f.txt");
  EXPECT_EQ(s->top_words, 0);
  EXPECT_EQ(s->ranking, kRankLetters);
  EXPECT_EQ(s->quarter, 1);
  EXPECT_EQ(s->quote_days, 90);
  EXPECT_EQ(s->charset, kCharsetUtf8);
  EXPECT_EQ(s->links, kLinksAnywhere);
  EXPECT_EQ(s->debug, kDebugNone);
}

// Keywords and values are case-sensitive here, and the message for a bad yes or no carries no line
// number, unlike in natural mode.
TEST(ExecuteLine, FailuresNameTheLine) {
  auto s = std::make_unique<Store>();
  EXPECT_EQ(fatal_message(*s, "channel:#x\n"),
            "error in config file : each line must have the format \"keyword : value\" (line 4)\n");
  EXPECT_EQ(fatal_message(*s, "Debug : none\n"),
            "error in config file : \"Debug\" is an unknown keyword (line 4)\n");
  EXPECT_EQ(fatal_message(*s, "logo : Yes\n"),
            "unknown value for \"logo\" option, must be \"yes\" or \"no\"\n");
  EXPECT_EQ(fatal_message(*s, "# comment\n"), "(no failure)");
  // A script of more lines than a 32-bit counter holds still names the line.
  EXPECT_EQ(fatal_message(*s, "x\n", int64_t{INT32_MAX} + 2),
            "error in config file : each line must have the format \"keyword : value\" (line 2147483649)\n");
}

// The mode line must come first, as it changes how the later ones are read. Blanks inside a value
// stay while those around it and the carriage return go, and the case of words such as "Yes" or
// "PL-old" no longer matters.
TEST(NaturalValues, TakesValuesAsPeopleWriteThem) {
  auto s = std::make_unique<Store>();
  for (const char* line : {"values : natural", "channel : #my chan  \r\n", "maintainer :\tAlice Smith\n",
                           "charset : utf8", "logo : Yes", "w3c_link : NO", "language : PL-old", "ranking : Words",
                           "links : HTTPS", "refresh_time : +30", "debug : None"}) {
    execute_line(*s, line, 1);
  }
  EXPECT_EQ(s->channel, "#my chan");
  EXPECT_EQ(s->maintainer, "Alice Smith");
  EXPECT_EQ(s->charset, kCharsetUtf8);
  EXPECT_EQ(s->logo, 1);
  EXPECT_EQ(s->w3c_link, 0);
  EXPECT_EQ(s->language, 5);
  EXPECT_EQ(s->ranking, kRankWords);
  EXPECT_EQ(s->links, kLinksHttps);
  EXPECT_EQ(s->refresh_time, 30);
  EXPECT_EQ(s->debug, kDebugNone);
  execute_line(*s, "charset : UTF-8", 1);
  EXPECT_EQ(s->charset, kCharsetUtf8);
}

// Natural mode loosens values, not keywords: "Channel" is still unknown. Numbers become stricter,
// so "10s" is refused where the default mode takes 10.
TEST(NaturalValues, RefusesABadValueWithItsLine) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"logo : maybe\n", "unknown value for \"logo\" option, must be \"yes\" or \"no\" (line 4)\n"},
      {"charset : latin1\n", "unknown value for \"charset\" option, must be \"UTF-8\" or \"language\" (line 4)\n"},
      {"refresh_time : 10s\n", "unknown value for \"refresh_time\" option, must be a whole number (line 4)\n"},
      {"photo_size : \n", "error in config file : each line must have the format \"keyword : value\" (line 4)\n"},
      // A value of one word with a second one is refused, not cut.
      {"theme : default, dark\n", "error in config file : \"theme\" takes one word, not \"default, dark\" (line 4)\n"},
      {"top_words : yes # counted\n",
       "error in config file : \"top_words\" takes one word, not \"yes # counted\" (line 4)\n"},
      {"Channel : #x\n", "error in config file : \"Channel\" is an unknown keyword (line 4)\n"},
  };
  for (const auto& c : cases) {
    // A new Store for each case, so no line sees settings left by an earlier one; the mode must
    // then be turned on again.
    auto s = std::make_unique<Store>();
    execute_line(*s, "values : natural", 1);
    EXPECT_EQ(fatal_message(*s, c.line), c.message) << c.line;
  }
  auto s = std::make_unique<Store>();
  execute_line(*s, "values : natural", 1);
  // Only the start is compared, because the list of supported languages follows it.
  EXPECT_TRUE(
      fatal_message(*s, "language : xx\n").starts_with("Invalid language : xx (line 4)\nSupported languages :\n"));
}

// The index found is what the Store keeps as its language, and -1 means no match. A new Store
// gives the English texts. The two Polish entries differ in charset, so they cannot stand in for
// each other.
TEST(Catalogue, LanguageLookupIsExact) {
  EXPECT_EQ(find_language("en"), 0);
  EXPECT_EQ(find_language("pl-old"), 5);
  EXPECT_EQ(find_language("et"), 10);
  EXPECT_EQ(find_language("EN"), -1);
  EXPECT_EQ(find_language("English"), -1);
  auto s = std::make_unique<Store>();
  EXPECT_STREQ(L(*s, "TIME"), "%d lines (%d days) parsed in %d seconds");
  s->language = find_language("fr");
  EXPECT_STREQ(L(*s, "TIME"), "%d lignes (%d jours) trait&eacute;es en %d secondes");
  s->language = find_language("pl");
  EXPECT_STREQ(L(*s, "CHARSET"), "ISO-8859-2");
  s->language = find_language("pl-old");
  EXPECT_STREQ(L(*s, "CHARSET"), "ISO-8859-1");
}

// An unknown key yields an empty string, not null, plus one line on stderr. Capture is started
// anew for each key because reading the captured text ends it.
TEST(Catalogue, UnknownKeysAreReportedAndGiveNothing) {
  auto s = std::make_unique<Store>();
  for (const char* key : {"English", "en", "nick"}) {
    testing::internal::CaptureStderr();
    EXPECT_STREQ(L(*s, key), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("unknown language key: ") + key + "\n");
  }
}

}  // namespace
}  // namespace loquax
