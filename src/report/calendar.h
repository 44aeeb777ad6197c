// The calendar of every day: the lines of each dated day, the runs of days
// with lines (streaks), and the section that draws them a year a row.
#pragma once

#include <cstdint>
#include <vector>

#include "report/writer.h"
#include "store/store.h"

namespace loquax {

// One dated day with lines.
struct DayLines {
  int32_t day;  // day number (see civil_days.h)
  int32_t lines;
};

// A run of days one after another, each with lines; days 0 when none.
struct Streak {
  int32_t days = 0;
  int32_t first = kNoDay;
  int32_t last = kNoDay;
};

// The dated days with lines, in order.
std::vector<DayLines> active_days(const History& history);

// The longest run of active days (the earliest of equals), and the run that
// ends on the latest date of the logs (none when that day has no lines).
void streaks(const History& history, const std::vector<DayLines>& days, Streak& longest, Streak& current);

// Writes the calendar: for every year the logs cover, a row of its weeks,
// each day a cell shaded by its lines, and the two streaks; only when the
// keyword "calendar" is on and the period is dated.
void write_calendar(const Store& store, PageWriter& out);

// Whether the ranking has a column for the day each person first spoke
// (under "calendar", the period dated), its heading and a person's cell:
// the date, empty for a person whose first line came before the first date.
bool shows_first_seen(const Store& store);
void write_first_seen_heading(const Store& store, PageWriter& out);
void write_first_seen(PageWriter& out, const user& u);

}  // namespace loquax
