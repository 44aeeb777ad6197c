// Where a log can be cut into pieces that each read as their part of the
// whole does: right after a line feed, where the line reader always starts
// a line afresh, whatever came before (an over-long line, a carriage
// return, a zero byte).
#pragma once

#include <cstdint>
#include <vector>

namespace loquax {

// The starts of the pieces of the first size bytes of the file open on fd:
// 0, then for each wanted offset (ascending) the first place at or after it
// that follows a line feed. Places at or past size, or not past the start
// before, are dropped; so is everything after a read error.
std::vector<uint64_t> piece_starts(int fd, uint64_t size, const std::vector<uint64_t>& wanted);

}  // namespace loquax
