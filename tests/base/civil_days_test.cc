/*
 * Checks the conversions between day numbers, counted from 1970-01-01 as day 0, and calendar
 * dates, and the cutting of instants in seconds into days, seconds of the day and minutes. Within
 * the years std::chrono can hold, its calendar is the reference. Beyond them the functions are
 * checked against each other and against the rule that consecutive days have consecutive dates.
 * Fixed tables then pin the dates accepted from logs and the rounding of negative instants.
 */
#include "base/civil_days.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace loquax {
namespace {

// Day 0 is a Thursday and weekdays count from Sunday as 0, hence the 4. The second modulo lifts
// negative remainders: day -5 gives -1, then 6, a Saturday. Widening to 64 bits keeps the sum from
// overflowing near INT32_MAX.
void expect_round_trip(int32_t day) {
  CivilDate d = civil_date(day);
  ASSERT_TRUE(is_date(d.year, d.month, d.day)) << day;
  ASSERT_EQ(days_from_civil(d.year, d.month, d.day), day) << d.year << '-' << d.month << '-' << d.day;
  ASSERT_EQ(d.weekday, static_cast<int>(((int64_t{day} + 4) % 7 + 7) % 7)) << day;
}

// Day by day over eight centuries either side of the year 0, and at
// strides over the rest of std::chrono's years, the dates are the standard
// library's.
TEST(CivilDays, AgreeWithTheStandardLibrary) {
  using namespace std::chrono;
  auto check = [](int32_t day) {
    year_month_day want{sys_days{days{day}}};
    CivilDate d = civil_date(day);
    ASSERT_EQ(d.year, static_cast<int>(want.year())) << day;
    ASSERT_EQ(d.month, static_cast<int>(static_cast<unsigned>(want.month()))) << day;
    ASSERT_EQ(d.day, static_cast<int>(static_cast<unsigned>(want.day()))) << day;
    ASSERT_EQ(d.weekday, static_cast<int>(weekday{sys_days{days{day}}}.c_encoding())) << day;
    ASSERT_EQ(days_from_civil(d.year, d.month, d.day), day);
  };
  const int32_t from = sys_days{year{-800} / 1 / 1}.time_since_epoch().count();
  const int32_t to = sys_days{year{2801} / 1 / 1}.time_since_epoch().count();
  for (int32_t day = from; day < to; ++day) check(day);
  const int32_t low = sys_days{year::min() / 1 / 1}.time_since_epoch().count();
  const int32_t high = sys_days{year::max() / 12 / 31}.time_since_epoch().count();
  // The stride need not land on the last day, so both ends are checked on their own below.
  for (int32_t day = low; day < high; day += 997) check(day);
  check(low);
  check(high);
}

// Past std::chrono's years, to the ends of 32 bits, a day and its date
// still make each other, and the next day is the next date.
TEST(CivilDays, RoundTripOverEveryDayNumber) {
  // The counter has 64 bits because the step past INT32_MAX would overflow an int32_t.
  for (int64_t day = INT32_MIN; day <= INT32_MAX; day += 1'000'003) expect_round_trip(static_cast<int32_t>(day));
  for (int32_t day : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}) expect_round_trip(day);
  // 400 days cross every month end and a year end. The second run stops at INT32_MAX - 1, so day +
  // 1 still fits.
  for (int32_t day : {INT32_MIN, INT32_MAX - 400}) {
    for (int32_t n = 0; n < 400; ++n, ++day) {
      CivilDate d = civil_date(day), next = civil_date(day + 1);
      bool same_month = next.year == d.year && next.month == d.month && next.day == d.day + 1;
      // A new month may start only when the old one has no further day: Feb 28 to Mar 1 fails in a
      // leap year.
      bool next_month = next.day == 1 && !is_date(d.year, d.month, d.day + 1) &&
                        (d.month == 12 ? next.year == d.year + 1 && next.month == 1
                                       : next.year == d.year && next.month == d.month + 1);
      ASSERT_TRUE(same_month || next_month) << day;
    }
  }
}

TEST(CivilDays, DatesThatLogsWrite) {
  const struct {
    int y, m, d;
    int32_t day;  // kNoDay: none
  } cases[] = {
      {1970, 1, 1, 0},         {1969, 12, 31, -1},      {2020, 2, 29, 18321},   {2026, 1, 12, 20465},
      {2000, 2, 29, 11016},    {1600, 2, 29, -135081},  {1000, 1, 1, -354285},  {9999, 12, 31, 2932896},
      {2019, 2, 29, kNoDay},   {1900, 2, 29, kNoDay},   {2100, 2, 29, kNoDay},  {2019, 4, 31, kNoDay},
      {2019, 0, 1, kNoDay},    {2019, 13, 1, kNoDay},   {2019, 1, 0, kNoDay},   {2019, 1, 32, kNoDay},
      {999, 12, 31, kNoDay},   {10000, 1, 1, kNoDay},
  };
  // Years outside 1000 to 9999 give kNoDay here, although days_from_civil takes them.
  for (const auto& c : cases) {
    EXPECT_EQ(day_number(c.y, c.m, c.d), c.day) << c.y << '-' << c.m << '-' << c.d;
  }
  EXPECT_EQ(iso_date(-1), "1969-12-31");
  EXPECT_EQ(iso_date(2932896), "9999-12-31");
}

// Instants before the epoch belong to the day before their midnight, not
// the one after.
TEST(CivilDays, InstantsAreCutDown) {
  const struct {
    int64_t instant;
    int32_t day, second;
    int64_t minute;
  } cases[] = {
      {0, 0, 0, 0},
      {59, 0, 59, 0},
      {86399, 0, 86399, 1439},
      {86400, 1, 0, 1440},
      {-1, -1, 86399, -1},
      {-60, -1, 86340, -1},
      {-61, -1, 86339, -2},
      {-86400, -1, 0, -1440},
      {-86401, -2, 86399, -1441},
      {int64_t{INT32_MIN} * 86400, INT32_MIN, 0, int64_t{INT32_MIN} * 1440},
      {int64_t{INT32_MAX} * 86400 + 86399, INT32_MAX, 86399, int64_t{INT32_MAX} * 1440 + 1439},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_of(c.instant), c.day) << c.instant;
    EXPECT_EQ(second_of_day(c.instant), c.second) << c.instant;
    EXPECT_EQ(minute_of(c.instant), c.minute) << c.instant;
  }
  // Division truncates toward zero and 86400 does not divide INT64_MIN, so the floor is one less.
  EXPECT_EQ(floor_div(INT64_MIN, 86400), INT64_MIN / 86400 - 1);
}

}  // namespace
}  // namespace loquax
