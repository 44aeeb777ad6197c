// The events of one source over a few days of UTC as an archive keeps
// them: a compact encoding of each event as it was read, compressed whole
// by zstd with its checksum, so that a flipped byte is found before it is
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/civil_days.h"
#include "import/event.h"
#include "import/nick_map.h"

namespace loquax::import {

// Days of the blocks of events whose date the source never gave.
inline constexpr int32_t kUndatedDay = -2000000;

// An event as read, its time in UTC.
struct StoredEvent {
  int64_t instant = 0;   // seconds since the epoch; for an undated event, the second of its day
  Kind kind = Kind::unknown;
  char mark = 0;
  bool seconds = true;   // the source gave the second
  bool undated = false;  // the source gave no date
  bool utf8 = true;      // its line was valid UTF-8 (steers --charset)
  bool letter = false;
  bool bot = false;      // an export flagged the speaker as a bot
  std::string_view nick, other, channel, host, text;
  std::string_view id;   // an export's message id; empty for log lines
  int64_t source = 0;    // the archive's id of the source, once read from a block
};

// The day of UTC a stored event's block belongs to.
inline int32_t block_day(const StoredEvent& e) {
  if (e.undated) return kUndatedDay;
  return day_of(e.instant);
}

// Events as read, copied out of their lines in the order read (each field
// after its length), for another thread to encode as a block: copying is
// all the reading thread does for them.
class EventList {
 public:
  void add(const StoredEvent& e);
  uint32_t events() const { return events_; }
  // About the bytes of their encoding: their fields, and a few bytes each
  // of flags, time and names.
  size_t size() const { return fields_ + 8 * size_t{events_}; }
  // The day of the last event added.
  int32_t latest_day() const { return latest_day_; }
  // Calls f(event) for each event, in order, its views into this list.
  template <typename F>
  void each(F f) const {
    StoredEvent e;  // each event's fields over the one before's: its channel may be that one's
    for (size_t at = 0; at < used_;) {
      at = read(at, e);
      f(e);
    }
  }
  void reserve(size_t bytes) {
    if (bytes > bytes_.size()) bytes_.resize(bytes);
  }
  // Empties the list, its memory kept.
  void clear() {
    used_ = 0;
    events_ = 0;
    fields_ = 0;
  }

 private:
  size_t read(size_t at, StoredEvent& e) const;

  std::string bytes_;  // its size its room: resized on every event it would cost a call
  size_t used_ = 0;
  uint32_t events_ = 0;
  size_t fields_ = 0;
  std::string channel_;  // of the event before
  int32_t latest_day_ = 0;
};

// The encoding of the events of one block, before compression: after the
// encoding's byte, one that tells whether the events come in the order of
// their days, then the sizes of the columns and the columns: a column
// each for the events' flags, their instants (as steps from the one
// before), their nicks, their other names (the other nick, the channel,
// the host), the names' texts, the lengths of texts that hold a line feed,
// the texts (each ended by a line feed) and the message ids. A name is a
// number into a table of the block's names, its text written where it is
// first used. Columns of like values compress far better than the events'
// fields interleaved.
class BlockEncoder {
 public:
  BlockEncoder();
  ~BlockEncoder();
  BlockEncoder(BlockEncoder&&) noexcept;
  BlockEncoder& operator=(BlockEncoder&&) noexcept;
  void add(const StoredEvent& e);
  uint32_t events() const { return events_; }
  // Bytes of the encoding so far.
  size_t size() const;
  // The least and greatest day of the events added, and the day of the last.
  int32_t first_day() const { return first_day_; }
  int32_t last_day() const { return last_day_; }
  int32_t latest_day() const { return latest_day_; }
  // The encoded bytes; the encoder is empty after.
  std::string take();
  // The encoded bytes compressed (zstd at level, with its checksum) and
  // their size before, or "" when zstd fails; the encoder is empty after.
  // Memory that zstd cannot have throws std::bad_alloc.
  std::string compress(int level, size_t& raw_size);

  static constexpr char kEncoding = 2;  // the first byte of every block's bytes; 1 for blocks of version 1

 private:
  enum Column { flags, instants, nicks, names, strings, lengths, texts, ids, kColumns };
  void clear();
  std::string header() const;
  void put(Column c, uint64_t v);
  void name(Column c, std::string_view s);

  uint32_t events_ = 0;
  bool ordered_ = true;   // no event of a day before that of the one before it
  int64_t previous_ = 0;  // instant of the event before
  int32_t first_day_ = 0, last_day_ = 0, latest_day_ = 0;
  std::string columns_[kColumns];
  struct Packing;
  std::unique_ptr<Packing> packing_;  // made by the first compress()
  NickMap<uint32_t> table_;  // the names written, by their number from 1
};

// Small blocks of version 2, of any sources, compressed as one pack: on
// their own a day file's events compress to twice what a year of them do
// together. After the pack's byte and the count of its blocks come each
// block's order byte and column sizes, then the first column of every
// block, the second of every block, and so on: like columns side by side
// compress better still. A block is taken back out as the bytes it had
// alone.
class PackWriter {
 public:
  // Adds a copy of a block's bytes; false (and nothing added) when they
  // are not of version 2.
  bool add(std::string_view raw);
  uint32_t blocks() const { return static_cast<uint32_t>(heads_.size()); }
  // Bytes of the blocks added.
  size_t size() const { return size_; }
  // The pack's bytes; the writer is empty after.
  std::string take();

