#include "report/history_sections.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "report/catalogue.h"

namespace loquax {

namespace {

// Past this many months the chart gives one bar a year, and twelve to the
// last twelve months.
constexpr int32_t kMonthsAtMost = 36;
constexpr int32_t kLastMonths = 12;
constexpr int kShades = 5;  // of the cells with lines; shade0 has none

constexpr const char* kWeekdayKeys[History::kWeekdays] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// One bar of the chart: a year or a month, and its lines by period.
struct Bar {
  int32_t key;  // a year, or a month key
  bool year;
  bool part = false;  // a year of which the chart's range holds only some months
  int32_t periods[kPeriods] = {};
  int64_t total() const {
    int64_t n = 0;
    for (int32_t p : periods) n += p;
    return n;
  }
};

void add_month(Bar& bar, const MonthLines& lines) {
  for (int p = 0; p < kPeriods; ++p) add(bar.periods[p], lines.periods[p]);
}

// The first and last months the chart shows: named by a date line, or
// with lines; false when there are none.
bool month_range(const History& h, int32_t& first, int32_t& last) {
  bool any = false;
  for (auto it = h.months().lower_bound(0); it != h.months().end(); ++it) {
    if (!it->second.named && it->second.total() == 0) continue;
    if (!any) first = it->first;
    last = it->first;
    any = true;
  }
  return any;
}

// The bars, oldest first: every month of the range, or past kMonthsAtMost
// the years before the last twelve months, then those.
void bars_of(const History& h, std::vector<Bar>& years, std::vector<Bar>& months) {
  int32_t first = 0, last = 0;
  if (!month_range(h, first, last)) return;
  int32_t months_from = last - first + 1 > kMonthsAtMost ? last - kLastMonths + 1 : first;
  for (int32_t y = first / 12; months_from > first && y * 12 < months_from; ++y) {
    bool part = (y == first / 12 && first % 12 != 0) || (y == (months_from - 1) / 12 && months_from % 12 != 0);
    years.push_back({y, true, part});
  }
  for (int32_t m = months_from; m <= last; ++m) months.push_back({m, false});
  for (auto it = h.months().lower_bound(first); it != h.months().end() && it->first <= last; ++it) {
    if (it->first >= months_from) {
      add_month(months[static_cast<size_t>(it->first - months_from)], it->second);
    } else {
      add_month(years[static_cast<size_t>(it->first / 12 - first / 12)], it->second);
    }
  }
}

// A table of bars as wide as the section, each bar's periods side by side
// in shares of the widest bar's width, in tenths of a percent.
void bar_table(const Store& store, PageWriter& out, const std::vector<Bar>& bars) {
  if (bars.empty()) return;
  int64_t scale = 0;
  for (const Bar& b : bars) scale = b.total() > scale ? b.total() : scale;
  out.put("<table>\n");
  for (const Bar& b : bars) {
    if (b.year && b.part && store.history_split) {
      out.put("<tr><th class=\"part\">");
      out.printf(L(store, "H_PARTYEAR"), b.key);
      out.put("</th><td class=\"oneline\">");
    } else if (b.year) {
      out.printf("<tr><th>%d</th><td class=\"oneline\">", b.key);
    } else {
      out.printf("<tr><th>%d-%02d</th><td class=\"oneline\">", b.key / 12, b.key % 12 + 1);
    }
    for (int p = 0; p < kPeriods; ++p) {
      int64_t tenths = scale > 0 ? int64_t{b.periods[p]} * 1000 / scale : 0;
      if (tenths == 0) continue;  // narrower than the page can show
      out.printf("<div class=\"h%d\" style=\"width:%lld.%lld%%\"></div>", p + 1,
                 static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    }
    out.printf("</td><td>%lld</td></tr>\n", static_cast<long long>(b.total()));
  }
  out.put("</table>\n");
}

}  // namespace

void warn_if_undated(const Store& store, const std::string& path) {
  bool asked = store.history || store.week_map || store.last_seen || store.calendar_days;
  if (!asked || store.calendar.dated() || store.totallines == 0 || store.debug == kDebugNone) return;
  std::fprintf(stderr, "no date in the logs of \"%s\": no history sections\n", path.c_str());
}

void write_history(const Store& store, PageWriter& out) {
  if (!store.history || !store.calendar.dated()) return;
  std::vector<Bar> years, months;
  bars_of(store.calendar, years, months);
  out.printf("<div id=\"loquax_history\">\n<h2>%s</h2>\n", L(store, "HISTORY"));
  // Split, the years and the months are two tables under headings of
  // their own, each drawn to the scale of its busiest bar.
  bool split = store.history_split && !years.empty();
  if (split) out.printf("<h3>%s</h3>\n", L(store, "H_YEARS"));
  bar_table(store, out, years);
  if (split) out.printf("<h3>%s</h3>\n", L(store, "H_MONTHS"));
  bar_table(store, out, months);
  if (store.calendar.undated() > 0) {
    out.put("<p>");
    out.printf(L(store, "UNDATED"), store.calendar.undated());
    out.put("</p>\n");
  }
  out.put("</div>\n\n");
}

void write_week_map(const Store& store, PageWriter& out) {
  if (!store.week_map || !store.calendar.dated()) return;
  const History& h = store.calendar;
  int64_t all = 0;
  int32_t most = 0;
  for (int w = 0; w < History::kWeekdays; ++w) {
    for (int hour = 0; hour < 24; ++hour) {
      all += h.week(w, hour);
      most = h.week(w, hour) > most ? h.week(w, hour) : most;
    }
  }
  out.printf("<div id=\"loquax_weekmap\">\n<h2>%s</h2>\n<table>\n<tr><th></th>", L(store, "WEEKMAP"));
  for (int hour = 0; hour < 24; ++hour) out.printf("<th>%d</th>", hour);
  out.put("</tr>\n");
  for (int w = 0; w < History::kWeekdays; ++w) {
    out.printf("<tr><th>%s</th>", L(store, kWeekdayKeys[w]));
    for (int hour = 0; hour < 24; ++hour) {
      int32_t n = h.week(w, hour);
      // The busiest cell has the darkest shade; any line at all, the first.
      auto shade = most > 0 ? (int64_t{n} * kShades + most - 1) / most : 0;
      double share = all > 0 ? n * 100.0 / static_cast<double>(all) : 0.0;
      out.printf("<td class=\"shade%lld\" title=\"%d %s, %.1f%%\"></td>", static_cast<long long>(shade), n,
                 L(store, "NBLINES"), share);
    }
    out.put("</tr>\n");
  }
  out.put("</table>\n</div>\n\n");
}

bool shows_last_seen(const Store& store) { return store.last_seen && store.calendar.dated(); }

void write_last_seen_heading(const Store& store, PageWriter& out) {
  out.printf("<th>%s</th>", L(store, "LASTSEEN"));
}

void write_last_seen(const Store& store, PageWriter& out, const user& u) {
  out.put("<td class=\"lastseen\">");
  int32_t seen = stamp_day(u.seen);
  if (seen != kNoDay && store.calendar.latest() != kNoDay) {
    int64_t days = int64_t{store.calendar.latest()} - seen;
    if (days == 0) {
      out.put(L(store, "TODAY"));
    } else if (days == 1) {
      out.put(L(store, "YESTERDAY"));
    } else {
      out.printf(L(store, "DAYSAGO"), static_cast<int>(days));
    }
  }
  out.put("</td>");
}

}  // namespace loquax
