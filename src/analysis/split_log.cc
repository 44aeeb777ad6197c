#include "analysis/split_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_calls.h"

namespace loquax {

namespace {

constexpr size_t kChunk = 64 * 1024;

// The offset just past the first line feed at or after from and before
// size, or size when there is none (or the file cannot be read).
uint64_t after_line_feed(int fd, uint64_t from, uint64_t size, char* chunk) {
  // Lines are short: a small read first finds most line feeds.
  size_t step = kChunk / 16;
  for (; from < size; step = kChunk) {
    size_t want = size - from < step ? static_cast<size_t>(size - from) : step;
    ssize_t got = file_calls().pread(fd, chunk, want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return size;
    const void* lf = std::memchr(chunk, '\n', static_cast<size_t>(got));
    if (lf != nullptr) return from + static_cast<uint64_t>(static_cast<const char*>(lf) - chunk) + 1;
    from += static_cast<uint64_t>(got);
  }
  return size;
}

}  // namespace

PieceCuts::PieceCuts(int fd, uint64_t size, uint64_t piece_size, std::vector<uint64_t> splits, uint64_t also)
    : fd_(fd),
      size_(size),
      piece_size_(piece_size == 0 ? 1 : piece_size),
      splits_(std::move(splits)),
      also_(also),
      chunk_(kChunk) {}

uint64_t PieceCuts::wanted() const {
  if (!splits_.empty()) return splits_[next_split_];
  return (last_ / piece_size_ + 1) * piece_size_;  // the first multiple past the start before
}

bool PieceCuts::next(uint64_t& start) {
  if (ended_) return false;
  uint64_t found = size_;
  if (!splits_.empty()) {
    while (next_split_ < splits_.size() && splits_[next_split_] <= last_) ++next_split_;
  }
  if (splits_.empty() || next_split_ < splits_.size()) {
    uint64_t at = wanted();
    if (at < size_) found = after_line_feed(fd_, at - 1, size_, chunk_.data());
  }
  if (also_ > last_ && also_ < found) found = also_;
  if (found >= size_) {
    ended_ = true;
    return false;
  }
  last_ = start = found;
  return true;
}

}  // namespace loquax
