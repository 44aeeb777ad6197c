/*
 * Runs a whole archive through the day merge and prints its sources, the dates covered, the totals
 * and the number of opt-outs. Blocks pass from ArchiveBlocks through a counting wrapper into
 * each_day(), which hands back merged events day by day, so the counts before and after merging
 * come from one reading. Damaged blocks given to the callback are kept as lines and printed last;
 * they make the exit status 1, as a failed step does.
 */
#include "import/archive_check.h"

#include <cstdio>
#include <string>

#include "base/civil_days.h"
#include "import/archive_days.h"
#include "import/archive_write.h"
#include "import/steps.h"

namespace loquax::import {

// --check --archive: the sources, the dates covered, and every block read.
int check_archive(Archive& a) {
  ArchiveSummary summary;
  std::string error;
  if (!a.verify(summary, error)) {
    fail(error);
    return 1;
  }
  std::vector<std::string> damage;
  // Set before start(), so that the reading below has it in place.
  a.pass_damaged([&](const BlockRecord*, const std::string& line) { damage.push_back(line); });
  auto ranks = source_ranks(a.sources());
  uint64_t blocks = 0, stored = 0, merged = 0;
  ArchiveBlocks all(a);
  auto next = [&](std::string& e) {
    const BlockRecord* b = all(e);
    if (b != nullptr) {
      ++blocks;
      stored += b->events;
    }
    return b;
  };
  // Undated events left over at the end come under kUndatedDay: they count as events, not as a day
  // covered.
  auto each = [&](int32_t day, const std::vector<const StoredEvent*>& events) {
    if (day != kUndatedDay) summary.days.push_back(day);
    merged += events.size();
  };
  if (a.start(error)) each_day(ranks, next, INT32_MIN, INT32_MAX, each, error);
  // The error is tested, not the result of each_day(), so that a failed start() ends here too.
  if (!error.empty()) {
    fail(damaged(a, error));
    return 1;
  }
  std::printf("%s: an archive of version %d, %zu source%s, %llu events in %llu blocks of %llu bytes, %llu events once merged\n",
              a.path().c_str(), summary.version, a.sources().size(), a.sources().size() == 1 ? "" : "s",
              static_cast<unsigned long long>(stored), static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(summary.bytes), static_cast<unsigned long long>(merged));
  for (const SourceRecord& r : a.sources()) {
    std::printf("  [%lld] %s: %s, %llu lines, %llu events", static_cast<long long>(r.id), name_of(r.name).c_str(),
                r.format.c_str(), static_cast<unsigned long long>(r.lines), static_cast<unsigned long long>(r.events));
    // Without dates, first is the instant the source's events are written after, not one of its
    // own.
    if (r.dated) std::printf(", %s to %s", iso_date(day_of(r.first)).c_str(), iso_date(day_of(r.last)).c_str());
    std::printf("\n");
  }
  std::string ranges;
  // Days come in rising order, so neighbours join into one range: 10, 11, 12, 15 gives "10 to 12",
  // then 15 alone, each written as a date.
  for (size_t i = 0; i < summary.days.size();) {
    size_t j = i;
    while (j + 1 < summary.days.size() && summary.days[j + 1] == summary.days[j] + 1) ++j;
    if (!ranges.empty()) ranges += ", ";
    ranges += iso_date(summary.days[i]);
    if (j > i) ranges += " to " + iso_date(summary.days[j]);
    i = j + 1;
  }
  std::printf("dates covered (UTC): %s (%zu day%s)\n", ranges.empty() ? "none" : ranges.c_str(), summary.days.size(),
              summary.days.size() == 1 ? "" : "s");
  std::string key;
  std::vector<std::string> opt_outs;
  if (!a.opt_outs(key, opt_outs, error)) {
    fail(error);
    return 1;
  }
  // How many, never who: the archive holds their nicks only as keyed hashes.
  if (!opt_outs.empty())
    std::printf("opt-outs: %zu nick%s left out of every import\n", opt_outs.size(), opt_outs.size() == 1 ? "" : "s");
  if (damage.empty()) {
    std::printf("every block verified\n");
    std::fflush(stdout);
    return 0;
  }
  std::fflush(stdout);
  for (const std::string& line : damage) fail(line);
  fail(std::to_string(damage.size()) + (damage.size() == 1 ? " block is" : " blocks are") +
       " damaged: --repair OUT writes a new archive of the rest");
  return 1;
}


}  // namespace loquax::import
