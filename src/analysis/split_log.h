// Where a log can be cut into pieces that each read as their part of the
// whole does: right after a line feed, where the line reader always starts
// a line afresh, whatever came before (an over-long line, a carriage
// return, a zero byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loquax {

// The starts of the pieces of the first size bytes of the file open on fd,
// one at a time, so that no more of them is held than the pieces being
// read: after 0, for each wanted offset the first place at or after it
// that follows a line feed. The wanted offsets are the multiples of
// piece_size, or the ascending splits when they are given; those not past
// the start before are passed over. A start given as `also` (one that
// follows a line feed, or 0 for none) is one of them, whatever is wanted
// around it.
class PieceCuts {
 public:
  PieceCuts(int fd, uint64_t size, uint64_t piece_size, std::vector<uint64_t> splits, uint64_t also = 0);

  // The start of the next piece; false when no more start lies before size
  // (or a read of the file fails: the piece before then reads to the end).
  bool next(uint64_t& start);

 private:
  // The first offset wanted past the start before.
  uint64_t wanted() const;

  int fd_;
  uint64_t size_;
  uint64_t piece_size_;
  std::vector<uint64_t> splits_;
  size_t next_split_ = 0;
  uint64_t also_;
  uint64_t last_ = 0;  // the start before
  bool ended_ = false;
  std::vector<char> chunk_;
};

}  // namespace loquax
