// Under `quote_days : N`, the texts of the page (each person's quote, the
// kept topics and URLs) are drawn only among the lines of the last N days
// up to the day the report period started (its `debut`, in UTC), the day of
// a line being the latest date named before it. Lines before the first date
// line are older. The draws are those of the same logs without their older
// lines; the counts still cover every line.
#pragma once

#include <cstdint>

namespace loquax {

struct Store;
struct user;

// Counts a line of the date in force into a draw of n lines and returns its
// number in it, 0 when the line is older than the window.
int32_t enter_window(const Store& store, int32_t& n);

// Whether the page shows the user's quote: always without the window, and
// under it when they wrote a line inside it.
bool shows_quote(const Store& store, const user& u);
// How many topics (URLs) the draws of the page were made among: their count
// without the window, that of the lines inside it under it.
int32_t shown_topics(const Store& store);
int32_t shown_urls(const Store& store);

}  // namespace loquax
