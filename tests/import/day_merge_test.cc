// The merge of sources that overlap: which events of several sources are
// one event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/day_merge.h"

namespace loquax::import {
namespace {

// A quit at one second as each source's channel holds it: one event for
// every channel told apart, whatever the order of the sources' ranks, in
// the channel known where one source does not know it.
TEST(DayMerge, ChannelsKeepTheSameEventApart) {
  struct Row {
    std::vector<std::string> channels;  // one source each
    size_t events;
    std::string first;  // the channel of the first event merged
  } rows[] = {
      {{"#a", "#a"}, 1, "#a"},
      {{"#a", "#A"}, 1, "#a"},  // as IRC takes a name, and as some loggers name their files
      {{"#a", "#b"}, 2, "#a"},
      {{"#channel", "#a"}, 1, "#a"},  // a log whose name and lines name no channel, the other's known
      {{"#channel", "#channel"}, 1, "#channel"},
      {{"#a", "#channel", "#b"}, 2, "#a"},
      {{"#channel", "#a", "#b"}, 2, "#a"},
      {{"#a", "#b", "#channel"}, 2, "#a"},
      {{"#a", "#b", "#c"}, 3, "#a"},
  };
  for (const Row& row : rows) {
    std::vector<SourceDay> sources;
    for (const std::string& channel : row.channels) {
      SourceDay& day = sources.emplace_back();
      day.rank = static_cast<uint32_t>(sources.size() - 1);
      StoredEvent& quit = day.events.emplace_back();
      quit.instant = 17959 * int64_t{86400} + 3600;
      quit.kind = Kind::quit;
      quit.nick = "alice";
      quit.text = "Quit: bye";
      quit.channel = channel;
    }
    std::vector<const StoredEvent*> merged;
    merge_day(sources, merged);
    std::string names;
    for (const std::string& c : row.channels) names += c + " ";
    ASSERT_EQ(merged.size(), row.events) << names;
    EXPECT_EQ(merged[0]->channel, row.first) << names;
  }
}

}  // namespace
}  // namespace loquax::import
