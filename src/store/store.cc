/*
 * Resets the report period in place; assigning through the PeriodCounts base leaves Settings
 * untouched.
 */
#include "store/store.h"

namespace loquax {

void Store::new_period() {
  counts() = PeriodCounts{};
  users.clear();
  words.clear();
  emoji.clear();
  window_topics = 0;
  window_urls = 0;
  for (topword& t : topwords) t.nb = 0;
  debut = clock();
}

}  // namespace loquax
