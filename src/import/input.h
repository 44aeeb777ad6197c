// Reading one log file, plain or gzip-compressed, in large blocks, as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "import/gzip.h"

namespace loquax::import {

class Input {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;  // bytes read ahead, and the longest line kept

  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens path: "-" is standard input, a name ending in ".gz" is read through
  // zlib. False with error() set when it cannot be opened or is a directory.
  bool open(const std::string& path);

  // Next line, without its line feed and a carriage return before it (nor a
  // byte order mark at the start of the file); a line longer than kBlock is
  // cut there and the rest of it skipped. The view stays valid until the
  // next call. False at the end of the file, or on a read error (error()
  // then says which).
  bool next_line(std::string_view& line);

  // While kept, every byte read stays in memory so that rewind() can read
  // it again; next_line() then ends (false) at the first line that does
  // not fit in kBlock, which stays unread.
  void keep(bool on) { keep_ = on; }
  // Reads again from the start of the file; only after keep(true).
  void rewind();

  // The file's first bytes, up to kBlock, all kept for next_line or read
  // after a rewind(); only while kept and before the first next_line.
  std::string_view head();
  // The bytes from where reading stands, as they are (no line is cut, no
  // byte order mark left out): at most n into to; their count, 0 at the
  // end of the file, -1 on a read error (error() then says which).
  long read(char* to, size_t n);

  // Whether every byte of the file has been read.
  bool at_end() const { return eof_; }
  // Whether the latest line ended with a line feed (the last line of a
  // file may not).
  bool line_ended() const { return line_ended_; }
  // Whether line, the latest line next_line() gave, holds a zero byte.
  bool holds_zero(std::string_view line) {
    size_t end = static_cast<size_t>(line.data() + line.size() - buf_.get());
    return end > zero_ && look_for_zero(end - line.size(), end);
  }
  // Bytes of the file (after decompression) up to the end of the latest line.
  uint64_t offset() const { return base_ + pos_; }
  // Goes on reading a plain file at byte offset, a line's start; false
  // with error() set when the file cannot seek there.
  bool seek(uint64_t offset);
  // Whether the file is read through zlib.
  bool compressed() const { return gz_ != nullptr; }
  // Whether the file can be opened afresh by its name (a regular file).
  bool reopenable() const { return reopenable_; }
  const std::string& error() const { return error_; }
  // Whether bytes after the compressed data were left out (see GzipReader).
  bool trailing_garbage() const { return gz_ != nullptr && gz_->trailing_garbage(); }

 private:
  // Moves the unread bytes to the front (unless kept) and reads behind them;
  // false when nothing more came.
  bool fill();
  long read_some(char* to, size_t room);
  // holds_zero() of buf_ from start to end, past what is known of it.
  bool look_for_zero(size_t start, size_t end);
  // Moves what is known of the zero bytes with the buffer's bytes.
  void shift_zero(size_t by);

  int fd_ = -1;
  std::unique_ptr<GzipReader> gz_;  // when the file is compressed
  bool eof_ = false;
  bool keep_ = false;
  bool reopenable_ = false;
  bool at_start_ = true;
  bool skip_rest_ = false;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t base_ = 0;  // bytes of the file before buf_
  bool line_ended_ = true;
  // Zero bytes are looked for a block at a time, not a line at a time:
  // none lies in buf_ from the start of the latest line asked about up to
  // zero_, which is a zero byte when before zero_scanned_, else the end of
  // the bytes looked at.
  size_t zero_ = 0, zero_scanned_ = 0;
  std::string error_;
};

// A temporary file, gone from its directory from the start, that keeps the
// lines of an input that cannot be read twice.
class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Creates it in TMPDIR (or /tmp); false with error set.
  bool open(std::string& error);
  // Keeps a line (a line feed is added).
  void add(std::string_view line);
  // Opens in on what was added, from its start; false with error set.
  bool reopen(Input& in, std::string& error);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace loquax::import
