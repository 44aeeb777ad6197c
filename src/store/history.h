// The lines of a report period on the calendar: by month and by weekday and
// hour, under the dates that the logs' date lines name, and the latest of
// those dates.
#pragma once

#include <cstdint>
#include <map>

#include "base/civil_days.h"
#include "store/counter.h"

namespace loquax {

// The stamp of a line, for "last seen": the number of the piece it is read
// in (0 outside a piece) in the high half, the latest date named before it
// (in a piece, before it in the piece) in the low half. The latest date
// never falls as a log is read, so no line has a smaller stamp than one
// before it: a user's greatest stamp is that of their last line. Stamp 0:
// no piece and no date.
inline int64_t seen_stamp(int32_t piece, int32_t latest) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(piece)) << 32 |
                              (static_cast<uint32_t>(latest) ^ 0x80000000u));
}
inline int32_t stamp_piece(int64_t stamp) { return static_cast<int32_t>(static_cast<uint64_t>(stamp) >> 32); }
inline int32_t stamp_day(int64_t stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(stamp)) ^ 0x80000000u);
}

// The key of a calendar month: year × 12 + month − 1.
int32_t month_of(int32_t day);
// The weekday of a day: 0 for Monday to 6 for Sunday.
int weekday_of(int32_t day);

// The lines of one month by period of the day (0-5 h, 6-11 h, 12-17 h,
// 18-23 h).
struct MonthLines {
  int32_t periods[4] = {};
  int32_t days[31] = {};  // the same lines by day of the month, from the 1st
  bool named = false;  // a date line of the period names a day of the month
  int32_t total() const;
};

class History {
 public:
  // The key of the lines before the first date line, which no month holds.
  static constexpr int32_t kUndated = -1;
  static constexpr int kWeekdays = 7;

  History();
  History(const History& other);
  History& operator=(const History& other);
  // A history moved from starts afresh, as a new one.
  History(History&& other);
  History& operator=(History&& other);

  // A date line names day: the lines after it are counted under it.
  void date(int32_t day);
  // Counts one line of the given hour (0-23) and period (0-3) under the date
  // in force; a few adds, the month and the weekday being found at the date
  // line.
  void count(int hour, int period) {
    bump(current_->periods[period]);
    bump(*current_day_);
    bump(week_[row_][hour]);
  }

  // The latest date named so far; kNoDay when none.
  int32_t latest() const { return latest_; }
  // The stamp of a line read now: the piece being counted (from 1, or 0
  // outside a piece) and latest().
  int64_t stamp() const { return stamp_; }

  // Starts afresh, counting piece n (from 1) of a log read in pieces.
  void start_piece(int32_t n);
  // Adds the counts of the lines read next after those counted here, and
  // takes on the date in force at their end: their lines before their first
  // date line have the date in force here.
  History& operator+=(const History& next);
  // The same months shown (named, or with lines, by day too), weekday map
  // and dates.
  bool operator==(const History& other) const;

  // Months with lines or named by a date line, by key; kUndated holds the
  // lines before the first date line.
  const std::map<int32_t, MonthLines>& months() const { return months_; }
  int32_t undated() const;
  // Lines of a weekday (0 Monday) and hour under a date.
  int32_t week(int weekday, int hour) const { return week_[weekday][hour]; }
  // Whether any month is named or holds lines.
  bool dated() const;

 private:
  // Where count() adds: the month of the date in force, and its weekday's
  // row (kNoWeekday: no date).
  static constexpr int kNoWeekday = kWeekdays;
  void point_at(int32_t key, int row);
  // Becomes a copy of other, its months copied or moved as other is passed;
  // current_ points into the months of this one.
  template <class Other>
  void take(Other&& other);

  std::map<int32_t, MonthLines> months_;
  int32_t week_[kWeekdays + 1][24] = {};
  int32_t day_ = kNoDay;  // the date in force
  int32_t latest_ = kNoDay;
  int32_t piece_ = 0;
  int64_t stamp_ = 0;  // seen_stamp(piece_, latest_)
  int32_t key_ = kUndated;
  int row_ = kNoWeekday;
  MonthLines* current_ = nullptr;  // months_[key_]; map nodes stay put
  int32_t* current_day_ = nullptr;  // the day_'s slot of current_ (the first when undated)
};

}  // namespace loquax
