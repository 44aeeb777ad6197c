// Reading the program's input files: configuration scripts, logs and photo
// lists, in large blocks, as lines or as white-space separated words.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>

#include "base/layout.h"
#include "store/padded.h"
#include "store/read_files.h"

namespace loquax {

inline constexpr size_t kPieceMax = kLineMax;  // bytes one line read takes at most

// A descriptor of the file at path open for reading, or -1 when it cannot be
// opened or is a directory (which would open and then read as nothing).
int open_for_reading(const std::string& path);

class LineReader {
 public:
  explicit LineReader(size_t block = size_t{1} << 20);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens path for reading. False when it cannot be opened or names a
  // directory (which would read as nothing).
  bool open(const std::string& path);

  // Reads the bytes from begin up to end (or to the end of the file, when
  // end lies beyond it, UINT64_MAX say) of fd, which stays open and the caller's; readers
  // of one descriptor may run at once.
  void open_range(int fd, uint64_t begin, uint64_t end);

  // The descriptor read, -1 before open().
  int descriptor() const { return fd_; }
  // Offset in the file of the first byte not yet handed out.
  uint64_t offset() const { return buf_at_ + pos_; }
  // The errno of the read that failed and ended the reading, 0 when the
  // file was read to its end.
  int error() const { return error_; }

  // Adds the open file to the files read.
  void note_in(ReadFiles& files) const { files.add(fd_); }

  // Next piece of a line: the bytes up to and including the next line feed,
  // but at most 1999; a carriage return directly before a line feed belongs
  // to the line end and is not part of the piece. The view is the piece up
  // to its first zero byte, which ends a line's length, and stays valid
  // until the next call. False at the end of the file or on a read error
  // (error() then says which).
  bool next_line(PaddedView& line);

  // Bytes a glimpse() can read.
  static constexpr size_t kGlimpse = 80;
  // Where the k-th line after the one the next call hands out starts, as
  // the line ends found so far tell (a zero byte counts as one here, an
  // over-long line is not cut), with kGlimpse bytes readable there; or
  // nullptr when those ends are not found yet. A glimpse ahead for hints,
  // valid until the next call.
  const char* glimpse(size_t k) const {
    size_t i = next_end_ + k;  // ends_[next_end_] ended the piece handed out last
    if (i >= ends_count_) return nullptr;
    size_t at = ends_[i] + size_t{1};
    return at + kGlimpse <= end_ ? buf_.get() + at : nullptr;
  }

  // Next maximal run of non-white-space bytes, cut to its first 1999 bytes
  // and at its first zero byte. False when no word is left.
  bool next_word(std::string_view& word);

 private:
  // Up to want bytes of the file or range at into; 0 at its end.
  ssize_t read_some(char* into, size_t want);
  // Keeps the unread bytes, reads more behind them; false when nothing came.
  // Forgets the line ends found so far, which the move displaces.
  bool fill();
  // Offset of the first line feed or zero byte at or after from and before
  // limit (both within the data read), or limit when there is none.
  size_t next_end(size_t from, size_t limit);
  // Finds the line ends of the next kIndexBatch bytes from scanned_ (or
  // from, if further), when every end found before has been passed.
  void index_more(size_t from);

  int fd_ = -1;
  bool owns_fd_ = false;
  bool eof_ = false;
  int error_ = 0;
  uint64_t buf_at_ = 0;                 // offset in the file of buf_[0]
  bool ranged_ = false;                 // read with pread() from read_at_ up to range_end_
  uint64_t read_at_ = 0;
  uint64_t range_end_ = 0;
  size_t block_;           // bytes read ahead at most
  // block_ bytes and the padding of the last line; only the bytes read and
  // the padding behind them are ever looked at, so nothing is cleared ahead.
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  // Offsets of the line feeds and zero bytes in buf_ before scanned_, in
  // ascending order; ends_[next_end_] is the first not yet passed. Finding
  // them a batch at a time costs no unpredictable branch per line.
  static constexpr size_t kIndexBatch = 4096;
  std::unique_ptr<uint32_t[]> ends_;
  size_t ends_count_ = 0;
  size_t next_end_ = 0;
  size_t scanned_ = 0;
  std::string word_store_;  // an over-long word, kept while its rest is skipped
};

// Thrown by a reading of a log in pieces when a read of the file failed,
// with its errno, where reading it in order would have stopped; the caller,
// who knows the file's name, reports it.
struct read_error {
  int error;
};

// A text as C strings measure it: up to its first zero byte.
inline std::string_view cut_at_nul(std::string_view piece) {
  size_t n = piece.find('\0');
  return n == std::string_view::npos ? piece : piece.substr(0, n);
}

// White space as the C library classifies it in the "C" locale.
inline bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace loquax
