#include "store/store.h"

namespace loquax {

void Store::new_period() {
  users.clear();
  nburls = 0;
  nbtopics = 0;
  days = 0;
  for (int32_t& h : hours) h = 0;
  lines = 0;
  words.clear();
  for (topword& t : topwords) t.nb = 0;
  totallines = 0;
  debut = clock();
}

}  // namespace loquax
