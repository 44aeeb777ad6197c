/*
 * Decodes the blocks that may hold events older than a cutoff, writes those that do again without
 * them, then lowers their sources' event counts to match.
 */
#include "import/archive_keep.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "base/civil_days.h"
#include "import/archive_erase.h"
#include "import/day_block.h"

namespace loquax::import {

bool run_now(int64_t& now, std::string& error) {
  const char* fixed = std::getenv("LOQUAX_NOW");
  if (fixed == nullptr || *fixed == '\0') {
    now = static_cast<int64_t>(std::time(nullptr));
    return true;
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale error would reject a good
  // number.
  errno = 0;
  long long v = std::strtoll(fixed, &end, 10);
  if (errno != 0 || *end != '\0') {
    error = std::string("LOQUAX_NOW \"") + fixed + "\" is no number of seconds since 1970";
    return false;
  }
  now = v;
  return true;
}

bool drop_before(Archive& a, int64_t cutoff, uint64_t& dropped, std::string& error) {
  std::vector<int64_t> rows;
  if (!a.block_rows(rows, error)) return false;
  const int32_t day = day_of(cutoff);
  std::map<int64_t, uint64_t> by_source;
  BlockRecord b;
  std::string raw;
  std::vector<StoredEvent> events, kept;
  for (int64_t row : rows) {
    if (!read_block_row(a, row, b, raw, events, error)) return false;
    // The first day alone rules a block out; one starting on the cutoff's own day is still read,
    // as its events may fall on either side.
    if (b.day == kUndatedDay || b.day > day) continue;
    kept.clear();
    for (const StoredEvent& e : events) {
      if (e.undated || e.instant >= cutoff) kept.push_back(e);
    }
    if (kept.size() == events.size()) continue;
    by_source[b.source] += events.size() - kept.size();
    dropped += events.size() - kept.size();
    if (!rewrite_block(a, b, kept, error)) return false;
  }
  for (SourceRecord& r : a.sources()) {
    auto it = by_source.find(r.id);
    if (it == by_source.end()) continue;
    // Capped so the unsigned count stops at 0: 5 less 7 would wrap.
    r.events -= std::min(r.events, it->second);
    if (!a.save(r, error)) return false;
  }
  return true;
}

}  // namespace loquax::import
