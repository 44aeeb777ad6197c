// The CSV of the most used Discord exporter: a header line
// "AuthorID,Author,Date,Content,Attachments,Reactions" (newer versions put
// "MessageID" first), then a record a message, each field in double quotes
// when it needs them, a quote in one written twice, line feeds inside
// (read as bytes, not lines, so that no line's length cuts a field).
// The author is the account name ("name#1234" before unique names, the
// number left out here); the date is written as the export was asked for:
// ISO 8601 with its offset, or "4/20/2023 2:05 PM" or "20-Apr-23 02:05 PM"
// in the exporting machine's zone (--source-tz). Versions 2.41 to 2.42.2
// wrote the machine's locale's dates, "05/04/2023 14:05" of en-GB day
// first: a date of slashes is read in the order --date-order names, or
// that a date of the file tells (a number over 12), else refused. A CSV tells no message
// types, edits or bots apart: every record is a message, its attachments'
// URLs its text when it has none. The file's name holds the channel's name
// and id ("Guild - general [123].csv"), as the exporter names it.
#include <algorithm>

#include "import/clock.h"
#include "import/export.h"
#include "import/formats/toolkit.h"
#include "import/input.h"

namespace loquax::import {

namespace {

// Records of RFC 4180 CSV from the bytes of an input: a quoted field may
// hold line feeds and be longer than a line the input keeps. A record is
// held whole, up to kRecordMax, as a JSON export's message is: a quote that
// never closes would otherwise take the rest of the file into one field.
class Records {
 public:
  static constexpr size_t kRecordMax = size_t{64} << 20;

  explicit Records(Input& in) : in_(in) {}

