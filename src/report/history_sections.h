// The sections of a page that show its lines on the calendar: activity over
// the months and years, the weekday-by-hour map, and when each person of
// the ranking last spoke.
#pragma once

#include <string>

#include "report/writer.h"
#include "store/store.h"

namespace loquax {

// Writes "no date in the logs of ..." to standard error (unless `debug` is
// none) when a history keyword is on but no date line dates the lines of
// the page at path: the page then shows none of the history sections.
void warn_if_undated(const Store& store, const std::string& path);

// Writes the lines of every month from the first to the last of the period,
// stacked by period of the day; past three years, one bar a year and the
// last twelve months as months. Lines before the run's first date line get
// a sentence of their own. Only when the keyword "history" is on and the
// period is dated.
void write_history(const Store& store, PageWriter& out);

// Writes the 7 × 24 map of the lines by weekday and hour, each cell shaded
// by its share; only when "week_map" is on and the period is dated.
void write_week_map(const Store& store, PageWriter& out);

// Whether the ranking has a column for when each person last spoke.
bool shows_last_seen(const Store& store);
// The heading and a person's cell of that column: days before the latest
// date of the period, "today" and "yesterday" in words; empty for a person
// whose lines all come before the first date.
void write_last_seen_heading(const Store& store, PageWriter& out);
void write_last_seen(const Store& store, PageWriter& out, const user& u);

}  // namespace loquax
