// The dates of a log's date lines, as the terminal client and loquax-import
// write them: "--- Day changed Mon Dec 21 2026" and
// "--- Log opened Mon Dec 21 13:47:00 2026".
#pragma once

#include <cstdint>
#include <string_view>

namespace loquax {

// The day (from 1970-01-01) of a date written as "[weekday] month day
// [hh:mm[:ss]] year" with blanks between: English weekday and month names
// in any case, whole or cut to three letters, the day of one or two digits,
// the year of four. False, with day unchanged, for anything else, a day
// that its month lacks included; the weekday, when given, is not checked
// against the date.
bool read_log_date(std::string_view text, int32_t& day);

}  // namespace loquax
