#include "report/calendar.h"

#include "base/civil_days.h"
#include "report/catalogue.h"

namespace loquax {

std::vector<DayLines> active_days(const History& history) {
  std::vector<DayLines> days;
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
    if (run.days > longest.days) longest = run;
  }
  if (run.days > 0 && run.last == history.latest()) current = run;
}

}  // namespace loquax
