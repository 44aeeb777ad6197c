#include "store/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loquax {

namespace {
// A piece may take 1999 bytes plus a dropped carriage return; the line feed
// after them decides whether the carriage return is a line end.
constexpr size_t kWindow = kPieceMax + 1;
constexpr size_t kSlack = kReadableAfterLine;

// Position of the first line feed or zero byte among the n bytes at p, or n.
// May read up to 15 bytes past them.
size_t find_end(const char* p, size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero))));
    if (hits != 0) {
      size_t k = i + static_cast<size_t>(__builtin_ctz(hits));
      return k < n ? k : n;
    }
  }
  return n;
#else
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n' || p[i] == '\0') return i;
  }
  return n;
#endif
}

}  // namespace

LineReader::LineReader(size_t block)
    : block_(block < 4 * kWindow ? 4 * kWindow : block), buf_(new char[block_ + kSlack]) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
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
  fd_ = fd;
  eof_ = false;
  pos_ = end_ = 0;
  return true;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t before = end_;
  while (end_ < block_) {
    ssize_t got = ::read(fd_, buf_.get() + end_, block_ - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // a read error ends the file like its end does
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
    if (end_ - before >= kWindow) break;
  }
  std::memset(buf_.get() + end_, 0, kSlack);  // what a scan past the data may read
  return end_ > before;
}

bool LineReader::next_line(std::string_view& line) {
  if (end_ - pos_ < kWindow) fill();
  size_t avail = end_ - pos_;
  if (avail == 0) return false;
  char* start = buf_.get() + pos_;
  size_t scan = avail < kWindow ? avail : kWindow;
  size_t stop = find_end(start, scan);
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
    piece = raw = avail;
  }
  line = {start, length < piece ? length : piece};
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
