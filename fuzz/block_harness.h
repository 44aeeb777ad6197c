// What the fuzz target of the archive's blocks runs, shared with the
// regression test that replays its inputs: bytes read as a block's
// encoding, of either version, or as a pack of blocks, must be refused or
// read as events whose every view lies in the bytes and whose days are the
// block's.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/day_block.h"

namespace loquax::fuzz {

// Bytes 0 and 1: the count of events; byte 2: the first day, after
// 2019-03-04 (255: the undated events); byte 3: days after the first one;
// the rest: the bytes decoded (a block, or a pack whose every block is
// decoded with that record), and the same bytes as a zstd frame (of the
// size its record declares, and of the size it declares itself).
inline std::string run_block(const uint8_t* data, size_t size) {
  using namespace loquax::import;
  if (size < 4) return "";
  uint32_t count = data[0] | uint32_t{data[1]} << 8;
  int32_t first = data[2] == 255 ? kUndatedDay : 17959 + data[2];
  int32_t last = data[2] == 255 ? kUndatedDay : first + data[3] % 8;
  // A buffer of the bytes' own size: a read past them is one ASan sees.
  size_t n = size - 4;
  std::unique_ptr<char[]> bytes(new char[n == 0 ? 1 : n]);
  std::copy(data + 4, data + size, bytes.get());
  std::string_view raw(bytes.get(), n);
  auto check = [&](std::string_view input) -> std::string {
    std::vector<StoredEvent> events;
    bool read = decode_block(input, first, last, count, 3, events);
    if (read && events.size() != count) return "a block read with another count of events";
    if (!read) return "";
    for (const StoredEvent& e : events) {
      for (std::string_view v : {e.nick, e.other, e.channel, e.host, e.text, e.id}) {
        if (!v.empty() && (v.data() < input.data() || v.data() + v.size() > input.data() + input.size())) {
          return "a view of an event outside the block's bytes";
        }
      }
      if (e.undated != (first == kUndatedDay)) return "an event of another kind of day than its block's";
      if (!e.undated && (block_day(e) < first || block_day(e) > last)) return "an event outside its block's days";
      if (e.source != 3) return "an event of another source";
    }
    return "";
  };
  if (std::string fault = check(raw); !fault.empty()) return fault;
  // A pack: each of its blocks read as a block is.
  PackReader pack;
  if (pack.open(raw)) {
    std::string block;
    for (uint32_t i = 0; i < pack.blocks(); ++i) {
      if (!pack.block(i, block)) return "a block of a pack not given";
      std::unique_ptr<char[]> copy(new char[block.empty() ? 1 : block.size()]);
      std::copy(block.begin(), block.end(), copy.get());
      if (std::string fault = check(std::string_view(copy.get(), block.size())); !fault.empty()) return fault;
    }
  }
  std::string unpacked, error;
  if (decompress_block(raw, n * 4 + 64, unpacked, error) && unpacked.size() != n * 4 + 64) {
    return "a frame decompressed to another size than its record's";
  }
  // A record that declares what its frame declares, as a crafted archive
  // does: beyond what a block holds, refused before room is made for it.
  unsigned long long declared = ZSTD_getFrameContentSize(raw.data(), raw.size());
  if (declared > kBlockRawMax && declared < ZSTD_CONTENTSIZE_ERROR) {
    std::string room;
    if (decompress_block(raw, static_cast<size_t>(declared), room, error) || room.capacity() > 4096) {
      return "a block declaring more than any block holds was given room";
    }
  }
  return "";
}

}  // namespace loquax::fuzz
