#include "store/store.h"

namespace loquax {

void Store::new_period() {
  counts() = PeriodCounts{};
  users.clear();
  words.clear();
  emoji.clear();
  for (topword& t : topwords) t.nb = 0;
  debut = clock();
}

}  // namespace loquax
