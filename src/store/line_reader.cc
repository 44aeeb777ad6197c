#include "store/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace loquax {

namespace {
// A piece may take 1999 bytes plus a dropped carriage return; the line feed
// after them decides whether the carriage return is a line end.
constexpr size_t kWindow = kPieceMax + 1;
}  // namespace

LineReader::LineReader(size_t block) : buf_(block < 4 * kWindow ? 4 * kWindow : block) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  eof_ = false;
  pos_ = end_ = 0;
  return true;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t before = end_;
  while (end_ < buf_.size()) {
    ssize_t got = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // a read error ends the file like its end does
      eof_ = true;
      break;
    }
    end_ += static_cast<size_t>(got);
    if (end_ - before >= kWindow) break;
  }
  return end_ > before;
}

bool LineReader::next_line(std::string_view& piece) {
  if (end_ - pos_ < kWindow) fill();
  size_t avail = end_ - pos_;
  if (avail == 0) return false;
  char* start = buf_.data() + pos_;
  size_t scan = avail < kWindow ? avail : kWindow;
  auto* lf = static_cast<char*>(std::memchr(start, '\n', scan));
  if (lf != nullptr) {
    size_t raw = static_cast<size_t>(lf - start) + 1;
    bool cr = raw > 1 && lf[-1] == '\r';
    size_t len = raw - (cr ? 1 : 0);
    if (len <= kPieceMax) {
      if (cr) lf[-1] = '\n';
      piece = {start, len};
      pos_ += raw;
      return true;
    }
  }
  size_t len = avail < kPieceMax ? avail : kPieceMax;
  piece = {start, len};
  pos_ += len;
  return true;
}

bool LineReader::next_word(std::string_view& word) {
  for (;;) {
    while (pos_ < end_ && is_space(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
    if (pos_ < end_) break;
    if (!fill()) return false;
  }
  if (end_ - pos_ < kWindow) fill();
  const char* start = buf_.data() + pos_;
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
