#include "base/date_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "store/history.h"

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

}  // namespace
}  // namespace loquax
