// quote_days: the texts of the page come from the last days, the counts from
// every line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/line_parser.h"
#include "base/civil_days.h"
#include "store/store.h"
#include "support/fixture.h"

namespace loquax {
namespace {

// Old lines say "old", the lines of the last three days up to the day of
// the run (Mar 10) "new"; carol writes none of them.
const std::vector<std::string> kOld = {
    "09:00 <alice> old before any date",
    "--- Log opened Fri Mar 01 09:00:00 2019",
    "09:00 <alice> old words of alice",
    "09:01 <bob> old link https://old.example.org/a",
    "09:02 -!- bob changed the topic of #test to: old topic",
    "09:03 <carol> old words of carol",
    "--- Day changed Thu Mar 07 2019",
    "09:04 <alice> old line of the day before the window",
    "09:05 -!- alice changed the topic of #test to: old topic two",
};
const std::vector<std::string> kRecent = {
    "--- Day changed Fri Mar 08 2019",
    "10:00 <bob> new link https://new.example.org/b",
    "10:01 -!- alice changed the topic of #test to: new topic",
    "--- Day changed Sun Mar 10 2019",
    "10:02 <alice> new words of alice",
    "10:03 <bob> new words of bob",
    "10:04 <alice> new again, https://new.example.org/c",
};

std::unique_ptr<Store> parsed(const std::vector<std::vector<std::string>>& parts, int32_t days) {
  auto s = std::make_unique<Store>();
  s->quote_days = days;
  s->debut = int64_t{day_number(2019, 3, 10)} * kDaySeconds + 3600;
  RunTracker run;
  for (const auto& part : parts) {
    for (const auto& l : part) parse_line(*s, PaddedString(l), run);
  }
  return s;
}

const user& find(const Store& s, std::string_view nick) {
  for (int32_t id = 0; id < s.users.nbusers(); ++id) {
    if (s.users[id].nick == nick) return s.users[id];
  }
  ADD_FAILURE() << nick;
  return s.users[0];
}

TEST(QuoteWindow, CountsCoverEveryLine) {
  auto all = parsed({kOld, kRecent}, 0);
  auto window = parsed({kOld, kRecent}, 3);
  EXPECT_TRUE(all->counts() == window->counts());
  ASSERT_EQ(all->users.nbusers(), window->users.nbusers());
  for (int32_t id = 0; id < all->users.nbusers(); ++id) {
    const user& a = all->users[id];
    const user& w = window->users[id];
    EXPECT_EQ(a.lines, w.lines);
    EXPECT_EQ(a.words, w.words);
    EXPECT_EQ(a.letters, w.letters);
    for (int c = 0; c < kCounters; ++c) EXPECT_EQ(a.counts[c], w.counts[c]);
  }
}

// The texts of the window equal those of the log cut at its first day: the
// same draws, made among the same lines.
TEST(QuoteWindow, TextsAreThoseOfTheLogCutByDate) {
  auto window = parsed({kOld, kRecent}, 3);
  auto cut = parsed({kRecent}, 0);
  for (const char* nick : {"alice", "bob"}) {
    EXPECT_TRUE(shows_quote(*window, find(*window, nick))) << nick;
    EXPECT_EQ(find(*window, nick).quote.view(), find(*cut, nick).quote.view()) << nick;
  }
  EXPECT_FALSE(shows_quote(*window, find(*window, "carol")));
  ASSERT_EQ(shown_topics(*window), shown_topics(*cut));
  ASSERT_EQ(shown_urls(*window), shown_urls(*cut));
  for (int i = 0; i < shown_topics(*cut); ++i) EXPECT_EQ(window->topics[i].text.view(), cut->topics[i].text.view());
  for (int i = 0; i < shown_urls(*cut); ++i) EXPECT_EQ(window->urls[i].url.view(), cut->urls[i].url.view());
}

// Lines dated before the window, or before any date, give no text.
TEST(QuoteWindow, OlderAndUndatedLinesGiveNoText) {
  auto s = parsed({kOld}, 3);
  for (const char* nick : {"alice", "bob", "carol"}) EXPECT_FALSE(shows_quote(*s, find(*s, nick))) << nick;
  EXPECT_EQ(shown_topics(*s), 0);
  EXPECT_EQ(shown_urls(*s), 0);
  EXPECT_EQ(s->nbtopics, 2);
}

}  // namespace
}  // namespace loquax