  static constexpr char kEncoding = 3;  // the first byte of a pack's bytes

 private:
  static constexpr int kColumns = 8;
  std::vector<std::string> heads_;  // each block's order byte and column sizes
  std::string columns_[kColumns];
  size_t size_ = 0;
};

// The blocks of a pack's bytes, each read back as the bytes it had alone.
class PackReader {
 public:
  // False when raw is none of a pack, or its blocks' sizes do not add up to it.
  bool open(std::string_view raw);
  uint32_t blocks() const { return static_cast<uint32_t>(blocks_.size()); }
  // The bytes of block i of the pack; false when there is no such block.
  bool block(uint32_t i, std::string& raw) const;

 private:
  struct Entry {
    unsigned order = 0;
    uint64_t sizes[8] = {};
    size_t at[8] = {};  // where each of its columns starts in the pack
  };
  std::string_view raw_;
  std::vector<Entry> blocks_;
};

// The zstd level of packs: written once, when enough small blocks are
// there, so that the strongest level costs a run little.
inline constexpr int kPackLevel = 19;

// Bytes compressed by zstd at level (at kPackLevel, with smaller tables),
// with its checksum; "" when zstd fails.
std::string compress_bytes(std::string_view raw, int level);

// Numbers and texts read from bytes, each read checked against their end.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::string_view s) : s_(s) {}
  bool byte(unsigned& b) {
    if (at_ >= s_.size()) return false;
    b = static_cast<unsigned char>(s_[at_++]);
    return true;
  }
  bool number(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      unsigned b;
      if (!byte(b)) return false;
      v |= uint64_t{b & 0x7F} << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool bytes(uint64_t n, std::string_view& t) {
    if (n > s_.size() - at_) return false;
    t = s_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool text(std::string_view& t) {
    uint64_t n;
    return number(n) && bytes(n, t);
  }
  // Bytes before the next line feed; false when none is left.
  bool line_length(uint64_t& n) const {
    size_t end = s_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    n = end - at_;
    return true;
  }
  bool done() const { return at_ == s_.size(); }
  size_t at() const { return at_; }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

// The events of decoded bytes of either encoding one at a time, in the
// order read, each checked as it is read: a block of many days is taken a
// day at a time without all its events at once.
class BlockReader {
 public:
  // Reads the events of raw, the block's count events of the days first to
  // last; false when its start is none of a block.
  bool open(std::string_view raw, int32_t first, int32_t last, uint32_t count, int64_t source);
  // Whether no event comes on a day before that of the one before it.
  bool in_day_order() const { return ordered_; }
  // The next event, its views into raw; false after the last or on bytes
  // that are no event.
  bool next(StoredEvent& e);
  // Whether every event was read and the bytes held no more.
  bool ok() const;

 private:
  static constexpr int kColumns = 8;
  bool next_v1(StoredEvent& e);
  bool next_v2(StoredEvent& e);
  bool name(int column, std::string_view& s);

  unsigned version_ = 0;
  int32_t first_ = 0, last_ = 0;
  uint32_t count_ = 0, read_ = 0;
  int64_t source_ = 0;
  int64_t instant_ = 0;
  bool ordered_ = true;
  bool failed_ = true;
  ByteReader columns_[kColumns];       // of version 1, the first alone
  std::vector<std::string_view> table_;
  std::string_view channel_;           // of version 1
};

// The most bytes a block decodes to: a block ends with a day of a few
// mebibytes of events, or within one, and a single event is at most an
// export's longest message (64 MiB). A record that declares more is
// damaged, known so before any room is made for it.
inline constexpr size_t kBlockRawMax = size_t{256} << 20;

// Decompresses a block of raw_size bytes into raw; false when its bytes are
// damaged (error then says how), raw_size above kBlockRawMax among them.
// Memory that zstd cannot have throws std::bad_alloc: it is no damage.
bool decompress_block(std::string_view data, size_t raw_size, std::string& raw, std::string& error);

// Reads all the events of decoded bytes of either encoding into events
// (views into raw), the block's events of the days first to last; false
// when the bytes are not a block of that many events of those days.
bool decode_block(std::string_view raw, int32_t first, int32_t last, uint32_t count, int64_t source,
                  std::vector<StoredEvent>& events);

// The zstd level of the blocks an archive writes. On the benchmark log an
// archive takes 35.4 % of the log at level 1, 32.0 % at 3, 31.0 % at 5 and
// 30.2 % at 9; a first import takes about as long at levels 1 to 5 (the
// reading thread sets its pace), longer from 6 on.
inline constexpr int kBlockLevel = 3;

}  // namespace loquax::import