  // The next record's fields, valid until the next call; false at the end,
  // or with error() set when the bytes stop being CSV or cannot be read.
  bool next() {
    text_.clear();
    bounds_.clear();
    if (!more()) return false;
    first_line_ = line_;
    for (;;) {
      size_t start = text_.size();
      if (peek() == '"' && !quoted_field(start)) return false;
      char end = plain_field();
      if (end == kFailed) return false;
      if (end != ',' && text_.size() > start && text_.back() == '\r') text_.pop_back();
      bounds_.emplace_back(start, text_.size() - start);
      if (end != ',') return true;
    }
  }
  size_t size() const { return bounds_.size(); }
  std::string_view operator[](size_t k) const {
    return k < bounds_.size() ? std::string_view(text_).substr(bounds_[k].first, bounds_[k].second)
                              : std::string_view{};
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr char kFailed = 1, kEnd = 0;

  // Whether a byte is left to read, reading more when none is.
  bool more() {
    if (pos_ < end_) return true;
    long got = in_.read(buf_, sizeof buf_);
    if (got < 0) error_ = in_.error();
    if (got <= 0) return false;
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    if (at_start_ && std::string_view(buf_, end_).starts_with("\xEF\xBB\xBF")) pos_ = 3;
    at_start_ = false;
    return pos_ < end_;
  }
  char peek() { return more() ? buf_[pos_] : kEnd; }
  bool add(char c) {
    if (c == '\n') ++line_;
    if (text_.size() < kRecordMax) {
      // Grown up to the bound, not past it as doubling would.
      if (text_.size() == text_.capacity()) text_.reserve(std::min(2 * text_.capacity(), kRecordMax));
      text_.push_back(c);
      return true;
    }
    error_ = "a record longer than " + std::to_string(kRecordMax >> 20) + " MiB from line " +
             std::to_string(first_line_) + (in_quotes_ ? ", in a quoted field" : "");
    return false;
  }
  // The quoted part of a field, from its opening quote to its closing one,
  // a line feed in it without a carriage return before it.
  bool quoted_field(size_t start) {
    ++pos_;
    in_quotes_ = true;
    uint64_t opened = line_;
    for (;;) {
      if (!more()) {
        if (error_.empty()) {
          error_ = "a quoted field opened on line " + std::to_string(opened) +
                   " never closes: the export ends inside it, cut short";
        }
        return false;
      }
      char c = buf_[pos_++];
      if (c == '"') {
        if (peek() != '"') break;
        ++pos_;
      } else if (c == '\n' && text_.size() > start && text_.back() == '\r') {
        text_.pop_back();
      }
      if (!add(c)) return false;
    }
    in_quotes_ = false;
    char after = peek();
    if (after != ',' && after != '\n' && after != '\r' && after != kEnd) return stray();
    return true;
  }
  bool stray() {
    error_ = "a stray quote on line " + std::to_string(line_) + ": a field's quotes end before the field does";
    return false;
  }
  // The rest of a field up to the comma or the line feed after it, which it
  // returns (kEnd at the end of the file, kFailed on an error).
  char plain_field() {
    while (more()) {
      char c = buf_[pos_++];
      if (c == ',') return ',';
      if (c == '"') {
        error_ = "a stray quote on line " + std::to_string(line_) + ": a quote inside a field not in quotes";
        return kFailed;
      }
      if (c == '\n') {
        ++line_;
        return '\n';
      }
      if (!add(c)) return kFailed;
    }
    return error_.empty() ? kEnd : kFailed;
  }

  Input& in_;
  char buf_[1 << 16];
  size_t pos_ = 0, end_ = 0;
  bool at_start_ = true, in_quotes_ = false;
  uint64_t line_ = 1, first_line_ = 1;  // of the file, counted from 1
  std::string text_, error_;
  std::vector<std::pair<size_t, size_t>> bounds_;
};

int digits(std::string_view s, size_t& at, size_t most) {
  int v = 0;
  size_t start = at;
  while (at < s.size() && at - start < most && is_digit(s[at])) v = v * 10 + (s[at++] - '0');
  return at == start ? -1 : v;
}

// "2:05 PM", "14:05", "02:05:09 PM": the second of the day, or -1.
int32_t clock_time(std::string_view s) {
  size_t at = 0;
  int h = digits(s, at, 2);
  if (h < 0 || at >= s.size() || s[at] != ':') return -1;
  ++at;
  int m = digits(s, at, 2), sec = 0;
  if (m < 0 || m > 59) return -1;
  if (at < s.size() && s[at] == ':') {
    ++at;
    sec = digits(s, at, 2);
    if (sec < 0 || sec > 59) return -1;
  }
  std::string_view rest = s.substr(at);
  if (rest == " AM" || rest == " PM") {
    if (h < 1 || h > 12) return -1;
    h = h % 12 + (rest[1] == 'P' ? 12 : 0);
  } else if (!rest.empty() || h > 23) {
    return -1;
  }
  return h * 3600 + m * 60 + sec;
}

// The two numbers before the year of a date of slashes ("05/04/2023"),
// false for none.
bool slash_numbers(std::string_view s, int& first, int& second) {
  size_t at = 0;
  first = digits(s, at, 2);
  if (first < 0 || at >= s.size() || s[at++] != '/') return false;
  second = digits(s, at, 2);
  return second >= 0 && at < s.size() && s[at] == '/';
}

// "4/20/2023 2:05 PM" (month first, order 'm'; day first, 'd') or
// "20-Apr-23 02:05 PM", in the source's zone.
bool local_date(std::string_view s, char order, Stamp& stamp) {
  size_t space = s.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view date = s.substr(0, space);
  int year = 0, month = 0, day = 0;
  size_t at = 0;
  if (date.find('/') != std::string_view::npos) {
    if (!slash_numbers(date, month, day)) return false;
    if (order == 'd') std::swap(month, day);
    at = date.find('/', date.find('/') + 1) + 1;
    year = digits(date, at, 4);
  } else {
    day = digits(date, at, 2);
    size_t dash = date.find('-', at + 1);
    if (at >= date.size() || date[at] != '-' || dash == std::string_view::npos) return false;
    month = month_number(date.substr(at + 1, dash - at - 1));
    at = dash + 1;
    year = digits(date, at, 4);
  }
  if (at != date.size() || year < 0) return false;
  if (year < 100) year += 2000;
  int32_t second = clock_time(s.substr(space + 1));
  stamp = Stamp{};
  stamp.day = day_number(year, month, day);
  stamp.second = second;
  return stamp.day != kNoDay && second >= 0;
}

// The file's name without its folder and extension.
std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.rfind('.');
  return path.substr(0, dot);
}

// A record kept while its date's order is not known yet.
struct Held {
  long record = 0;
  std::vector<std::string> fields;
  size_t size() const { return fields.size(); }
  std::string_view operator[](size_t k) const { return k < fields.size() ? std::string_view(fields[k]) : ""; }
};

class DiscordCsvReader : public ExportReader {
 public:
  // Held records take at most this many bytes before the file must have told.
  static constexpr size_t kHeldMax = size_t{64} << 20;

  DiscordCsvReader(std::unique_ptr<Input> in, const ExportOptions& o) : in_(std::move(in)), records_(*in_) {
    order_ = o.date_order.empty() ? 0 : o.date_order[0];
    // "Guild - Category - general [123456]": the channel's name and id.
    std::string_view name = base_name(o.path);
    size_t open = name.rfind(" [");
    if (open != std::string_view::npos && name.back() == ']') {
      room_ = "discord " + std::string(name.substr(open + 2, name.size() - open - 3));
      name = name.substr(0, open);
      size_t dash = name.rfind(" - ");
      channel_ = channel_of(dash == std::string_view::npos ? name : name.substr(dash + 3));
    }
  }

  bool start(std::string& error) {
    if (!records_.next()) {
      error = records_.error().empty() ? "no header line" : records_.error();
      return false;
    }
    ids_ = records_[0] == "MessageID";
    return true;
  }

