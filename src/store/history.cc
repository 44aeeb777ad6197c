/*
 * Files line counts under the date in force, through pointers to the current month and day that
 * point_at() sets, so that counting a line needs no calendar arithmetic. date() moves those
 * pointers; copies, moves and merges set them again, since they must lead into this object's own
 * map. Histories counted separately are joined by += in log order, because undated lines take
 * their date from what came before.
 */
#include "store/history.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace loquax {

int32_t month_of(int32_t day) {
  CivilDate d = civil_date(day);
  // December 2023 gives 24287 and January 2024 gives 24288, so keys run on across years.
  return d.year * 12 + d.month - 1;
}

int weekday_of(int32_t day) { return (civil_date(day).weekday + 6) % 7; }

int32_t MonthLines::total() const {
  int32_t n = 0;
  for (int32_t p : periods) add(n, p);
  return n;
}

History::History() { point_at(kUndated, kNoWeekday); }

template <class Other>
void History::take(Other&& other) {
  months_ = std::forward<Other>(other).months_;
  std::memcpy(week_, other.week_, sizeof week_);
  day_ = other.day_;
  latest_ = other.latest_;
  piece_ = other.piece_;
  stamp_ = other.stamp_;
  point_at(other.key_, other.row_);
}

History::History(const History& other) { take(other); }

History& History::operator=(const History& other) {
  if (this != &other) take(other);
  return *this;
}

History::History(History&& other) {
  take(std::move(other));
  // The map's nodes now belong to this history while other.current_ still points at one; the reset
  // gives other a month of its own to count into.
  other.take(History());
}

History& History::operator=(History&& other) {
  if (this != &other) {
    take(std::move(other));
    other.take(History());
  }
  return *this;
}

void History::point_at(int32_t key, int row) {
  key_ = key;
  row_ = row;
  // Creates the month when it is absent, so the map can hold months with neither a name nor lines.
  current_ = &months_[key];
  current_day_ = &current_->days[key == kUndated || day_ == kNoDay ? 0 : civil_date(day_).day - 1];
}

void History::date(int32_t day) {
  day_ = day;
  if (latest_ == kNoDay || day > latest_) latest_ = day;
  stamp_ = seen_stamp(piece_, latest_);
  point_at(month_of(day), weekday_of(day));
  current_->named = true;
}

void History::start_piece(int32_t n) {
  *this = History();
  piece_ = n;
  stamp_ = seen_stamp(piece_, latest_);
}

History& History::operator+=(const History& next) {
  for (const auto& [key, lines] : next.months_) {
    // When no date is in force here either, current_ is the undated month itself.
    MonthLines& to = key == kUndated ? *current_ : months_[key];
    for (int p = 0; p < 4; ++p) add(to.periods[p], lines.periods[p]);
    // The lines before next's first date line fall on the day in force here.
    if (key == kUndated) {
      add(*current_day_, lines.days[0]);
    } else {
      for (int d = 0; d < 31; ++d) add(to.days[d], lines.days[d]);
    }
    to.named = to.named || lines.named;
  }
  // Needs row_ as it was before next's dates, so point_at() comes last.
  for (int h = 0; h < 24; ++h) add(week_[row_][h], next.week_[kNoWeekday][h]);
  for (int w = 0; w < kWeekdays; ++w) {
    for (int h = 0; h < 24; ++h) add(week_[w][h], next.week_[w][h]);
  }
  if (next.latest_ != kNoDay && (latest_ == kNoDay || next.latest_ > latest_)) latest_ = next.latest_;
  stamp_ = seen_stamp(piece_, latest_);
  if (next.day_ != kNoDay) {
    day_ = next.day_;
    point_at(month_of(day_), weekday_of(day_));
  }
  return *this;
}

bool History::operator==(const History& other) const {
  auto shown = [](const History& h) {
    std::vector<std::pair<int32_t, MonthLines>> months;
    for (const auto& [key, m] : h.months_) {
      if (m.named || m.total() > 0) months.emplace_back(key, m);
    }
    return months;
  };
  auto same = [](const MonthLines& a, const MonthLines& b) {
    return a.named == b.named && std::equal(std::begin(a.periods), std::end(a.periods), std::begin(b.periods)) &&
           std::equal(std::begin(a.days), std::end(a.days), std::begin(b.days));
  };
  auto a = shown(*this), b = shown(other);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !same(a[i].second, b[i].second)) return false;
  }
  // piece_ and stamp_ are left out, so a history's piece number does not affect equality.
  return std::memcmp(week_, other.week_, sizeof week_) == 0 && day_ == other.day_ && latest_ == other.latest_;
}

int32_t History::undated() const {
  auto it = months_.find(kUndated);
  return it == months_.end() ? 0 : it->second.total();
}

bool History::dated() const {
  // Starting at 0 skips kUndated, which is -1.
  for (auto it = months_.lower_bound(0); it != months_.end(); ++it) {
    if (it->second.named || it->second.total() > 0) return true;
  }
  return false;
}

}  // namespace loquax
