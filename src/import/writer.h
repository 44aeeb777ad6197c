// Events to lines of the layout loquax reads, with a "--- Day changed" line
// for every date the output passes, into a buffered output that replaces
// its file only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_replacement.h"
#include "base/layout.h"
#include "import/clock.h"
#include "import/event.h"

namespace loquax::import {

class Output {
 public:
  // Buffered in buffer bytes, at least twice kRoom.
  explicit Output(size_t buffer = kBuffer);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Standard output.
  void open_stdout();
  // The file at path, replaced whole by commit() as loquax replaces a page
  // (links followed, FIFOs and devices written in place); false with error
  // set when it can be neither replaced nor opened.
  bool open_file(const std::string& path, std::string& error);
  // The end of sink, for checks of what is written line by line.
  void open_string(std::string& sink) { sink_ = &sink; }

  // Room for n bytes (at most kRoom) at the end of what was written.
  char* room(size_t n) {
    if (size_ - used_ < n) flush();
    return buf_.get() + used_;
  }
  void wrote(size_t n) { used_ += n; }
  static constexpr size_t kRoom = size_t{1} << 16;
  static constexpr size_t kBuffer = size_t{1} << 20;

  // Writes what is buffered.
  void flush();
  // Appends bytes of any length.
  void append(std::string_view bytes);
  // Writes what is left; false with error set when some of what was
  // written could not be. A file is not yet in place: a run that must
  // finish something else first (the archive's commit) calls commit() after.
  bool finish(std::string& error);
  // Writes what is left and, for a file, puts it in place; false with error
  // set when some of it could not be written.
  bool commit(std::string& error);

 private:

  int fd_ = -1;
  FileReplacement file_;  // discards what was not committed
  std::string* sink_ = nullptr;
  std::string path_;
  size_t size_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  int errno_ = 0;  // of the first write that failed
};

// Whether loquax, reading "HH:MM -!- " followed by text, would credit
// someone with an event of it (a topic, a kick, a nick change, a join or a
// mode change).
bool reads_as_event(std::string_view text);

class Writer {
 public:
  explicit Writer(Output& out) : out_(out) {}

  // Writes the event at time t. A dated first line follows a "--- Log
  // opened" line of its date and time (unless it is one); a date line
  // stands before the first line of each date later than the latest one,
  // one for every day passed since then; a line of an earlier date stays
  // under the latest one; markers write nothing but move the date. Mode
  // lines of one letter wait for the next event, which may be another
  // letter of the same change.
  void write(const Event& e, const OutTime& t);
  // Writes what waits; before the output is committed.
  void finish();

  // Goes on as if lines up to a date line of day had been written: the
  // next lines of that day get no date line.
  void resume(int32_t day) {
    started_ = true;
    last_day_ = day;
  }
  // Whether a line was written, and the latest date.
  bool started() const { return started_; }
  int32_t last_day() const { return last_day_; }
  // Writes the date lines that a line of day would get before it.
  void move_to(int32_t day) {
    if (started_ && day != kNoDay && day != last_day_) new_day(day);
  }

 private:
  void write_line(const Event& e, const OutTime& t);
  void new_day(int32_t day);
  void day_line(int32_t day);
  // Whether e is one more letter of the mode change that waits.
  bool continues(const Event& e, const OutTime& t) const;
  void join_letter(std::string_view text);

  Output& out_;
  bool started_ = false;
  int32_t last_day_ = kNoDay;
  // The mode change that waits for more of its letters.
  bool waiting_ = false;
  OutTime waiting_time_;
  std::string flags_, arguments_, setter_, channel_;
  std::string notice_;  // a notice's text without its zero bytes
};

}  // namespace loquax::import
