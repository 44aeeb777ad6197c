// The events of a probed file, a log's or an export's, read one at a time
// or in one loop: the reader every run of the importer shares (the plain
// import, --archive and --export), whatever it does with them.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "import/event.h"
#include "import/export.h"
#include "import/format.h"
#include "import/input.h"
#include "import/probe.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

// Of a line converted by --charset, the bytes that can reach the log: its
// fields before the text, which fill a line about as much as they take of
// it, and a whole line of text after them. The rest is cut off by the
// writer, so it is never converted (a line of 1 MB would take seconds).
constexpr size_t kConvertedKept = 4 * kWholeLineMax;

// What a reading of a file found: its lines, by kind, and the first that
// its format did not read.
struct Report {
  long lines = 0;
  long counts[kKinds] = {};
  long first_unknown = 0;  // its line number
  std::string unknown_text;
  bool trailing_garbage = false;  // after a compressed file's last member
};

// Warns of what of a log was left out, when anything was: the lines that
// its format did not read, and bytes after its compressed data.
void warn_unknown(const Probe& p, const Report& r);

// Every line read, for FileEvents::each().
struct EveryLine {
  bool operator()(std::string_view) const { return true; }
};

// The events of one probed file, a log's or an export's, one at a time.
class FileEvents {
 public:
  // recoder: --charset's, converting each line; spool: keeps each line
  // as read. Both may be null.
  FileEvents(Probe& p, const Options& o, const cctz::time_zone& source, Report& r, Recoder* recoder = nullptr,
             Spool* spool = nullptr)
      : p_(p), o_(o), recoder_of_(recoder), spool_(spool), r_(r), state_(first_state(p, source)) {
    channel_ = !o.channel.empty() ? o.channel : channel_in_name(p.path);
  }

  // Opens the file; false when it cannot be, reported.
  bool open();

  // The next event that a reader recognised, its channel filled in; false
  // at the end of the file or on an error (failed() then, reported).
  bool next(Event& e) { return export_ != nullptr ? next_export(e) : next_line(e); }
  // Hands put each event that next() would give, in one loop over a log's
  // lines without the call a line that next() costs; false on an error
  // (reported). seen(line) is asked of each line of a log before it is
  // read, as it is in the file; false stops the reading there.
  template <class Put, class Seen = EveryLine>
  bool each(Event& e, Put put, Seen seen = {}) {
    if (export_ != nullptr) {
      while (next_export(e)) put(e);
      return !failed_;
    }
    std::string_view line;
    bool on = true;
    while (skipped_ < skip_ && (on = in_->next_line(line)) && (on = seen(line))) {
      ++skipped_;
      skim(line, e);
    }
    while (on && in_->next_line(line)) {
      if (!seen(line)) break;
      if (take(line, e)) put(e);
    }
    ended();
    return !failed_;
  }
  // Makes each() read the first lines only for where the reader stands
  // after them: they give no event and are not counted.
  void skip(uint64_t lines) { skip_ = lines; }
  // Goes on from where a reader stood, the lines before counted as read.
  void resume(const FileState& state, const std::string& channel, long lines) {
    state_ = state;
    if (o_.channel.empty()) channel_ = channel;
    r_.lines = lines;
  }
  // The input of a log, once open.
  Input& input() { return *in_; }
  // Where the reader stands, and the channel of lines that name none.
  const FileState& state() const { return state_; }
  const std::string& channel() const { return channel_; }
  bool failed() const { return failed_; }
  // The export's room, or "" for a log.
  std::string_view room() const { return export_ != nullptr ? std::string_view(export_->room()) : ""; }

 private:
  bool failure(const std::string& message) {
    fail(message);
    failed_ = true;
    return false;
  }

  bool next_line(Event& e) {
    std::string_view line;
    while (in_->next_line(line)) {
      if (take(line, e)) return true;
    }
    return ended();
  }

  // Reads a line into e; false when it holds no event (blank or unknown).
  bool take(std::string_view line, Event& e) {
    ++r_.lines;
    if (spool_ != nullptr) spool_->add(line);
    bool clean;
    if (recoder_of_ == nullptr) {
      clean = !in_->holds_zero(line);
    } else {
      line = recoder_of_->convert(line, kConvertedKept);
      clean = std::memchr(line.data(), '\0', line.size()) == nullptr;
    }
    Kind kind = read_line(*p_.format, line, state_, e);
    e.kind = kind;
    ++r_.counts[static_cast<int>(kind)];
    if (kind == Kind::unknown) {
      if (r_.first_unknown == 0) first_unknown(line);
      return false;
    }
    if (kind == Kind::blank) return false;
    e.clean = clean;
    if (o_.channel.empty() && !e.channel.empty() && e.channel != channel_) new_channel(e.channel, clean);
    if (e.channel.empty() || !o_.channel.empty()) e.channel = channel_;
    return true;
  }

  // A line skipped: read for the date and the channel it gives alone.
  void skim(std::string_view line, Event& e) {
    ++r_.lines;
    if (spool_ != nullptr) spool_->add(line);
    Kind kind = read_line(*p_.format, line, state_, e);
    if (kind == Kind::unknown || kind == Kind::blank) return;
    if (o_.channel.empty() && !e.channel.empty() && e.channel != channel_)
      new_channel(e.channel, !in_->holds_zero(line));
  }

  // Out of line, as what follows: take() is on every line, these on few.
  __attribute__((noinline)) void first_unknown(std::string_view line);
  // The channel that a line names, for the lines after it that name none
  // (which may be clean: without the zero bytes).
  __attribute__((noinline)) void new_channel(std::string_view channel, bool clean);

  // False at the end of a log's lines, after a read error too (reported).
  bool ended() {
    if (!in_->error().empty()) return failure("error reading \"" + name_of(p_.path) + "\": " + in_->error());
    r_.trailing_garbage = in_->trailing_garbage();
    return false;
  }

  bool next_export(Event& e);
  // Says on standard error what the export held and what it left out.
  void summarize() const;

  Probe& p_;
  const Options& o_;
  Recoder* recoder_of_;
  Spool* spool_;
  Report& r_;
  FileState state_;
  std::string channel_;
  Input fresh_;
  Input* in_ = nullptr;
  std::unique_ptr<ExportReader> export_;
  bool summarized_ = false;
  std::optional<Recoder> recoder_;  // of an export's own: views of its fields outlive a line's
  std::string nick_, other_, text_;
  uint64_t skip_ = 0, skipped_ = 0;
  bool failed_ = false;
};

}  // namespace loquax::import
