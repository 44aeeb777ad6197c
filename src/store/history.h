// The lines of a report period on the calendar: by month and by weekday and
// hour, under the dates that the logs' date lines name, and the latest of
// those dates.
#pragma once

#include <cstdint>
#include <map>

#include "store/counter.h"

namespace loquax {

// A day, counted from 1970-01-01 (day 0); kNoDay stands for none.
inline constexpr int32_t kNoDay = INT32_MIN;

// The key of a calendar month: year × 12 + month − 1.
int32_t month_of(int32_t day);
// The weekday of a day: 0 for Monday to 6 for Sunday.
int weekday_of(int32_t day);

// The lines of one month by period of the day (0-5 h, 6-11 h, 12-17 h,
// 18-23 h).
struct MonthLines {
  int32_t periods[4] = {};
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
    bump(week_[row_][hour]);
  }

  // The latest date named so far in the period; before the period's first
  // date line, the date in force at its start. kNoDay when none.
  int32_t latest() const { return latest_; }
  // The number of the piece being counted (from 1), or 0 outside a piece.
  int32_t piece() const { return piece_; }

  // The date in force (kNoDay: none), which a new report period goes on
  // from: go_on_from() it in a fresh history.
  int32_t in_force() const { return day_; }
  void go_on_from(int32_t day);
  // Starts afresh, counting piece n (from 1) of a log read in pieces.
  void start_piece(int32_t n);
  // Adds the counts of the lines read next after those counted here, and
  // takes on the date in force at their end: their lines before their first
  // date line have the date in force here.
  History& operator+=(const History& next);
  // The same months shown (named, or with lines), weekday map and dates.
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

  std::map<int32_t, MonthLines> months_;
  int32_t week_[kWeekdays + 1][24] = {};
  int32_t day_ = kNoDay;  // the date in force
  int32_t latest_ = kNoDay;
  bool named_ = false;  // a date line of the period has named a date
  int32_t piece_ = 0;
  int32_t key_ = kUndated;
  int row_ = kNoWeekday;
  MonthLines* current_ = nullptr;  // months_[key_]; map nodes stay put
};

}  // namespace loquax
