// Days counted from 1970-01-01 (negative before it) in the Gregorian
// calendar, taken back before its adoption, and instants in seconds from
// the midnight of UTC that starts that day: the calendar arithmetic of both
// programs.
#pragma once

#include <cstdint>
#include <string>

namespace loquax {

// No date: a line or an event whose source gave none.
inline constexpr int32_t kNoDay = INT32_MIN;
inline constexpr int64_t kDaySeconds = 86400;

// A day as the calendar writes it.
struct CivilDate {
  int year, month, day;  // month 1 to 12, day 1 to 31
  int weekday;           // 0 for Sunday
};

// Whether day is a day of month (1 to 12) of year.
bool is_date(int year, int month, int day);
// The number of a date for which is_date() holds; exact for every date
// whose number fits.
int32_t days_from_civil(int year, int month, int day);
// The date of any day number.
CivilDate civil_date(int32_t day);
// The number of a date of the years 1000 to 9999, those that logs write;
// kNoDay for any other year or a day that its month lacks.
int32_t day_number(int year, int month, int day);
// "2026-01-12"
std::string iso_date(int32_t day);

// a / b rounded down, for b > 0.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0); }
// The day of UTC of an instant, in seconds from 1970-01-01 00:00 UTC; the
// instant's day must fit in 32 bits.
constexpr int32_t day_of(int64_t instant) { return static_cast<int32_t>(floor_div(instant, kDaySeconds)); }
// The second of its day of an instant, 0 to 86399.
constexpr int32_t second_of_day(int64_t instant) {
  return static_cast<int32_t>(instant - floor_div(instant, kDaySeconds) * kDaySeconds);
}
// The minute of an instant, counted from the epoch.
constexpr int64_t minute_of(int64_t instant) { return floor_div(instant, 60); }

}  // namespace loquax
