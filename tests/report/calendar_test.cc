#include "report/calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <string>

#include "analysis/parse_log.h"
#include "base/civil_days.h"
#include "support/fixture.h"

namespace loquax {
namespace {

std::unique_ptr<Store> store_of(const std::string& log) {
  test::TempDir dir;
  test::write_file(dir / "c.log", log);
  auto s = test::fixed_store();
  parse_log(*s, dir / "c.log");
  return s;
}

// A log of a date line for each day from September 1st, 2022, and as many
// lines under it as the pattern's digit says.
std::string days_of(const std::string& pattern) {
  std::string log;
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (size_t i = 0; i < pattern.size(); ++i) {
    CivilDate d = civil_date(days_from_civil(2022, 9, 1) + static_cast<int32_t>(i));
    char line[64];
    std::snprintf(line, sizeof line, "--- Day changed %s %s %02d 2022\n", kWeekdays[d.weekday],
                  d.month == 9 ? "Sep" : "Oct", d.day);
    log += line;
    for (int n = 0; n < pattern[i] - '0'; ++n) log += "10:00 <amy> hello\n";
  }
  return log;
}

TEST(Calendar, StreaksOfActiveDays) {
  const struct {
    const char* pattern;  // lines of each day from September 1st
    int longest, longest_from, current, current_from;
  } kCases[] = {
      {"1101110", 3, 4, 0, 0},   // the latest day quiet: no current streak
      {"1110111", 3, 1, 3, 5},   // equals: the earliest is the longest
      {"2", 1, 1, 1, 1},
      {"0000", 0, 0, 0, 0},
      {"1011111111111111111111111111111111", 32, 3, 32, 3},  // across the end of the month
  };
  for (const auto& c : kCases) {
    auto s = store_of(days_of(c.pattern));
    std::vector<DayLines> days = active_days(s->calendar);
    int64_t sum = 0;
    for (const DayLines& d : days) sum += d.lines;
    EXPECT_EQ(sum, s->lines) << c.pattern;
    Streak longest, current;
    streaks(s->calendar, days, longest, current);
    int32_t sep0 = days_from_civil(2022, 9, 1) - 1;
    EXPECT_EQ(longest.days, c.longest) << c.pattern;
    EXPECT_EQ(current.days, c.current) << c.pattern;
    if (c.longest > 0) {
      EXPECT_EQ(longest.first, sep0 + c.longest_from) << c.pattern;
    }
    if (c.current > 0) {
      EXPECT_EQ(current.first, sep0 + c.current_from) << c.pattern;
    }
  }
}

// Lines before the first date line fall on no day.
TEST(Calendar, UndatedLinesOnNoDay) {
  auto s = store_of("10:00 <amy> before\n--- Day changed Mon Sep 05 2022\n10:00 <amy> on the 5th\n");
  std::vector<DayLines> days = active_days(s->calendar);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].day, days_from_civil(2022, 9, 5));
  EXPECT_EQ(days[0].lines, 1);
}

}  // namespace
}  // namespace loquax
