/*
 * Tests the date in force against the quote window and picks the matching counts for the page.
 */
#include "store/quote_window.h"

#include "base/civil_days.h"
#include "store/counter.h"
#include "store/store.h"

namespace loquax {

int32_t enter_window(const Store& store, int32_t& n) {
  int32_t latest = store.calendar.latest();
  // With debut on day 100 and quote_days 7, day 93 is out and 94 in; 64 bits prevent overflow.
  if (latest == kNoDay || int64_t{latest} <= int64_t{day_of(store.debut)} - store.quote_days) return 0;
  bump(n);
  return n;
}

bool shows_quote(const Store& store, const user& u) { return store.quote_days <= 0 || u.recent > 0; }

int32_t shown_topics(const Store& store) { return store.quote_days > 0 ? store.window_topics : store.nbtopics; }

int32_t shown_urls(const Store& store) { return store.quote_days > 0 ? store.window_urls : store.nburls; }

}  // namespace loquax
