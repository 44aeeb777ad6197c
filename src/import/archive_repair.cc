#include "import/archive_repair.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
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
  return block_bytes(b, raw, error) && decode_block(raw, b.day, b.last, b.events, b.source, events);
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

std::string count(uint64_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

uint64_t of(const std::map<int64_t, uint64_t>& m, int64_t id) {
  auto it = m.find(id);
  return it == m.end() ? 0 : it->second;
}

// The copy of a damaged archive into a new one: its records, then its
// sound blocks, then the loss counted by source.
class Repair {
 public:
  Repair(Archive& damaged, Archive& repaired) : damaged_(damaged), repaired_(repaired) {}

  bool run(std::string& error) {
    take_records();
    if (!copy_blocks(error)) return false;
    count_unread();
    return write_records(error);
  }
  // What it kept and lost, on standard output.
  void report(const std::string& out) const {
    std::printf("%s: %s, %s of %s kept\n", out.c_str(), count(records_.size(), "source").c_str(),
                count(kept_blocks_, "block").c_str(), count(kept_events_, "event").c_str());
    for (const std::string& line : lost_) std::printf("lost: %s\n", line.c_str());
    if (lost_.empty()) std::printf("nothing lost\n");
    else std::printf("lost in all: %s\n", count(lost_events_, "event").c_str());
  }

 private:
  void take_records() {
    records_ = damaged_.sources();
    for (SourceRecord r : damaged_.lost_sources()) {
      lost_.push_back(
          "the identity of the source " + std::to_string(r.id) + " \"" + name_of(r.name) +
          "\" (its record does not match its check): its blocks are kept, as a source that no file extends");
      unbind(r);
      records_.push_back(r);
      unsure_.insert(r.id);  // its count of events may be the damage
    }
    for (const SourceRecord& r : records_) known_.insert(r.id);
  }

  void lose(const BlockRecord& b, const std::string& why) {
    lost_.push_back("a block of " + damaged_.describe(b) + ": " + why);
    lost_of_[b.source] += b.events;
    lost_events_ += b.events;
  }

  bool copy_blocks(std::string& error) {
    std::vector<int64_t> rows;
    listed_ = damaged_.block_rows(rows, error);
    unlisted_ = error;
    for (int64_t row : rows) {
      BlockRecord b;
      switch (damaged_.block_at(row, b, error)) {
        case Archive::Row::damaged: lose(b, "it does not match its check"); continue;
        case Archive::Row::unreadable:
          // Of a row whose start is unreadable too, nothing is known: the
          // counts of the sources' records say what it held.
          if (b.source != 0) lose(b, "the file's structure is damaged there (" + error + ")");
          continue;
        case Archive::Row::sound: break;
      }
      if (known_.count(b.source) == 0) {
        lose(b, "it belongs to no source");
      } else if (!decodes(b)) {
        lose(b, "its events do not decode");
      } else if (!repaired_.add(b, error)) {
        return false;
      } else {
        ++kept_blocks_;
        kept_events_ += b.events;
        kept_of_[b.source] += b.events;
      }
    }
    error.clear();
    return true;
  }

  // What each source's record counts but no block read gives: in blocks
  // past a damage of the file's structure, or in rows unreadable whole.
  void count_unread() {
    for (const SourceRecord& r : records_) {
      uint64_t got = of(kept_of_, r.id) + of(lost_of_, r.id);
      if (got >= r.events || unsure_.count(r.id) != 0) continue;
      lost_.push_back(count(r.events - got, "event") + " of the source " + std::to_string(r.id) + " \"" +
                      name_of(r.name) + "\"" +
                      (r.dated ? " (" + days_text(day_of(r.first), day_of(r.last)) + ")" : "") +
                      ", in blocks that the damaged file no longer gives" + (listed_ ? "" : " (" + unlisted_ + ")"));
      lost_of_[r.id] += r.events - got;
      lost_events_ += r.events - got;
    }
  }

  bool write_records(std::string& error) {
    for (SourceRecord& r : records_) {
      if (uint64_t lost = of(lost_of_, r.id); lost > 0) {
        unbind(r);
        r.events -= std::min(r.events, lost);
      }
      if (!repaired_.restore(r, error)) return false;
    }
    // Ids of sources forgotten stay unused in the new archive too.
    int64_t forgotten = 0;
    if (!damaged_.forgotten(forgotten, error)) forgotten = 0;
    error.clear();
    return forgotten == 0 || repaired_.set_forgotten(forgotten, error);
  }

  Archive& damaged_;
  Archive& repaired_;
  std::vector<SourceRecord> records_;
  std::set<int64_t> known_, unsure_;
  std::map<int64_t, uint64_t> kept_of_, lost_of_;  // events by source
  uint64_t kept_blocks_ = 0, kept_events_ = 0, lost_events_ = 0;
  std::vector<std::string> lost_;
  bool listed_ = true;
  std::string unlisted_;  // why the listing of the blocks stopped
};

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
  NewFile file;
  std::string error;
  if (!damaged.open_damaged(o.archive, error) || !file.open(o.repair, o.archive, error)) {
    fail(error);
    return 1;
  }
  auto repaired = std::make_unique<Archive>();
  Repair repair(damaged, *repaired);
  bool written = repaired->open(file.temp(), true, error) && repair.run(error) && repaired->pack(error) &&
                 repaired->commit(error);
  repaired.reset();  // closed before it takes its name
  if (!written || !file.place(false, error)) {
    fail(error);
    return 1;
  }
  repair.report(o.repair);
  return 0;
}

}  // namespace loquax::import
