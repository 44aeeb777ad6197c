// The blocks a reading adds to the archive: a source's events cut into
// blocks of a few days, encoded, compressed and stored on a pool's threads
// while the reading thread goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "import/archive.h"
#include "import/day_block.h"

namespace loquax::import {

// Bytes of events, before compression, after which a block ends with its
// day: blocks of many quiet days compress as well as one of a busy day,
// and a run's memory stays small. Larger blocks measured 2 to 4 % smaller
// for a run's memory half as large again.
inline constexpr size_t kBlockRaw = size_t{1} << 20;
// Bytes of one day's events past which its block ends before the day does.
inline constexpr size_t kDayRaw = 4 * kBlockRaw;

// The events of a block to be, as the reading thread hands them on.
struct Staged {
  EventList events;
  int64_t source = 0;
  int32_t part = 0;
};

// The list of a block stored, emptied for the next block, or why it could not be.
struct Packed {
  EventList spare;
  std::string error;
};

// The block of the events added to encoder, of source and part, compressed
// into b; false with error set when it cannot be compressed or is larger
// than any reading would take back, which is never stored.
inline bool seal_block(BlockEncoder& encoder, int64_t source, int32_t part, BlockRecord& b, std::string& error) {
  b.source = source;
  b.part = part;
  b.day = encoder.first_day();
  b.last = encoder.last_day();
  b.events = encoder.events();
  size_t raw = 0;
  b.data = encoder.compress(kBlockLevel, raw);
  b.size = raw;
  if (b.data.empty()) {
    error = "cannot compress a block of events";
    return false;
  }
  if (raw > kBlockRawMax) {
    error = "cannot store a block of " + std::to_string(raw) + " bytes in the archive: a block holds at most " +
            std::to_string(kBlockRawMax >> 20) + " MiB";
    return false;
  }
  return true;
}

// Blocks encoded, compressed and stored on the pool's threads, the reading
// thread going on meanwhile.
class BlockStore {
 public:
  BlockStore(Archive& archive, unsigned threads)
      : encoders_(threads == 0 ? 1 : threads),
        pool_(threads, [this, &archive](Staged& s, size_t slot) { return pack(archive, s, encoder(slot)); }),
        limit_(threads + 1) {}

  bool add(Staged staged, std::string& error) {
    pool_.give(std::move(staged));
    while (pool_.waiting() > limit_) {
      if (!store(error)) return false;
    }
    return true;
  }
  bool drain(std::string& error) {
    while (pool_.waiting() > 0) {
      if (!store(error)) return false;
    }
    return true;
  }
  // An empty list, with the memory of one handed on before where there is
  // one: the lists in use are never more than the pool takes at once, and
  // none is made and grown afresh for every block.
  EventList list() {
    if (spare_.empty()) {
      EventList l;
      l.reserve(kBlockRaw + kBlockRaw / 2);
      return l;
    }
    EventList l = std::move(spare_.back());
    spare_.pop_back();
    return l;
  }

 private:
  // Encodes, compresses and stores the staged events, on a thread of the pool.
  static Packed pack(Archive& archive, Staged& s, BlockEncoder& encoder) {
    s.events.each([&encoder](const StoredEvent& e) { encoder.add(e); });
    BlockRecord b;
    Packed p;
    if (seal_block(encoder, s.source, s.part, b, p.error)) archive.add(b, p.error);
    p.spare = std::move(s.events);
    p.spare.clear();
    return p;
  }

  bool store(std::string& error) {
    Packed p = pool_.take();
    spare_.push_back(std::move(p.spare));
    if (p.error.empty()) return true;
    error = p.error;
    return false;
  }

  // The encoder of a thread of the pool, made there on its first block
  // (apart, so that no two threads write to one line of the cache).
  BlockEncoder& encoder(size_t slot) {
    if (!encoders_[slot]) encoders_[slot] = std::make_unique<BlockEncoder>();
    return *encoders_[slot];
  }

  // One a thread, its columns' and compression's memory kept: not
  // thread_local, whose first use on a thread short of memory would end
  // the process.
  std::vector<std::unique_ptr<BlockEncoder>> encoders_;
  InOrder<Staged, Packed> pool_;
  size_t limit_;
  std::vector<EventList> spare_;
};

// The events one reading adds to a source: blocks of about kBlockRaw
// bytes of several days, cut where a later day starts (a day of more than
// kDayRaw in several blocks), never before a line of an earlier day, which
// is shown under the day before it; the undated events in blocks of their
// own.
class SourceBlocks {
 public:
  SourceBlocks(Archive& archive, BlockStore& store, int64_t source, bool fresh)
      : archive_(archive), store_(store), source_(source), fresh_(fresh) {}

  bool add(const StoredEvent& e, std::string& error) {
    if (next_part_ < 0 && !reopen(error)) return false;
    EventList& b = e.undated ? undated_ : dated_;
    if (b.size() >= kBlockRaw && (block_day(e) > b.latest_day() || b.size() >= kDayRaw) && !close(b, error)) {
      return false;
    }
    b.add(e);
    return true;
  }
  bool finish(std::string& error) {
    return (dated_.events() == 0 || close(dated_, error)) && (undated_.events() == 0 || close(undated_, error));
  }

 private:
  // The part numbers go on after the source's last block. That block, when
  // small, is taken back and written again with the events that follow
  // it: a log that grows by a few lines each run keeps blocks as large as
  // the log read whole would have (of version 1, it stays as it is).
  bool reopen(std::string& error) {
    next_part_ = 0;
    if (fresh_) return true;
    BlockRecord b;
    bool found = false;
    if (!archive_.last_block(source_, b, found, error)) return false;
    if (!found) return true;
    next_part_ = b.part + 1;
    if (b.day == kUndatedDay || b.size >= kBlockRaw / 2) return true;
    std::string raw;
    if (!block_bytes(b, raw, error)) {
      error = "the archive \"" + archive_.path() + "\" is damaged: a block of " + archive_.describe(b) + ": " + error;
      return false;
    }
    if (raw.empty() || raw[0] != BlockEncoder::kEncoding) return true;
    BlockReader reader;
    StoredEvent e;
    if (reader.open(raw, b.day, b.last, b.events, b.source)) {
      while (reader.next(e)) dated_.add(e);
    }
    if (!reader.ok()) {
      error = "the archive \"" + archive_.path() + "\" is damaged: the events of a block of " + archive_.describe(b) +
              " do not decode";
      return false;
    }
    if (!archive_.remove(b, error)) return false;
    next_part_ = b.part;
    return true;
  }

  bool close(EventList& events, std::string& error) {
    Staged s;
    s.source = source_;
    s.part = next_part_++;
    s.events = std::move(events);
    events = store_.list();
    return store_.add(std::move(s), error);
  }

  Archive& archive_;
  BlockStore& store_;
  int64_t source_;
  bool fresh_;
  EventList dated_, undated_;
  int32_t next_part_ = -1;  // -1 until the first event
};


}  // namespace loquax::import