 protected:
  // Records are read in order; while a date of slashes could be of either
  // order ("05/04/2023") and none before told, they are held, and handed
  // out once a date of the file tells (a number over 12).
  bool read(Event& e) override {
    for (;;) {
      if (order_ != 0 && !held_.empty()) {
        if (replay_ < held_.size()) {
          const Held& h = held_[replay_++];
          if (Made m = event_of(h, h.record, e); m != Made::skipped) return m == Made::event;
          continue;
        }
        forget_held();
      }
      if (!records_.next()) {
        error_ = records_.error();
        if (error_.empty() && !held_.empty()) error_ = undecided();
        return false;
      }
      ++record_;
      std::string_view date = records_[(ids_ ? 1 : 0) + 2];
      learn(date);
      if (order_ == 0 && (ambiguous(date) || !held_.empty())) {
        if (!hold()) return false;
        continue;
      }
      if (!held_.empty()) {  // the order told: the held records, then this one
        if (!hold()) return false;
        continue;
      }
      if (Made m = event_of(records_, record_, e); m != Made::skipped) return m == Made::event;
    }
  }

 private:
  enum class Made { event, skipped, failed };

  template <class Fields>
  Made event_of(const Fields& fields, long record, Event& e) {
    size_t f = ids_ ? 1 : 0;
    if (fields.size() < f + 4) {
      error_ = "record " + std::to_string(record) + " has " + std::to_string(fields.size()) + " fields, not the " +
               std::to_string(f + 6) + " of the header";
      return Made::failed;
    }
    e = Event{};
    std::string_view date = fields[f + 2];
    if (read_iso_stamp(date, state_, e.stamp) != date.size() && !local_date(date, order_, e.stamp)) {
      error_ = "record " + std::to_string(record) + ": a date not in ISO 8601 nor in \"4/20/2023 2:05 PM\" "
               "or \"20-Apr-23 02:05 PM\": \"" + std::string(date.substr(0, 40)) + "\"";
      return Made::failed;
    }
    std::string_view author = fields[f + 1];
    size_t hash = author.rfind('#');
    if (hash != std::string_view::npos && hash + 1 < author.size() &&
        author.find_first_not_of("0123456789", hash + 1) == std::string_view::npos) {
      author = author.substr(0, hash);
    }
    e.nick = export_nick(author, fields[f], nick_);
    if (e.nick.empty()) return Made::skipped;
    e.kind = Kind::message;
    e.text = fields[f + 3];
    if (e.text.find_first_not_of(" \t\n") == std::string_view::npos) {
      attachments_.assign(fields[f + 4]);
      for (char& c : attachments_) c = c == ',' ? ' ' : c;
      e.text = attachments_;
    }
    if (e.text.empty()) {
      leave_out("empty");
      return Made::skipped;
    }
    if (ids_) e.id = fields[0];
    return Made::event;
  }

  // Takes the order of a date of slashes whose first or second number is
  // past 12, when none is known.
  void learn(std::string_view date) {
    int first = 0, second = 0;
    if (order_ != 0 || !slash_numbers(date, first, second)) return;
    if (first > 12) order_ = 'd';
    else if (second > 12) order_ = 'm';
  }
  bool ambiguous(std::string_view date) const {
    int first = 0, second = 0;
    return slash_numbers(date, first, second) && first != second;
  }
  bool hold() {
    Held h;
    h.record = record_;
    for (size_t k = 0; k < records_.size(); ++k) {
      held_bytes_ += records_[k].size() + sizeof(std::string);
      h.fields.emplace_back(records_[k]);
    }
    held_.push_back(std::move(h));
    if (held_bytes_ <= kHeldMax) return true;
    error_ = undecided() + " (none in its first " + std::to_string(kHeldMax >> 20) + " MiB)";
    return false;
  }
  void forget_held() {
    held_.clear();
    replay_ = 0;
    held_bytes_ = 0;
  }
  std::string undecided() const {
    const Held& h = held_.front();
    return "record " + std::to_string(h.record) + ": the date \"" + std::string(h[(ids_ ? 1 : 0) + 2].substr(0, 40)) +
           "\" may be day or month first, and no date of the file tells which: name the order with "
           "--date-order dmy or mdy";
  }

  std::unique_ptr<Input> in_;
  Records records_;
  bool ids_ = false;
  char order_ = 0;  // 'd', 'm', or 0 while not known
  long record_ = 1;
  std::vector<Held> held_;
  size_t replay_ = 0, held_bytes_ = 0;
  FileState state_;
  std::string nick_, attachments_;
};

}  // namespace

bool is_discord_csv_header(std::string_view line) {
  if (line.starts_with("MessageID,")) line.remove_prefix(10);
  return line.starts_with("AuthorID,Author,Date,Content");
}

std::unique_ptr<ExportReader> open_discord_csv(std::unique_ptr<Input> in, const ExportOptions& o,
                                               std::string& error) {
  return started<DiscordCsvReader>(error, std::move(in), o);
}

}  // namespace loquax::import
