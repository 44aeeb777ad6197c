#include "store/history.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace loquax {
namespace {

// A date line (day set) or a line counted at hour.
struct Event {
  int32_t day;
  int hour;
};
Event on(int32_t day) { return {day, -1}; }
Event at(int hour) { return {kNoDay, hour}; }

void play(History& h, const std::vector<Event>& events, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (events[i].hour < 0) {
      h.date(events[i].day);
    } else {
      h.count(events[i].hour, events[i].hour / 6);
    }
  }
}

// Everything a page shows of a history, one figure a line.
std::string shown(const History& h) {
  std::ostringstream out;
  for (const auto& [key, m] : h.months()) {
    if (key != History::kUndated && !m.named && m.total() == 0) continue;
    out << "month " << key << (m.named ? " named" : "");
    for (int32_t p : m.periods) out << " " << p;
    out << "\n";
  }
  for (int w = 0; w < History::kWeekdays; ++w) {
    for (int hour = 0; hour < 24; ++hour) {
      if (h.week(w, hour) != 0) out << "week " << w << " " << hour << ": " << h.week(w, hour) << "\n";
    }
  }
  out << "latest " << h.latest() << " dated " << h.dated() << " undated " << h.undated() << "\n";
  return out.str();
}

// 2026-12-21 is day 20808, a Monday; 20810 is in January's week before.
constexpr int32_t kMonday = 20808;

TEST(History, CountsUnderTheDateInForce) {
  History h;
  play(h, {at(3), at(13), on(kMonday), at(13), at(20), on(kMonday + 11), at(7), on(kMonday - 40)}, 0, 8);
  EXPECT_EQ(h.undated(), 2);
  const MonthLines& dec = h.months().at(2026 * 12 + 11);
  EXPECT_EQ(dec.periods[2], 1);
  EXPECT_EQ(dec.periods[3], 1);
  const MonthLines& jan = h.months().at(2027 * 12);
  EXPECT_EQ(jan.periods[1], 1);
  EXPECT_TRUE(h.months().at(2026 * 12 + 10).named);  // named, no line
  EXPECT_EQ(h.week(0, 13), 1);                       // Monday 13 h; the undated one is in no weekday
  EXPECT_EQ(h.week(4, 7), 1);                        // 2027-01-01, a Friday
  EXPECT_EQ(h.latest(), kMonday + 11);               // a date back does not lower it
  EXPECT_TRUE(h.dated());
}

// Stamps order by piece, then by date, kNoDay lowest; and give both back.
TEST(History, StampsOrderByPieceThenDate) {
  const int64_t in_order[] = {seen_stamp(0, kNoDay), seen_stamp(0, -5), seen_stamp(0, 0), seen_stamp(0, kMonday),
                              seen_stamp(1, kNoDay), seen_stamp(1, -5), seen_stamp(2, kMonday),
                              seen_stamp(INT32_MAX, INT32_MAX)};
  EXPECT_EQ(in_order[0], 0);  // a user's record starts there
  for (size_t i = 1; i < std::size(in_order); ++i) EXPECT_LT(in_order[i - 1], in_order[i]) << i;
  EXPECT_EQ(stamp_piece(seen_stamp(7, -5)), 7);
  EXPECT_EQ(stamp_day(seen_stamp(7, -5)), -5);
  EXPECT_EQ(stamp_day(seen_stamp(0, kNoDay)), kNoDay);
}

// Counted in pieces cut anywhere, and added up in order, the history is the
// one counted in order, whatever date the lines before the pieces left.
TEST(History, PiecesAddUpToTheReadingInOrder) {
  const std::vector<Event> events = {at(2),  at(9),  on(kMonday), at(13), at(13), on(kMonday + 1), at(23),
                                     on(kMonday + 11), at(0), on(kMonday - 40), at(6), at(18)};
  for (bool dated_before : {false, true}) {  // by an earlier log of the period
    History whole;
    if (dated_before) whole.date(kMonday - 400);
    play(whole, events, 0, events.size());
    for (size_t a = 0; a <= events.size(); ++a) {
      for (size_t b = a; b <= events.size(); ++b) {
        History into;
        if (dated_before) into.date(kMonday - 400);
        size_t cuts[] = {0, a, b, events.size()};
        for (int k = 0; k < 3; ++k) {
          History piece;
          piece.start_piece(k + 1);
          play(piece, events, cuts[k], cuts[k + 1]);
          into += History(piece);  // a copy, as the notes take it
        }
        EXPECT_TRUE(into == whole);
        EXPECT_EQ(shown(into), shown(whole)) << "cut at " << a << " and " << b << ", dated before " << dated_before;
      }
    }
  }
}

TEST(History, CopiedAndMovedKeepCountingWhereTheyWere) {
  History h;
  h.date(kMonday);
  History copy(h);
  History moved(std::move(h));
  copy.count(10, 1);
  moved.count(10, 1);
  h.count(10, 1);  // afresh: undated
  EXPECT_EQ(copy.months().at(2026 * 12 + 11).periods[1], 1);
  EXPECT_EQ(moved.months().at(2026 * 12 + 11).periods[1], 1);
  EXPECT_EQ(h.undated(), 1);
  EXPECT_EQ(h.latest(), kNoDay);
}

}  // namespace
}  // namespace loquax
