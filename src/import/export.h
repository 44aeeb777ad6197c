// The exports of chat platforms (a whole file, or a folder of them, read
// streaming) as a reader kind of their own beside the line formats: each
// yields the same events as a log's lines, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/event.h"
#include "import/format.h"

namespace loquax::import {

class Input;
struct JsonHead;

// Reads the events of one export, in the order the export holds them.
class ExportReader {
 public:
  virtual ~ExportReader() = default;

  // The next event, its views valid until the next call: a message of
  // several lines is one event a line, its empty lines left out. False at
  // the end, or on an error (error() then says which).
  bool next(Event& e);

  // Empty, or why reading stopped before the end: a line for the user.
  const std::string& error() const { return error_; }
  // The channel the export is of ("#general"), or empty.
  const std::string& channel() const { return channel_; }
  // The platform and the room's id: two exports of one room name their
  // messages by the same ids.
  const std::string& room() const { return room_; }
  // What the export held that was left out by rule, by why ("undecryptable"),
  // in the order first met.
  const std::vector<std::pair<std::string, long>>& left_out() const { return left_out_; }

 protected:
  // The next item of the export into e; a message's text may hold line
  // feeds. False at the end or with error_ set.
  virtual bool read(Event& e) = 0;

  // Notes an item of the export left out by rule.
  void leave_out(std::string_view why);

  std::string error_, channel_, room_;

 private:
  std::vector<std::pair<std::string, long>> left_out_;
  Event message_;          // of the lines still to hand out
  std::string_view rest_;  // its lines still to hand out
  int line_ = 0;
  std::string line_id_;
};

// What every reader is given besides the bytes.
struct ExportOptions {
  std::string path;     // of the file, or the folder or zip of a Slack export
  std::string channel;  // --channel: which of a Slack export's channels
  bool zip = false;     // the file is a zip archive
  std::string date_order;  // --date-order: "dmy", "mdy", or empty to tell from the file
};

struct ExportFormat {
  std::string_view name;
  std::string_view what;  // for messages: "Discord export (JSON)"
  // Whether a JSON document's head is of this export; nullptr for exports
  // that are not one JSON document.
  bool (*fits)(const JsonHead& head);
  // A reader of the export; in is the file, already open, read from its
  // start (nullptr for a folder). Nullptr with error set when the export
  // cannot be read.
  std::unique_ptr<ExportReader> (*open)(std::unique_ptr<Input> in, const ExportOptions& options,
                                        std::string& error);
};

// A reader that started, or nullptr (error set by its start()).
template <class Reader, class... Args>
std::unique_ptr<ExportReader> started(std::string& error, Args&&... args) {
  auto reader = std::make_unique<Reader>(std::forward<Args>(args)...);
  if (!reader->start(error)) return nullptr;
  return reader;
}

// Every export, in the order detection tries them.
std::span<const ExportFormat> exports();
// The export of a name ("discord"), or nullptr.
const ExportFormat* find_export(std::string_view name);
// "discord, discord-csv, ..." for messages.
std::string export_names();
// The platform of a format or export by its name, for telling copies of
// one message apart from messages of one source: 0 for the logs' formats,
// 1 and up for the exports, the same for the JSON and the CSV of one
// exporter.
int platform_of(std::string_view name);

// What the start of a file tells of it, for the probe: an export's format,
// or, for a JSON document that is none, a line that says what it holds.
struct Sniffed {
  bool json = false;  // a JSON document, or a folder or zip
  const ExportFormat* format = nullptr;
  bool zip = false;
  std::string refusal;  // for json without a format
};

// Looks at path (a folder, or a file with the head bytes at its start;
// at_end when they are the whole file).
Sniffed sniff_export(const std::string& path, std::string_view head, bool at_end);

// Why a file that sniff_export found JSON is refused, with --format naming
// forced (or nullptr): what it is instead, and the exports read; "" when
// it is an export to read.
std::string refusal_of(const Sniffed& found, const ExportFormat* forced);

// Whether path is a folder or a zip archive, which only an export can be.
bool is_folder(const std::string& path);

// ---- pieces the readers share

// A name of the platform as a nick, as the relay of a bridge writes it
// (spaces as '_', codes left out; see RelayReader), or fallback's when
// name has none; empty when neither makes a nick. out holds it.
std::string_view export_nick(std::string_view name, std::string_view fallback, std::string& out);

// The nicks of one platform's accounts: one person per account, whatever
// names they share. The first account met under a name keeps it; another
// account of that name is written "name#TAG", its tag (an old account
// number, else the last four digits of its id), with more of the id while
// that is taken too.
class Accounts {
 public:
  // The nick of account (its id) under nick; nick itself for an account
  // without id. Valid until the next call.
  std::string_view nick(std::string_view account, std::string_view nick, std::string_view tag = {});

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> owner_;  // nick, its account
  std::string out_;
};

// A stamp of seconds since the epoch, in UTC.
Stamp epoch_stamp(int64_t seconds);
// The whole seconds of a decimal number of seconds ("1355517523.000005")
// or, with milliseconds, of milliseconds; false when s is none.
bool epoch_seconds(std::string_view s, bool milliseconds, int64_t& seconds);

// "#name" with spaces as '_', or "" for an empty name.
std::string channel_of(std::string_view name);

// Why reading stops at a message, at byte offset of its file, that lacks
// what (a time, an author), which every version of the export read writes.
std::string unreadable_message(std::string_view what, uint64_t offset);

// The message of a message whose time is written but is no date (a 29th of
// February of a common year, a year before 1000), at byte offset of the
// export: it names the time, as it stands, so that it can be found.
std::string impossible_time_message(std::string_view time, uint64_t offset);

// The readers of formats/, and their tests of a head.
bool fits_discord(const JsonHead& head);
bool fits_matrix(const JsonHead& head);
bool fits_telegram(const JsonHead& head);
bool fits_slack_day(const JsonHead& head);
std::unique_ptr<ExportReader> open_discord(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error);
std::unique_ptr<ExportReader> open_discord_csv(std::unique_ptr<Input> in, const ExportOptions& o,
                                               std::string& error);
std::unique_ptr<ExportReader> open_matrix(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error);
std::unique_ptr<ExportReader> open_telegram(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error);
std::unique_ptr<ExportReader> open_slack(std::unique_ptr<Input> in, const ExportOptions& o, std::string& error);

// Whether a folder or zip archive is a Slack export, or one channel's
// folder of one; refusal says what it is when not.
bool sniff_slack(const std::string& path, bool zip, std::string& refusal);

// Whether a file's first bytes are the start of the Discord exporter's HTML.
bool is_discord_html(std::string_view head);
std::unique_ptr<ExportReader> open_discord_html(std::unique_ptr<Input> in, const ExportOptions& o,
                                                std::string& error);

// The header line of the exporter's CSV, with or without its first column
// of message ids.
bool is_discord_csv_header(std::string_view line);

}  // namespace loquax::import
