/*
 * Turns the monthly day counts of a history into a list of active days, and from that list works
 * out streaks and draws one shaded table a year. The list must be in ascending day order, since
 * streaks are found by comparing neighbours; walking the months in key order gives that. The
 * calendar first fixes its range of years, then spreads the list over zero-filled years while
 * finding the busiest day, and only then draws, because each shade depends on that maximum.
 */
#include "report/calendar.h"

#include <string>

#include "base/civil_days.h"
#include "report/catalogue.h"

namespace loquax {

std::vector<DayLines> active_days(const History& history) {
  std::vector<DayLines> days;
  // Keys count months from year 0, so 24290 is 2024 * 12 + 2, March 2024; negative keys are
  // skipped.
  for (auto it = history.months().lower_bound(0); it != history.months().end(); ++it) {
    int year = it->first / 12, month = it->first % 12 + 1;
    for (int d = 0; d < 31; ++d) {
      if (it->second.days[d] == 0) continue;
      days.push_back({days_from_civil(year, month, d + 1), it->second.days[d]});
    }
  }
  return days;
}

void streaks(const History& history, const std::vector<DayLines>& days, Streak& longest, Streak& current) {
  longest = current = Streak();
  Streak run;
  for (const DayLines& d : days) {
    if (run.days > 0 && d.day == run.last + 1) {
      ++run.days;
      run.last = d.day;
    } else {
      run = {1, d.day, d.day};
    }
    // Strictly greater, so a later run of equal length does not replace the earlier one.
    if (run.days > longest.days) longest = run;
  }
  if (run.days > 0 && run.last == history.latest()) current = run;
}

bool shows_first_seen(const Store& store) { return store.calendar_days && store.calendar.dated(); }

void write_first_seen_heading(const Store& store, PageWriter& out) {
  out.printf("<th>%s</th>", L(store, "FIRSTSEEN"));
}

void write_first_seen(PageWriter& out, const user& u) {
  int32_t first = stamp_day(u.first);
  out.printf("<td class=\"firstseen\">%s</td>", first != kNoDay ? iso_date(first).c_str() : "");
}

namespace {

constexpr int kShades = 5;  // of the days with lines; shade0 has none

constexpr const char* kWeekdayKeys[History::kWeekdays] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// The lines of each day of a year, from its January 1st.
struct Year {
  int year;
  std::vector<int32_t> lines;
};

// One table a year: a column a week (Monday to Sunday down), each day's
// cell shaded by its share of the busiest day's lines, the days outside the
// year left blank.
void year_table(const Store& store, PageWriter& out, const Year& y, int32_t most) {
  int32_t jan1 = days_from_civil(y.year, 1, 1);
  int lead = weekday_of(jan1);  // the days of the first week before January 1st
  int days = static_cast<int>(y.lines.size());
  // Rounded up to whole weeks: with January 1st a Thursday, lead is 3 and 365 days take (3 + 365 +
  // 6) / 7 = 53 columns.
  int weeks = (lead + days + 6) / 7;
  out.put("<table>\n");
  for (int w = 0; w < History::kWeekdays; ++w) {
    out.put("<tr>");
    if (w == 0) out.printf("<th rowspan=\"7\">%d</th>", y.year);
    out.printf("<th>%s</th>", L(store, kWeekdayKeys[w]));
    for (int col = 0; col < weeks; ++col) {
      // With lead 3, column 0 gives -3 for Monday, a blank cell, and 0 for Thursday, January 1st.
      int at = col * 7 + w - lead;
      if (at < 0 || at >= days) {
        out.put("<td></td>");
        continue;
      }
      int32_t n = y.lines[static_cast<size_t>(at)];
      // Rounded up, so that a single line still shows: with most 1000, 1 line gives shade 1, 200
      // give 1, 201 give 2 and 1000 give 5. The product is taken in 64 bits to keep large counts
      // from overflowing.
      auto shade = most > 0 ? (int64_t{n} * kShades + most - 1) / most : 0;
      out.printf("<td class=\"shade%lld\" title=\"%s: %d\"></td>", static_cast<long long>(shade),
                 iso_date(jan1 + at).c_str(), n);
    }
    out.put("</tr>\n");
  }
  out.put("</table>\n");
}

}  // namespace

void write_calendar(const Store& store, PageWriter& out) {
  if (!store.calendar_days || !store.calendar.dated()) return;
  std::vector<DayLines> days = active_days(store.calendar);
  // The years from the first month shown to the last, named or with lines.
  int first = 0, last = -1;
  for (auto it = store.calendar.months().lower_bound(0); it != store.calendar.months().end(); ++it) {
    if (!it->second.named && it->second.total() == 0) continue;
    // last is below first only until a month counts, so first is set once.
    if (last < first) first = it->first / 12;
    last = it->first / 12;
  }
  std::vector<Year> years;
  for (int y = first; y <= last; ++y) {
    int32_t jan1 = days_from_civil(y, 1, 1);
    years.push_back({y, std::vector<int32_t>(static_cast<size_t>(days_from_civil(y + 1, 1, 1) - jan1))});
  }
  // One maximum for all years, so that shades compare between tables.
  int32_t most = 0;
  for (const DayLines& d : days) {
    int year = civil_date(d.day).year;
    if (year < first || year > last) continue;
    years[static_cast<size_t>(year - first)].lines[static_cast<size_t>(d.day - days_from_civil(year, 1, 1))] = d.lines;
    most = d.lines > most ? d.lines : most;
  }
  out.printf("<div id=\"loquax_calendar\">\n<h2>%s</h2>\n", L(store, "CALENDAR"));
  for (const Year& y : years) year_table(store, out, y, most);
  Streak longest, current;
  streaks(store.calendar, days, longest, current);
  out.put("<p>");
  // The catalogue's text is the format: every translation must take a number and two strings, in
  // this order.
  out.printf(L(store, "STREAK_LONGEST"), longest.days, longest.days > 0 ? iso_date(longest.first).c_str() : "-",
             longest.days > 0 ? iso_date(longest.last).c_str() : "-");
  out.put("<br />");
  out.printf(L(store, "STREAK_CURRENT"), current.days, current.days > 0 ? iso_date(current.first).c_str() : "-");
  out.put("</p>\n</div>\n\n");
}

}  // namespace loquax
