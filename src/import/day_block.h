// The events of one source on one day of UTC as an archive keeps them: a
// compact encoding of each event as it was read, compressed whole by zstd
// with its checksum, so that a flipped byte is found before it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/event.h"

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
  return static_cast<int32_t>(e.instant >= 0 ? e.instant / 86400 : (e.instant - 86399) / 86400);
}

// The encoding of the events of one block, before compression.
class BlockEncoder {
 public:
  explicit BlockEncoder(int32_t day) : day_(day) { raw_.push_back(kEncoding); }
  void add(const StoredEvent& e);
  int32_t day() const { return day_; }
  uint32_t events() const { return events_; }
  size_t size() const { return raw_.size(); }
  // The encoded bytes; the encoder is empty after.
  std::string take() { return std::move(raw_); }

  static constexpr char kEncoding = 1;  // the first byte of every block's bytes

 private:
  void put(uint64_t v);
  void put(std::string_view s);

  int32_t day_;
  uint32_t events_ = 0;
  std::string raw_;
  std::string channel_;  // of the event before, written only when it changes
};

// Compresses encoded bytes (zstd, with its checksum).
std::string compress_block(std::string_view raw, int level);

// Decompresses a block of raw_size bytes into raw; false when its bytes are
// damaged (error then says how).
bool decompress_block(std::string_view data, size_t raw_size, std::string& raw, std::string& error);

// Reads the events of decoded bytes into events (views into raw), day being
// the block's; false when the bytes are not a block of that many events.
bool decode_block(std::string_view raw, int32_t day, uint32_t count, int64_t source,
                  std::vector<StoredEvent>& events);

// The zstd level of the blocks an archive writes.
inline constexpr int kBlockLevel = 3;

}  // namespace loquax::import
