#include "base/date_lines.h"

#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "base/civil_days.h"

namespace loquax {
namespace {

TEST(ReadLogDate, TheSpellingsOfDateLines) {
  // 2026-12-21 is day 20808, a Monday.
  struct Case {
    std::string text;
    int32_t day;  // kNoDay: not a date
  } cases[] = {
      {"Mon Dec 21 2026", 20808},              // Day changed, as both write it
      {"Mon Dec 21 13:47:00 2026", 20808},     // Log opened
      {" Mon Dec 21 2026", 20808},             // after "--- Day changed"
      {"Mon Dec 21 2026\r", 20808},
      {"monday DECEMBER 21 2026", 20808},
      {"Dec 21 2026", 20808},                  // no weekday
      {"Mon Dec  1 2026", 20788},              // space-padded day
      {"Mon Dec 01 2026", 20788},
      {"Fri Dec 21 2026", 20808},              // a wrong weekday is not checked
      {"Mon Dec 21 13:47 2026", 20808},
      {"Thu Jan 01 1970", 0},
      {"Sat Feb 29 2020", 18321},
      {"Sun Feb 29 2026", kNoDay},             // no such day
      {"Mon Dec 32 2026", kNoDay},
      {"Mon Dec 0 2026", kNoDay},
      {"Mon Dez 21 2026", kNoDay},             // not English
      {"Mon Dec 21 26", kNoDay},
      {"Mon Dec 21 2026 extra", kNoDay},
      {"Mon Dec 21", kNoDay},
      {"Mon Dec 21 1:47:00 2026", kNoDay},
      {"2026-12-21", kNoDay},
      {"", kNoDay},
  };
  for (const Case& c : cases) {
    int32_t day = kNoDay;
    EXPECT_EQ(read_log_date(c.text, day), c.day != kNoDay) << c.text;
    EXPECT_EQ(day, c.day) << c.text;
  }
}

// What strftime writes in the C locale for a day and a second of it.
std::string strftime_of(int32_t day, int32_t second, const char* format) {
  time_t at = static_cast<time_t>(int64_t{day} * kDaySeconds + second);
  struct tm tm;
  gmtime_r(&at, &tm);
  char text[64];
  strftime(text, sizeof text, format, &tm);
  return text;
}

// Each line written is the one strftime writes, and reads back as its day,
// across leap years, century years and the days before 1970.
TEST(DateLines, WrittenAndReadBack) {
  const struct {
    int y, m, d;
    const char* day_changed;  // "" where strftime alone is compared
  } cases[] = {
      {2026, 1, 12, "--- Day changed Mon Jan 12 2026"},
      {2019, 3, 5, "--- Day changed Tue Mar 05 2019"},
      {1970, 1, 1, "--- Day changed Thu Jan 01 1970"},
      {1969, 12, 31, "--- Day changed Wed Dec 31 1969"},
      {9999, 12, 31, "--- Day changed Fri Dec 31 9999"},
      {1000, 1, 1, ""},  {1582, 10, 15, ""}, {1600, 2, 29, ""}, {1700, 2, 28, ""}, {1700, 3, 1, ""},
      {1899, 12, 31, ""}, {1900, 3, 1, ""},  {2000, 2, 29, ""}, {2024, 2, 29, ""}, {2100, 3, 1, ""},
      {2400, 2, 29, ""},
  };
  for (const auto& c : cases) {
    const int32_t day = day_number(c.y, c.m, c.d);
    const std::string line = day_changed_line(day);
    if (*c.day_changed != 0) {
      EXPECT_EQ(line, c.day_changed);
    }
    EXPECT_EQ(line, strftime_of(day, 0, "--- Day changed %a %b %d %Y"));
    for (int32_t second : {0, 7, 13 * 3600 + 47 * 60, 86399}) {
      EXPECT_EQ(log_line(true, day, second), strftime_of(day, second, "--- Log opened %a %b %d %H:%M:%S %Y"));
      EXPECT_EQ(log_line(false, day, second), strftime_of(day, second, "--- Log closed %a %b %d %H:%M:%S %Y"));
    }
    for (auto [text, start] : {std::pair{line, kDayChanged}, std::pair{log_line(true, day, 86399), kLogOpened}}) {
      ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
      int32_t back = kNoDay;
      EXPECT_TRUE(read_log_date(std::string_view(text).substr(start.size()), back)) << text;
      EXPECT_EQ(back, day) << text;
    }
  }
}

}  // namespace
}  // namespace loquax
