#include "import/archive_repair.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/civil_days.h"
#include "import/archive.h"
#include "import/day_block.h"
#include "import/new_file.h"
#include "import/steps.h"

namespace loquax::import {

namespace {

// A block decompressed and read to its last event.
bool decodes(const BlockRecord& b) {
  std::string raw, error;
  std::vector<StoredEvent> events;
  return decompress_block(b.data, b.size, raw, error) && decode_block(raw, b.day, b.last, b.events, b.source, events);
}

// A source that lost blocks keeps its record, but as one that no file
// extends or repeats: the file given again, where it still exists, is
// read whole as a new source, and merges with what is left of this one.
void unbind(SourceRecord& r) {
  r.device = r.inode = -1;
  r.offset = r.head_lines = r.tail = 0;
  r.hash = r.head = LineHash{};
  r.resume.clear();
}

struct Totals {
  uint64_t blocks = 0, events = 0;
};

std::string count(uint64_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

}  // namespace

int repair_archive(const Options& o) {
  if (std::string why = refused_beside(o.repair, o.archive); !why.empty()) {
    fail("cannot write the repair to \"" + o.repair + "\": " + why);
    return 1;
  }
  struct stat st;
  if (::lstat(o.repair.c_str(), &st) == 0) {
    fail("cannot write \"" + o.repair + "\": it exists (a repair writes a new file only)");
    return 1;
  }
  Archive damaged;
  std::string error;
  if (!damaged.open_damaged(o.archive, error)) {
    fail(error);
    return 1;
  }
  NewFile file;
  if (!file.open(o.repair, o.archive, error)) {
    fail(error);
    return 1;
  }
  std::vector<std::string> lost;
  std::map<int64_t, uint64_t> partial;  // the events lost of each source that lost blocks
  Totals kept, gone;
  {
    Archive repaired;
    if (!repaired.open(file.temp(), true, error)) {
      fail(error);
      return 1;
    }
    std::set<int64_t> known, unsure;
    std::map<int64_t, uint64_t> kept_of;  // the events kept of each source
    std::vector<SourceRecord> records = damaged.sources();
    for (SourceRecord r : damaged.lost_sources()) {
      lost.push_back("the identity of the source " + std::to_string(r.id) + " \"" + name_of(r.name) +
                     "\" (its record does not match its check): its blocks are kept, as a source that no file extends");
      unbind(r);
      records.push_back(r);
      unsure.insert(r.id);  // its count of events may be the damage
    }
    for (const SourceRecord& r : records) known.insert(r.id);
    auto lose = [&](const BlockRecord& b, const std::string& why) {
      lost.push_back("a block of " + damaged.describe(b) + ": " + why);
      partial[b.source] += b.events;
      ++gone.blocks;
      gone.events += b.events;
    };
    std::vector<int64_t> rows;
    bool listed = damaged.block_rows(rows, error);
    std::string unlisted = error;
    for (int64_t row : rows) {
      BlockRecord b;
      switch (damaged.block_at(row, b, error)) {
        case Archive::Row::damaged: lose(b, "it does not match its check"); continue;
        case Archive::Row::unreadable:
          // Of a row whose start is unreadable too, nothing is known: the
          // counts of the sources' records below say what it held.
          if (b.source != 0) lose(b, "the file's structure is damaged there (" + error + ")");
          continue;
        case Archive::Row::sound: break;
      }
      if (known.count(b.source) == 0) {
        lose(b, "it belongs to no source");
      } else if (!decodes(b)) {
        lose(b, "its events do not decode");
      } else if (!repaired.add(b, error)) {
        fail(error);
        return 1;
      } else {
        ++kept.blocks;
        kept.events += b.events;
        kept_of[b.source] += b.events;
      }
    }
    // What each source's record counts but no block read gives: in blocks
    // past a damage of the file's structure, or in rows unreadable whole.
    for (const SourceRecord& r : records) {
      uint64_t had = r.events, got = kept_of[r.id] + partial[r.id];
      if (got >= had || unsure.count(r.id) != 0) continue;
      lost.push_back(count(had - got, "event") + " of the source " + std::to_string(r.id) + " \"" + name_of(r.name) +
                     "\"" + (r.dated ? " (" + days_text(day_of(r.first), day_of(r.last)) + ")" : "") +
                     ", in blocks that the damaged file no longer gives" + (listed ? "" : " (" + unlisted + ")"));
      partial[r.id] += had - got;
      gone.events += had - got;
    }
    int64_t forgotten = 0;
    if (!damaged.forgotten(forgotten, error)) forgotten = 0;
    for (SourceRecord& r : records) {
      if (auto it = partial.find(r.id); it != partial.end()) {
        unbind(r);
        r.events -= std::min(r.events, it->second);
      }
      if (!repaired.restore(r, error)) {
        fail(error);
        return 1;
      }
    }
    if ((forgotten > 0 && !repaired.set_forgotten(forgotten, error)) || !repaired.commit(error)) {
      fail(error);
      return 1;
    }
  }
  if (!file.place(false, error)) {
    fail(error);
    return 1;
  }
  std::printf("%s: %zu source%s, %s of %s kept\n", o.repair.c_str(),
              damaged.sources().size() + damaged.lost_sources().size(),
              damaged.sources().size() + damaged.lost_sources().size() == 1 ? "" : "s",
              count(kept.blocks, "block").c_str(), count(kept.events, "event").c_str());
  for (const std::string& line : lost) std::printf("lost: %s\n", line.c_str());
  if (lost.empty()) {
    std::printf("nothing lost\n");
  } else {
    std::printf("lost in all: %s\n", count(gone.events, "event").c_str());
  }
  return 0;
}

}  // namespace loquax::import
