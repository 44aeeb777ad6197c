#include "store/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_calls.h"
#include "store/byte_bits.h"

namespace loquax {

namespace {
// A piece may take 1999 bytes plus a dropped carriage return; the line feed
// after them decides whether the carriage return is a line end.
constexpr size_t kWindow = kPieceMax + 1;

}  // namespace

LineReader::LineReader(size_t block)
    // Line ends are kept as 32-bit offsets into the block.
    : block_(block < 4 * kWindow ? 4 * kWindow : block > (size_t{1} << 30) ? size_t{1} << 30 : block),
      buf_(new char[block_ + kPadding]),
      ends_(new uint32_t[kIndexBatch + 2]) {}

LineReader::~LineReader() {
  if (owns_fd_) ::close(fd_);
}

int open_for_reading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool LineReader::open(const std::string& path) {
  int fd = open_for_reading(path);
  if (fd < 0) return false;
  if (owns_fd_) ::close(fd_);
  fd_ = fd;
  owns_fd_ = true;
  eof_ = false;
  error_ = 0;
  pos_ = end_ = 0;
  buf_at_ = 0;
  ranged_ = false;
  ends_count_ = next_end_ = scanned_ = 0;
  return true;
}

void LineReader::open_range(int fd, uint64_t begin, uint64_t end) {
  if (owns_fd_) ::close(fd_);
  fd_ = fd;
  owns_fd_ = false;
  eof_ = begin >= end;
  error_ = 0;
  pos_ = end_ = 0;
  buf_at_ = read_at_ = begin;
  ranged_ = true;
  range_end_ = end;
  ends_count_ = next_end_ = scanned_ = 0;
}

ssize_t LineReader::read_some(char* into, size_t want) {
  if (!ranged_) return file_calls().read(fd_, into, want);
  if (range_end_ - read_at_ < want) want = static_cast<size_t>(range_end_ - read_at_);
  if (want == 0) return 0;
  ssize_t got = file_calls().pread(fd_, into, want, static_cast<off_t>(read_at_));
  if (got > 0) read_at_ += static_cast<uint64_t>(got);
  return got;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    buf_at_ += pos_;
    pos_ = 0;
  }
  size_t before = end_;
  while (end_ < block_) {
    ssize_t got = read_some(buf_.get() + end_, block_ - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // a read error ends the file too, and is kept for the caller to report
      if (got < 0) error_ = errno;
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
    if (end_ - before >= kWindow) break;
  }
  std::memset(buf_.get() + end_, 0, kPadding);  // the last line's padding
  ends_count_ = next_end_ = 0;
  scanned_ = pos_;
  return end_ > before;
}

void LineReader::index_more(size_t from) {
  size_t base = scanned_ > from ? scanned_ : from;
  size_t stop = end_ - base < kIndexBatch ? end_ : base + kIndexBatch;
  uint32_t* out = ends_.get();
  size_t n = 0;
  // 64 bytes rarely hold more than two line ends: two are written whatever
  // the bits say (the array has room for them), and a loop runs only for more.
  for (size_t b = base; b < stop; b += 64) {
    uint64_t bits = byte_bits64(buf_.get() + b, '\n', '\0');  // the padding after the data makes 64 bytes readable
    if (stop - b < 64) bits &= (uint64_t{1} << (stop - b)) - 1;  // at most one end per byte of the batch
    auto at = static_cast<uint32_t>(b);
    for (int k = 0; k < 2; ++k) {
      // The top bit keeps the count of trailing zeros free of a test for no bits.
      out[n] = at + static_cast<uint32_t>(__builtin_ctzll(bits | uint64_t{1} << 63));
      n += bits != 0;
      bits &= bits - 1;
    }
    for (; bits != 0; bits &= bits - 1) out[n++] = at + static_cast<uint32_t>(__builtin_ctzll(bits));
  }
  ends_count_ = n;
  next_end_ = 0;
  scanned_ = stop;
}

size_t LineReader::next_end(size_t from, size_t limit) {
  for (;;) {
    while (next_end_ < ends_count_ && ends_[next_end_] < from) ++next_end_;
    if (next_end_ < ends_count_) return ends_[next_end_] < limit ? ends_[next_end_] : limit;
    if (scanned_ >= limit) return limit;
    index_more(from);
  }
}

bool LineReader::next_line(PaddedView& line) {
  if (end_ - pos_ < kWindow) fill();
  size_t avail = end_ - pos_;
  if (avail == 0) return false;
  char* start = buf_.get() + pos_;
  size_t scan = avail < kWindow ? avail : kWindow;
  size_t stop = next_end(pos_, pos_ + scan) - pos_;
  size_t length = stop;  // up to the first zero byte
  if (stop < scan && start[stop] == '\0') {
    auto* lf = static_cast<char*>(std::memchr(start + stop, '\n', scan - stop));
    stop = lf != nullptr ? static_cast<size_t>(lf - start) : scan;
  } else if (stop < scan) {
    length = stop + 1;
  }
  size_t piece = kPieceMax;
  size_t raw = kPieceMax;
  if (stop < scan) {  // a line feed ends the piece unless it lies too far
    bool cr = stop > 0 && start[stop - 1] == '\r';
    if (stop + 1 - cr <= kPieceMax) {
      piece = stop + 1 - cr;
      raw = stop + 1;
      if (cr) {
        start[stop - 1] = '\n';
        if (length == stop + 1) length = stop;
      }
    }
  } else if (avail < kPieceMax) {
    // The last line, unless a failing read cut it: none of it is handed out.
    if (error_ != 0) return false;
    piece = raw = avail;
  }
  line = PaddedView::vouched(start, length < piece ? length : piece);
  pos_ += raw;
  return true;
}

bool LineReader::next_word(std::string_view& word) {
  for (;;) {
    while (pos_ < end_ && is_space(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
    if (pos_ < end_) break;
    if (!fill()) return false;
  }
  if (end_ - pos_ < kWindow) fill();
  const char* start = buf_.get() + pos_;
  size_t limit = end_ - pos_ < kPieceMax ? end_ - pos_ : kPieceMax;
  size_t n = 0;
  while (n < limit && !is_space(static_cast<unsigned char>(start[n]))) ++n;
  word = cut_at_nul({start, n});
  pos_ += n;
  if (n == kPieceMax) {  // the rest of an over-long word is dropped
    std::string keep(word);
    for (;;) {
      while (pos_ < end_ && !is_space(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
      if (pos_ < end_ || !fill()) break;
    }
    word_store_ = std::move(keep);
    word = word_store_;
  }
  return true;
}

}  // namespace loquax
