#include "base/civil_days.h"

#include <cstdio>

namespace loquax {

namespace {

// Days count in eras of 400 years (146,097 days, after which the calendar
// repeats) from 0000-03-01, so that a leap day ends its year: a day's era
// is one floor division, and within the era the arithmetic is that of the
// first, on numbers that are never negative. std::chrono's years stop at
// 32,767, short of the days that a damaged or crafted file may hold.
constexpr int64_t kEraDays = 146097;
constexpr int64_t kEpochFromMarch0 = 719468;  // 1970-01-01 counted from 0000-03-01

bool is_leap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int month_length(int64_t year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kLengths[month - 1];
}

}  // namespace

bool is_date(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= month_length(year, month);
}

int32_t days_from_civil(int year, int month, int day) {
  int64_t y = int64_t{year} - (month <= 2);
  int64_t era = floor_div(y, 400);
  int64_t year_of_era = y - era * 400;
  int64_t from_march = (month + 9) % 12;
  int64_t day_of_year = (153 * from_march + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<int32_t>(era * kEraDays + day_of_era - kEpochFromMarch0);
}

CivilDate civil_date(int32_t day) {
  int64_t z = int64_t{day} + kEpochFromMarch0;
  int64_t era = floor_div(z, kEraDays);
  int64_t day_of_era = z - era * kEraDays;
  // The leap days of the era before day_of_era taken out, its year is a division.
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t from_march = (5 * day_of_year + 2) / 153;
  int month = static_cast<int>(from_march < 10 ? from_march + 3 : from_march - 9);
  CivilDate d;
  d.year = static_cast<int>(era * 400 + year_of_era + (month <= 2));
  d.month = month;
  d.day = static_cast<int>(day_of_year - (153 * from_march + 2) / 5 + 1);
  d.weekday = static_cast<int>(int64_t{day} + 4 - floor_div(int64_t{day} + 4, 7) * 7);  // 1970-01-01 was a Thursday
  return d;
}

int32_t day_number(int year, int month, int day) {
  if (year < 1000 || year > 9999 || !is_date(year, month, day)) return kNoDay;
  return days_from_civil(year, month, day);
}

std::string iso_date(int32_t day) {
  CivilDate d = civil_date(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

}  // namespace loquax
