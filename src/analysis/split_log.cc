#include "analysis/split_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_calls.h"

namespace loquax {

namespace {

constexpr size_t kChunk = 64 * 1024;

// The offset just past the first line feed at or after from and before
// size, or size when there is none (or the file cannot be read).
uint64_t after_line_feed(int fd, uint64_t from, uint64_t size, char* chunk) {
  while (from < size) {
    size_t want = size - from < kChunk ? static_cast<size_t>(size - from) : kChunk;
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

std::vector<uint64_t> piece_starts(int fd, uint64_t size, const std::vector<uint64_t>& wanted) {
  std::vector<uint64_t> starts{0};
  std::vector<char> chunk(kChunk);
  for (uint64_t at : wanted) {
    if (at <= starts.back()) continue;
    uint64_t start = after_line_feed(fd, at - 1, size, chunk.data());
    if (start >= size) break;
    starts.push_back(start);
  }
  return starts;
}

}  // namespace loquax
