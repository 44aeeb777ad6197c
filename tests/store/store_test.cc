/*
 * Runs a few log lines through the parser and the word count, starts a new period on the same
 * Store, and checks what is cleared and what carries over.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#include <memory>

#include "analysis/line_parser.h"
#include "analysis/words.h"

namespace loquax {
namespace {

TEST(NewPeriod, CountsFromZeroAndKeepsTheLastDays) {
  auto s = std::make_unique<Store>();
  // A fixed clock makes the start time of the new period, debut, predictable.
  s->clock = [] { return time_t{42}; };
  s->quarter = 1;
  RunTracker run;
  for (const char* line : {"10:00 <a> hello hello", "--- Day changed Tue", "10:01 <b> http://x",
                           "10:02 -!- a changed the topic of #c to: new"}) {
    parse_line(*s, PaddedString(line), run);
    ++s->totallines;
  }
  // Fills topwords first, so that new_period() has something there to clear.
  bestwords(*s);
  ASSERT_EQ(s->topwords[0].nb, 2);
  s->new_period();
  EXPECT_EQ(s->users.nbusers(), 0);
  EXPECT_TRUE(s->counts() == PeriodCounts{});
  EXPECT_EQ(s->words.size(), 0u);
  EXPECT_EQ(s->words.nb("hello"), 0);
  EXPECT_EQ(s->topwords[0].nb, 0);
  EXPECT_EQ(s->debut, 42);
  // The last-days chart and the settings go on.
  EXPECT_EQ(s->lastdays[0].total, 1);
  EXPECT_EQ(s->lastdays[1].total, 1);
  EXPECT_EQ(s->quarter, 1);
  // The emptied word index must still take new words, counting again from one.
  findwords(*s, PaddedString("hello"));
  EXPECT_EQ(s->words.nb("hello"), 1);
}

}  // namespace
}  // namespace loquax
