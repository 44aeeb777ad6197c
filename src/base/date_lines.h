// The lines that date a log in loquax's layout, as loquax-import writes
// them and loquax reads them: "--- Day changed Tue Jan 12 2026" before the
// lines of each day (strftime's "%a %b %d %Y" in the C locale), and
// "--- Log opened Tue Jan 12 09:05:00 2026" and "--- Log closed ..." around
// a session ("%a %b %d %H:%M:%S %Y").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace loquax {

// How each line starts; its date follows after a blank.
inline constexpr std::string_view kDayChanged = "--- Day changed";
inline constexpr std::string_view kLogOpened = "--- Log opened";
inline constexpr std::string_view kLogClosed = "--- Log closed";

// The English names of the weekdays from Sunday and of the months from
// January; the lines write their first three letters.
inline constexpr std::string_view kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

// "Tue Jan 12 2026"
std::string day_text(int32_t day);
// "Tue Jan 12 09:05:00 2026", second 0 to 86399 of the day.
std::string ctime_text(int32_t day, int32_t second);
// "--- Day changed Tue Jan 12 2026"
std::string day_changed_line(int32_t day);
// "--- Log opened Tue Jan 12 09:05:00 2026", or "--- Log closed ..."
std::string log_line(bool opened, int32_t day, int32_t second);

// The day of a date written as "[weekday] month day [hh:mm[:ss]] year"
// with blanks between, as the lines after their start hold it: English
// weekday and month names in any case, whole or cut to three letters, the
// day of one or two digits, the year of four. False, with day unchanged,
// for anything else, a day that its month lacks included; the weekday, when
// given, is not checked against the date.
bool read_log_date(std::string_view text, int32_t& day);

}  // namespace loquax
