#include "store/store.h"

namespace loquax {

void Store::new_period() {
  // The lines to come have the date the logs read so far leave in force.
  int32_t day = calendar.in_force();
  counts() = PeriodCounts{};
  calendar.go_on_from(day);
  users.clear();
  words.clear();
  for (topword& t : topwords) t.nb = 0;
  debut = clock();
}

}  // namespace loquax
