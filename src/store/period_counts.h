// The counts of one report period that are neither a user's nor a word's:
// what reading a log adds up line by line.
//
// A new count of the period goes here, and only here: its field, and its
// line in operator+=. The threads that read a big log in pieces count into
// stores of their own, the piece notes take these counts whole, the merge
// adds them whole, new_period() starts a fresh set, and the tests compare
// them whole (==), so no other place lists them.
#pragma once

#include <cstdint>

#include "store/counter.h"
#include "store/history.h"

namespace loquax {

inline constexpr int kHourSlots = 96;  // 24 hours, or 96 quarter hours

struct PeriodCounts {
  int32_t lines = 0;       // message lines
  int32_t totallines = 0;  // accepted lines
  int32_t days = 0;        // day changes
  int32_t hours[kHourSlots] = {};
  int32_t nbtopics = 0;  // topic changes
  int32_t nburls = 0;    // URLs
  History calendar;      // lines by month and by weekday and hour

  // Adds the counts of the lines that follow those counted here, each count
  // held at INT32_MAX.
  PeriodCounts& operator+=(const PeriodCounts& next) {
    add(lines, next.lines);
    add(totallines, next.totallines);
    add(days, next.days);
    for (int s = 0; s < kHourSlots; ++s) add(hours[s], next.hours[s]);
    add(nbtopics, next.nbtopics);
    add(nburls, next.nburls);
    calendar += next.calendar;
    return *this;
  }

  bool operator==(const PeriodCounts&) const = default;
};

}  // namespace loquax
