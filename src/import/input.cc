/*
 * Serves lines as views into a single buffer of kBlock bytes, so a line is not copied, and its
 * view goes stale once fill() moves or adds bytes. The bytes from pos_ to end_ are the unread
 * ones, and base_ counts those already moved out, which keeps offset() right. A caller can keep
 * the first block, inspect it with head(), then rewind() and read the same bytes again as lines or
 * raw. Spool stores lines in an unnamed file and hands them to an Input: open, add, then reopen.
 */
#include "import/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace loquax::import {

namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Input::Input() : buf_(new char[kBlock]) {}

Input::~Input() {
  // Descriptor 0 is standard input, which stays open.
  if (fd_ > 0) ::close(fd_);
}

bool Input::open(const std::string& path) {
  int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error_ = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    if (fd > 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  // Standard input never counts, even when redirected from a regular file, as "-" gives no name to
  // open again.
  reopenable_ = fd != 0 && S_ISREG(st.st_mode);
  if (ends_with(path, ".gz")) {
    gz_ = std::make_unique<GzipReader>();
    if (!gz_->open(fd)) {
      error_ = "cannot read it through zlib";
      return false;
    }
  }
  return true;
}

long Input::read_some(char* to, size_t room) {
  if (gz_ != nullptr) return gz_->read(to, room, error_);
  for (;;) {
    ssize_t got = ::read(fd_, to, room);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error_ = std::strerror(errno);
      return -1;
    }
  }
}

bool Input::fill() {
  if (eof_) return false;
  // While kept, nothing moves, because rewind() goes back to index 0.
  if (!keep_ && pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    shift_zero(pos_);
    base_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == kBlock) return false;
  long got = read_some(buf_.get() + end_, kBlock - end_);
  if (got <= 0) {
    // An error ends reading as well; only error_ tells it from the end of the file.
    eof_ = true;
    return false;
  }
  end_ += static_cast<size_t>(got);
  return true;
}

bool Input::next_line(std::string_view& line) {
  if (skip_rest_) {  // the rest of a line cut at kBlock
    skip_rest_ = false;
    for (;;) {
      auto* lf = static_cast<char*>(std::memchr(buf_.get() + pos_, '\n', end_ - pos_));
      if (lf != nullptr) {
        pos_ = static_cast<size_t>(lf - buf_.get()) + 1;
        break;
      }
      // Dropping all that was scanned makes room for fill() to read more of the line.
      pos_ = end_;
      if (!fill()) break;
    }
  }
  if (!error_.empty()) return false;
  size_t scanned = pos_;
  char* lf = nullptr;
  for (;;) {
    lf = static_cast<char*>(std::memchr(buf_.get() + scanned, '\n', end_ - scanned));
    if (lf != nullptr) break;
    size_t offset = scanned - pos_;
    if (!fill()) break;
    scanned = pos_ + offset;  // the unread bytes may have moved to the front
  }
  if (!error_.empty()) return false;
  if (pos_ == end_) return false;
  // Must come before the branches below: with pos_ above 0 they would take the cut line for the
  // file's last one.
  if (lf == nullptr && keep_ && end_ == kBlock) return false;  // the kept window is full
  char* start = buf_.get() + pos_;
  size_t length;
  if (lf != nullptr) {
    length = static_cast<size_t>(lf - start);
    pos_ += length + 1;
    line_ended_ = true;
  } else if (end_ < kBlock || pos_ > 0) {
    length = end_ - pos_;  // the last line, without a line feed
    pos_ = end_;
    line_ended_ = false;
  } else {  // longer than the buffer: its start now, its rest skipped
    length = kBlock;
    pos_ = end_;
    skip_rest_ = true;
    line_ended_ = true;
  }
  if (length > 0 && start[length - 1] == '\r') --length;
  // Cleared by the first line with or without a mark, so the same three bytes later on are kept as
  // text.
  if (at_start_) {
    at_start_ = false;
    if (length >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
      start += 3;
      length -= 3;
    }
  }
  line = {start, length};
  return true;
}

// One scan runs to end_ and so answers for many lines. With a zero byte at 40, asking about 0 to
// 10 sets zero_ to 40 and zero_scanned_ to 41; 11 to 50 is then true without a scan, and 51 to 100
// starts a new one at 51.
bool Input::look_for_zero(size_t start, size_t end) {
  if (zero_ < start) zero_ = zero_scanned_ = start;  // what is known lies before the line
  if (zero_ == zero_scanned_ && zero_scanned_ < end) {
    auto* z = static_cast<char*>(std::memchr(buf_.get() + zero_scanned_, '\0', end_ - zero_scanned_));
    zero_ = z != nullptr ? static_cast<size_t>(z - buf_.get()) : end_;
    zero_scanned_ = z != nullptr ? zero_ + 1 : end_;
  }
  return zero_ < end;
}

void Input::shift_zero(size_t by) {
  // Both stop at 0 when the known part has moved out; being equal, they make the next question
  // scan again.
  zero_ = zero_ > by ? zero_ - by : 0;
  zero_scanned_ = zero_scanned_ > by ? zero_scanned_ - by : 0;
}

std::string_view Input::head() {
  while (keep_ && fill()) {
  }
  return {buf_.get(), end_};
}

long Input::read(char* to, size_t n) {
  // Buffered bytes go first, and alone, so a call may return fewer than n before the end.
  if (pos_ < end_) {
    size_t take = end_ - pos_ < n ? end_ - pos_ : n;
    std::memcpy(to, buf_.get() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  if (eof_ || !error_.empty()) return error_.empty() ? 0 : -1;
  long got = read_some(to, n);
  if (got == 0) eof_ = true;
  return got;
}

bool Input::seek(uint64_t offset) {
  if (gz_ != nullptr || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = gz_ != nullptr ? "cannot seek in a compressed file" : std::strerror(errno);
    return false;
  }
  base_ = offset;
  pos_ = end_ = 0;
  zero_ = zero_scanned_ = 0;
  eof_ = false;
  // A byte order mark is looked for only at the file's first byte.
  at_start_ = offset == 0;
  skip_rest_ = false;
  return true;
}

// eof_ stays as it is: the descriptor already stands behind the kept bytes, and fill() goes on
// from there.
void Input::rewind() {
  pos_ = 0;
  zero_ = zero_scanned_ = 0;
  keep_ = false;
  at_start_ = true;
  skip_rest_ = false;
}

Spool::~Spool() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Spool::open(std::string& error) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/loquax-import.XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create a temporary file in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
    return false;
  }
  ::unlink(name.c_str());
  file_ = ::fdopen(fd, "w+");
  if (file_ == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

// A failed write shows only in reopen(), through the stream's error flag.
void Spool::add(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
}

bool Spool::reopen(Input& in, std::string& error) {
  // The Input reads the file itself, so lines still in the stream's buffer would be missing
  // without the flush.
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    error = std::string("cannot keep it in a temporary file: ") + std::strerror(errno);
    return false;
  }
  // A file that has no name any more opens again through its descriptor.
  if (!in.open("/dev/fd/" + std::to_string(::fileno(file_)))) {
    error = in.error();
    return false;
  }
  return true;
}

}  // namespace loquax::import
