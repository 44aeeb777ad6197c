#include "import/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "base/charset.h"
#include "base/file_id.h"
#include "import/clock.h"
#include "import/export.h"
#include "import/format.h"
#include "import/glob.h"
#include "import/input.h"
#include "import/once.h"
#include "import/people.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

namespace {

// Where a file stands before its lines are written: its format, the time of
// its first dated line, and its input when it cannot be opened again.
struct Probe {
  std::string path;
  const Format* format = nullptr;
  const ExportFormat* exported = nullptr;  // an export's instead of a log's
  bool zip = false;  // the export is a zip archive
  bool failed = false;
  bool empty = false;  // no line, or only empty ones
  long blank_lines = 0;  // of an empty file
  bool dated = false;
  int64_t first = 0;  // the instant of its first dated line
  int32_t start = kNoDay;  // the date of its first line, when known before it
  std::string error;  // why it cannot be read
  std::unique_ptr<Input> kept;
};

struct Report {
  long lines = 0;
  long counts[kKinds] = {};
  long first_unknown = 0;  // its line number
  std::string unknown_text;
  bool trailing_garbage = false;  // after a compressed file's last member
};

}  // namespace

void fail(const std::string& message) { std::fprintf(stderr, "loquax-import: %s\n", message.c_str()); }

std::string name_of(const std::string& path) { return path == "-" ? "standard input" : path; }

// A line of a log for a message: control bytes written as \xNN, and bytes
// from 0x80 up too unless the line is UTF-8; cut after 100 bytes.
std::string shown(std::string_view line) {
  std::string s = "\"";
  bool utf8 = valid_utf8(line);
  for (size_t i = 0; i < line.size() && i < 100; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    } else {
      s += static_cast<char>(c);
    }
  }
  if (line.size() > 100) s += "...";
  return s + "\"";
}

// The channel a path names, as "#chan" in "irc.libera.#chan.weechatlog" or
// "logs/#chan/2024-01-31.log"; "" when none. A date is no part of it
// ("#chan_20240131.log").
std::string channel_in_name(const std::string& path) {
  size_t hash = path.rfind('#');
  if (hash == std::string::npos) return "";
  size_t end = path.find_first_of("./", hash + 1);
  std::string name = path.substr(hash, end == std::string::npos ? std::string::npos : end - hash);
  if (size_t date = date_start(name); date != std::string::npos) {
    name.resize(date);
    while (name.size() > 1 && (name.back() == '_' || name.back() == '-')) name.pop_back();
  }
  return name.size() > 1 ? name : "";
}

namespace {

// The time a file named path was last changed; with regular, only when it
// is a regular file (that of a FIFO or a device tells nothing of its lines).
std::optional<std::chrono::system_clock::time_point> last_change(const std::string& path, bool regular) {
  struct stat st;
  if (path == "-" || ::stat(path.c_str(), &st) != 0 || (regular && !S_ISREG(st.st_mode))) return std::nullopt;
  return std::chrono::system_clock::from_time_t(st.st_mtime);
}

// What a reader knows of a file before its first line: the date of its
// first line when known, and a year for stamps without one (that of the
// date, else that of the file's last change).
FileState first_state(const Probe& p, const cctz::time_zone& zone) {
  FileState state;
  state.day = p.start;
  if (state.day != kNoDay) {
    state.year = civil_date(state.day).year;
    return state;
  }
  auto when = last_change(p.path, false).value_or(std::chrono::system_clock::now());
  state.year = static_cast<int>(cctz::convert(when, zone).year());
  return state;
}

// Kinds that only a line of someone's doing has: what makes a file a log.
bool is_doing(Kind kind) { return kind <= Kind::mode; }

// The instant of the first line with a date among lines, read from the
// file's start; false when none has one.
bool first_dated(Probe& p, const std::vector<std::string>& lines, Clock& clock, const cctz::time_zone& source) {
  FileState state = first_state(p, source);
  Event e;
  for (const std::string& l : lines) {
    if (recognised(read_line(*p.format, l, state, e)) && e.stamp.day != kNoDay) {
      p.dated = true;
      p.first = clock.instant(e.stamp);
      return true;
    }
  }
  return false;
}

// The date of the first line of a file whose lines carry times only, from
// the time it was last changed, which is that of its last line: the days
// back to its first line are the midnights its times pass. kNoDay when it
// has no such time, or when a line of it gives a date after all.
int32_t start_from_last_change(const Probe& p, const cctz::time_zone& source) {
  std::optional<std::chrono::system_clock::time_point> changed = last_change(p.path, true);
  Input in;
  if (!changed || !in.open(p.path)) return kNoDay;
  const int32_t seed = day_number(2000, 1, 1);
  FileState state = first_state(p, source);
  state.day = seed;
  Event e;
  Stamp last;
  std::string_view line;
  while (in.next_line(line)) {
    Kind kind = read_line(*p.format, line, state, e);
    if (kind == Kind::marker || kind == Kind::session) return kNoDay;
    if (recognised(kind)) last = e.stamp;
  }
  if (!in.error().empty() || last.day == kNoDay) return kNoDay;
  cctz::civil_second at = cctz::convert(*changed, source);
  int32_t day = day_number(static_cast<int>(at.year()), at.month(), at.day());
  // A last line later in its day than the change was written the day before.
  if (last.second > at.hour() * 3600 + at.minute() * 60 + at.second()) --day;
  return day - (last.day - seed);
}

// What a probe goes by: the format or export that --format names.
// Takes an export for the file, or refuses the file with a line that says
// what it is; in is the file, kept when it cannot be opened again.
bool probe_export(Probe& p, const Forced& forced, const Sniffed& found, std::unique_ptr<Input> in) {
  if (found.format == nullptr || (forced.exported != nullptr && found.format != forced.exported)) {
    std::string what = found.format != nullptr ? "a " + std::string(found.format->what) : found.refusal;
    if (forced.exported != nullptr) what = "not a " + std::string(forced.exported->what) + ": " + what;
    else what += " (the exports read: " + export_names() + ")";
    p.error = name_of(p.path) + ": " + what;
    return false;
  }
  p.exported = found.format;
  p.zip = found.zip;
  if (in != nullptr && !in->reopenable()) {
    in->rewind();
    p.kept = std::move(in);
  }
  return true;
}

// Opens a file, finds its format (likely the one given) and the instant of
// its first dated line. False with p.error set when it cannot be read or is
// in no format.
bool probe(Probe& p, const Forced& forced, const Format* likely, int32_t date, Clock& clock,
           const cctz::time_zone& source) {
  if (forced.format == nullptr && is_folder(p.path)) return probe_export(p, forced, sniff_export(p.path, {}, true), nullptr);
  auto in = std::make_unique<Input>();
  if (!in->open(p.path)) {
    p.error = "cannot read \"" + name_of(p.path) + "\": " + in->error();
    return false;
  }
  in->keep(true);
  if (forced.format == nullptr) {
    std::string_view head = in->head();
    if (!in->error().empty()) {
      p.error = "error reading \"" + name_of(p.path) + "\": " + in->error();
      return false;
    }
    Sniffed found = sniff_export(p.path, head, in->at_end());
    if (found.json || forced.exported != nullptr) {
      if (!found.json) found.refusal = "its first line: " + shown(head.substr(0, head.find('\n')));
      return probe_export(p, forced, found, std::move(in));
    }
  }
  // Empty lines tell no format apart: detection looks at the first lines
  // that have something, however many empty ones come before them.
  std::vector<std::string> lines;
  long blank = 0;
  std::string_view line;
  while (lines.size() < kDetectLines && in->next_line(line)) {
    if (line.empty()) ++blank;
    else lines.emplace_back(line);
  }
  if (!in->error().empty()) {
    p.error = "error reading \"" + name_of(p.path) + "\": " + in->error();
    return false;
  }
  if (lines.empty()) {
    if (!in->at_end()) {
      p.error = name_of(p.path) + ": no line but empty ones in its first " + std::to_string(Input::kBlock) + " bytes";
      return false;
    }
    p.empty = true;
    p.blank_lines = blank;
    return true;
  }
  // A file of session and date lines alone is no log either: their shapes
  // are common to many formats.
  p.format = forced.format != nullptr ? forced.format : detect(lines, likely);
  if (p.format != nullptr) {
    FileState state;
    Event e;
    bool any = std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return is_doing(read_line(*p.format, l, state, e)); });
    if (!any) p.format = nullptr;
  }
  if (p.format == nullptr) {
    std::string tried = forced.format != nullptr ? "the format " + std::string(forced.format->name)
                                                 : "any of the formats " + format_names();
    p.error = name_of(p.path) + ": no line is in " + tried + " (its first line: " + shown(lines[0]) + ")";
    return false;
  }
  p.start = date_in_name(p.path);
  if (!first_dated(p, lines, clock, source)) {
    p.start = date != kNoDay ? date : in->reopenable() ? start_from_last_change(p, source) : kNoDay;
    if (p.start == kNoDay || !first_dated(p, lines, clock, source)) {
      p.start = kNoDay;
      fail("warning: no date known for " + name_of(p.path) + ": its days are not counted; give --date");
    }
  }
  if (!in->reopenable()) {
    in->rewind();
    p.kept = std::move(in);
  }
  return true;
}

// Of a line converted by --charset, the bytes that can reach the log: its
// fields before the text, which fill a line about as much as they take of
// it, and a whole line of text after them. The rest is cut off by the
// writer, so it is never converted (a line of 1 MB would take seconds).
constexpr size_t kConvertedKept = 4 * kWholeLineMax;

// What a reading of a file does with its events besides counting them.
struct Pass {
  Recoder* recoder = nullptr;
  Writer* writer = nullptr;   // writes them
  People* collect = nullptr;  // notes their nicks for the folds
  People* filter = nullptr;   // writes their nicks as people, leaves some out
  Spool* spool = nullptr;     // keeps the lines as they were read
  bool ignore_bots = false;   // leaves out the lines of bots that an export flags
};

// Where an event of a pass goes after it was read: into the nicks for
// the folds, through the people, to the writer; false when it is left out.
bool deliver(const Pass& pass, Event& e) {
  if (pass.collect != nullptr) pass.collect->collect(e);
  if (e.bot && pass.ignore_bots) return false;
  if (pass.filter == nullptr) return true;
  e.clean = false;  // the names it writes may come from lines that held zero bytes
  return pass.filter->filter(e);
}

// The events of one probed file, a log's or an export's, one at a time.
class FileEvents {
 public:
  FileEvents(Probe& p, const Options& o, const cctz::time_zone& source, const Pass& pass, Report& r)
      : p_(p), o_(o), pass_(pass), r_(r), state_(first_state(p, source)) {
    channel_ = !o.channel.empty() ? o.channel : channel_in_name(p.path);
  }

  // Opens the file; false when it cannot be, reported.
  bool open() {
    in_ = p_.kept ? p_.kept.get() : &fresh_;
    if (p_.exported == nullptr) {
      if (channel_.empty()) channel_ = "#channel";
      if (!p_.kept && !fresh_.open(p_.path)) return failure("cannot read \"" + name_of(p_.path) + "\": " + fresh_.error());
      return true;
    }
    std::unique_ptr<Input> in;
    if (p_.kept) {
      in = std::move(p_.kept);
    } else if (!is_folder(p_.path)) {
      in = std::make_unique<Input>();
      if (!in->open(p_.path)) return failure("cannot read \"" + name_of(p_.path) + "\": " + in->error());
    }
    std::string error;
    ExportOptions eo{p_.path, o_.channel, p_.zip};
    export_ = p_.exported->open(std::move(in), eo, error);
    if (export_ == nullptr) return failure(name_of(p_.path) + ": " + error);
    if (o_.channel.empty() && !export_->channel().empty()) channel_ = export_->channel();
    if (channel_.empty()) channel_ = "#channel";
    if (pass_.recoder != nullptr && !recoder_.emplace().open(o_.charset, o_.from_charset, error)) {
      return failure(error);
    }
    return true;
  }

  // The next event that a reader recognised, its channel filled in; false
  // at the end of the file or on an error (failed() then, reported).
  bool next(Event& e) { return export_ != nullptr ? next_export(e) : next_line(e); }
  // Hands put each event that next() would give, in one loop over a log's
  // lines without the call a line that next() costs; false on an error
  // (reported).
  template <class Put>
  bool each(Event& e, Put put) {
    if (export_ != nullptr) {
      while (next_export(e)) put(e);
      return !failed_;
    }
    std::string_view line;
    while (in_->next_line(line)) {
      if (take(line, e)) put(e);
    }
    ended();
    return !failed_;
  }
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
    if (pass_.spool != nullptr) pass_.spool->add(line);
    bool clean;
    if (pass_.recoder == nullptr) {
      clean = !in_->holds_zero(line);
    } else {
      line = pass_.recoder->convert(line, kConvertedKept);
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

  // Out of line, as what follows: take() is on every line, these on few.
  __attribute__((noinline)) void first_unknown(std::string_view line) {
    r_.first_unknown = r_.lines;
    r_.unknown_text = shown(line);
  }
  // The channel that a line names, for the lines after it that name none
  // (which may be clean: without the zero bytes).
  __attribute__((noinline)) void new_channel(std::string_view channel, bool clean) {
    channel_.assign(channel);
    if (!clean) std::erase(channel_, '\0');
  }

  // False at the end of a log's lines, after a read error too (reported).
  bool ended() {
    if (!in_->error().empty()) return failure("error reading \"" + name_of(p_.path) + "\": " + in_->error());
    r_.trailing_garbage = in_->trailing_garbage();
    return false;
  }

  bool next_export(Event& e) {
    if (!export_->next(e)) {
      if (!export_->error().empty()) return failure(name_of(p_.path) + ": " + export_->error());
      return false;
    }
    ++r_.lines;
    ++r_.counts[static_cast<int>(e.kind)];
    if (recoder_) {
      for (auto [field, copy] : {std::pair{&e.nick, &nick_}, {&e.other, &other_}, {&e.text, &text_}}) {
        copy->assign(recoder_->convert(*field, kConvertedKept));
        *field = *copy;
      }
    }
    e.channel = channel_;
    return true;
  }

  Probe& p_;
  const Options& o_;
  const Pass& pass_;
  Report& r_;
  FileState state_;
  std::string channel_;
  Input fresh_;
  Input* in_ = nullptr;
  std::unique_ptr<ExportReader> export_;
  std::optional<Recoder> recoder_;  // of an export's own: views of its fields outlive a line's
  std::string nick_, other_, text_;
  bool failed_ = false;
};

// Reads a probed file to its end, writing what is kept.
bool process(Probe& p, const Options& o, Clock& clock, const cctz::time_zone& source, const Pass& pass,
             Report& r) {
  FileEvents events(p, o, source, pass, r);
  if (!events.open()) return false;
  // Most runs keep every event and write it: known once, not asked of each.
  const bool all = pass.collect == nullptr && pass.filter == nullptr && !pass.ignore_bots;
  Event e;
  return events.each(e, [&](Event& e) {
    if ((all || deliver(pass, e)) && pass.writer != nullptr) pass.writer->write(e, clock.convert(e.stamp));
  });
}

void print_report(const Probe& p, const Report& r) {
  std::string_view name = p.exported != nullptr ? p.exported->name : p.format != nullptr ? p.format->name : "empty";
  std::printf("%s: %.*s\n", name_of(p.path).c_str(), static_cast<int>(name.size()), name.data());
  int width = std::snprintf(nullptr, 0, "%ld", r.lines);
  std::printf("  %*ld %s read\n", width, r.lines, p.exported != nullptr ? "events" : "lines");
  for (int k = 0; k < kKinds - 1; ++k) {
    if (r.counts[k] != 0) {
      std::printf("  %*ld %s\n", width, r.counts[k], std::string(kind_name(static_cast<Kind>(k))).c_str());
    }
  }
  long unknown = r.counts[static_cast<int>(Kind::unknown)];
  if (unknown == 0) {
    std::printf("  %*d not recognised\n", width, 0);
  } else {
    std::printf("  %*ld not recognised, the first line %ld: %s\n", width, unknown, r.first_unknown,
                r.unknown_text.c_str());
  }
}

// Reads the files once for the nicks that the folds need; a file that
// cannot be read again is kept in a spool for the pass that writes.
bool collect_nicks(std::vector<Probe>& probes, const std::vector<size_t>& order, const Options& o, Clock& clock,
                   const cctz::time_zone& source, Recoder* recoder, People& people) {
  std::vector<std::unique_ptr<Spool>> spools;
  for (size_t i : order) {
    Probe& p = probes[i];
    if (p.empty || p.failed) continue;
    Pass pass{recoder, nullptr, &people, nullptr, nullptr};
    std::string error;
    if (p.kept && p.exported != nullptr) {
      fail(name_of(p.path) + " is read twice for --fold-suffixes: name an export's file, not standard input");
      return false;
    }
    if (p.kept) {
      pass.spool = spools.emplace_back(std::make_unique<Spool>()).get();
      if (!pass.spool->open(error)) {
        fail(name_of(p.path) + " is read twice for --fold-suffixes: " + error);
        return false;
      }
    }
    Report r;
    if (!process(p, o, clock, source, pass, r)) return false;
    if (p.kept) {
      p.kept = std::make_unique<Input>();
      if (!pass.spool->reopen(*p.kept, error)) {
        fail(name_of(p.path) + " is read twice for --fold-suffixes: " + error);
        return false;
      }
    }
  }
  people.plan_folds();
  return true;
}

// What of a log was left out, when anything was: the lines that its
// format did not read, and bytes after its compressed data, as gzip warns
// of them.
void warn_unknown(const Probe& p, const Report& r) {
  if (r.trailing_garbage) {
    std::fprintf(stderr, "loquax-import: %s: trailing garbage after the compressed data ignored\n",
                 name_of(p.path).c_str());
  }
  if (long unknown = r.counts[static_cast<int>(Kind::unknown)]; unknown != 0) {
    std::fprintf(stderr, "loquax-import: %s: %ld line%s not in the %s format left out, the first line %ld: %s\n",
                 name_of(p.path).c_str(), unknown, unknown == 1 ? "" : "s", std::string(p.format->name).c_str(),
                 r.first_unknown, r.unknown_text.c_str());
  }
}

// "alice alice_ alice|away": the folds planned, as lines of an aliases file.
// Aliases match letters in either case, so the folds into nicks that only
// case tells apart ("Alice", "alice") are one line: two would claim the
// same nicks.
void print_folds(const Options& o, const People& people) {
  auto folds = people.planned();
  auto lower = [](std::string_view s) {
    std::string l(s);
    for (char& c : l) c = ascii_lower(c);
    return l;
  };
  std::stable_sort(folds.begin(), folds.end(), [&](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
  const PeopleOptions& p = o.people;
  std::string which = p.fold_suffixes && p.fold_case ? "--fold-suffixes and --fold-case fold"
                      : p.fold_suffixes             ? "--fold-suffixes folds"
                                                    : "--fold-case folds";
  std::printf("# %s %s\n", which.c_str(), folds.empty() ? "no nick" : "these nicks; as lines of an aliases file:");
  auto put = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
  for (size_t k = 0; k < folds.size(); ++k) {
    const auto& [into, nick] = folds[k];
    bool same_line = k != 0 && lower(folds[k - 1].first) == lower(into);
    if (!same_line) {
      if (k != 0) std::putchar('\n');
      put(into);
    } else if (folds[k - 1].first != into) {
      std::putchar(' ');
      put(into);
    }
    std::putchar(' ');
    put(nick);
  }
  if (!folds.empty()) std::putchar('\n');
}

// The files in the order to write them: those with a date by that date,
// each file without one in its place on the command line.
std::vector<size_t> file_order(const std::vector<Probe>& probes) {
  std::vector<size_t> order(probes.size()), dated;
  std::iota(order.begin(), order.end(), size_t{0});
  for (size_t i = 0; i < probes.size(); ++i) {
    if (probes[i].dated) dated.push_back(i);
  }
  std::vector<size_t> sorted = dated;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](size_t a, size_t b) { return probes[a].first < probes[b].first; });
  for (size_t k = 0; k < dated.size(); ++k) order[dated[k]] = sorted[k];
  return order;
}

}  // namespace

// Takes the zones, the format, the charset and the lists of people that
// the options name; false when one of them is wrong, reported.
bool set_up(const Options& o, Setup& s) {
  s.out_zone = cctz::local_time_zone();
  if (!o.tz.empty() && !load_zone(o.tz, s.out_zone)) {
    fail("unknown time zone \"" + o.tz + "\"");
    return false;
  }
  // The database takes a TZ it does not know for UTC without a word; the
  // times would then be wrong with status 0.
  if (const char* tz = std::getenv("TZ"); o.tz.empty() && tz != nullptr && *tz != '\0') {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    cctz::time_zone zone;
    if (!name.empty() && !load_zone(name, zone)) {
      fail("unknown time zone \"" + std::string(tz) + "\" in TZ (name one with --tz)");
      return false;
    }
  }
  s.source_zone = s.out_zone;
  if (!o.source_tz.empty() && !load_zone(o.source_tz, s.source_zone)) {
    fail("unknown time zone \"" + o.source_tz + "\"");
    return false;
  }
  if (o.format != "auto") {
    s.forced.format = find_format(o.format);
    s.forced.exported = find_export(o.format);
    if (s.forced.format == nullptr && s.forced.exported == nullptr) {
      fail("unknown format \"" + o.format + "\" (the formats: auto, " + format_names() + ", " + export_names() + ")");
      return false;
    }
  }
  std::string error;
  if (!o.charset.empty() && !o.check && !s.recoder.emplace().open(o.charset, o.from_charset, error)) {
    fail(error);
    return false;
  }
  if (o.people.any() && !s.people.emplace().load(o.people, error)) {
    fail(error);
    return false;
  }
  if (!o.date.empty()) {
    s.date = parse_date(o.date);
    if (s.date == kNoDay) {
      fail("invalid date \"" + o.date + "\" (give --date YYYY-MM-DD)");
      return false;
    }
  }
  s.clock.emplace(s.out_zone, s.source_zone);
  return true;
}

namespace {

// Probes every file the options name, standard input when none; the
// number of files that can be read. Those that cannot are reported, as
// errors or, with --keep-going, as warnings (--check reports them itself).
size_t probe_files(const Options& o, Setup& s, std::vector<Probe>& probes) {
  for (const std::string& path : o.files.empty() ? std::vector<std::string>{"-"} : o.files) {
    probes.emplace_back().path = path;
  }
  size_t read = 0;
  const Format* likely = nullptr;  // the files of a run are mostly of one format
  for (Probe& p : probes) {
    if (probe(p, s.forced, likely, s.date, *s.clock, s.source_zone)) {
      if (p.format != nullptr) likely = p.format;
      ++read;
      continue;
    }
    p.failed = true;
    if (!o.keep_going) fail(p.error);
    else if (!o.check) fail("warning: " + p.error + "; left out");
  }
  return read;
}

// --check: reports every file that could be probed, in the order given,
// and the folds; writes no log. The status is 1 when a file failed, or
// with --keep-going when none could be read.
int check(const Options& o, Setup& s, std::vector<Probe>& probes, bool failed) {
  People* folding = s.people && s.people->lists_folds() ? &*s.people : nullptr;
  Pass pass{nullptr, nullptr, folding, s.people ? &*s.people : nullptr, nullptr, o.ignore_bots};
  for (Probe& p : probes) {
    if (p.failed && o.keep_going) {
      std::string name = name_of(p.path);
      std::string_view why = p.error;
      if (why.starts_with(name + ": ")) why.remove_prefix(name.size() + 2);
      std::printf("%s: left out: %.*s\n", name.c_str(), static_cast<int>(why.size()), why.data());
    }
    if (p.failed) continue;
    Report r;
    if (p.empty) r.lines = r.counts[static_cast<int>(Kind::blank)] = p.blank_lines;
    if (!p.empty && !process(p, o, *s.clock, s.source_zone, pass, r)) {
      failed = true;
      continue;
    }
    print_report(p, r);
  }
  if (folding != nullptr) {
    folding->plan_folds();
    print_folds(o, *folding);
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

// One stream of the events written in time order: the logs, one file
// after another in the order of their dates, or one export.
struct Source {
  Source(Setup& s, int platform) : clock(s.out_zone, s.source_zone), side(platform) {}

  // Reads the next event into e, its instant into t (a stamp without a
  // date keeps the instant before it); live is false at the end. False
  // when a file failed, reported.
  bool advance(const Options& o, Setup& s, const Pass& pass) {
    for (;;) {
      if (events == nullptr) {
        if (next_file == files.size()) {
          live = false;
          return true;
        }
        report = Report{};
        events = std::make_unique<FileEvents>(*files[next_file++], o, s.source_zone, pass, report);
        if (!events->open()) return false;
      }
      if (events->next(e)) {
        if (e.stamp.day != kNoDay) t = clock.instant(e.stamp);
        live = true;
        return true;
      }
      if (events->failed()) return false;
      warn_unknown(*files[next_file - 1], report);
      events.reset();
    }
  }

  std::vector<Probe*> files;
  size_t next_file = 0;
  std::unique_ptr<FileEvents> events;
  Report report;
  Clock clock;  // its own: a zone's repeated hour is told apart by the times before in the source
  int side;     // 0 for the logs, the platform of an export
  Event e;
  int64_t t = INT64_MIN;
  bool live = false;
};

// Writes the events of a source alone as they are read: it holds each
// message once and in its order, so that nothing is timed or looked for
// on a line. False when a file failed, reported.
bool write_alone(Source& source, const Options& o, Setup& s, const Pass& pass) {
  for (Probe* p : source.files) {
    Report r;
    if (!process(*p, o, source.clock, s.source_zone, pass, r)) return false;
    warn_unknown(*p, r);
  }
  return true;
}

// Writes the events of the sources in time order, each message once; false
// when a file failed, reported.
bool merge(std::vector<std::unique_ptr<Source>>& sources, const Options& o, Setup& s, const Pass& pass,
           Writer& writer) {
  Once once;
  for (auto& source : sources) {
    if (!source->advance(o, s, pass)) return false;
  }
  for (;;) {
    Source* next = nullptr;
    for (auto& source : sources) {
      if (source->live && (next == nullptr || source->t < next->t)) next = source.get();
    }
    if (next == nullptr) return true;
    Event& e = next->e;
    if (deliver(pass, e) && once.first(e, next->t, next->side, next->events->room())) {
      writer.write(e, next->clock.convert(e.stamp));
    }
    if (!next->advance(o, s, pass)) return false;
  }
}

// Writes the events of every file, in date order, to the output, which is
// replaced only when all of them were read; the exit status.
int import_files(const Options& o, Setup& s, std::vector<Probe>& probes) {
  std::vector<size_t> order = file_order(probes);
  People* folding = s.folding();
  if (folding != nullptr && !collect_nicks(probes, order, o, *s.clock, s.source_zone, s.recoding(), *folding)) {
    return 1;
  }
  Output out;
  std::string error;
  if (o.output.empty()) {
    out.open_stdout();
  } else if (!out.open_file(o.output, error)) {
    fail("cannot write \"" + o.output + "\": " + error);
    return 1;
  }
  Writer writer(out);
  Pass pass{s.recoding(), &writer, nullptr, s.people ? &*s.people : nullptr, nullptr, o.ignore_bots};
  std::vector<std::unique_ptr<Source>> sources;
  for (size_t i : order) {
    Probe& p = probes[i];
    if (p.empty || p.failed) continue;
    if (p.exported == nullptr && (sources.empty() || sources[0]->side != 0)) {
      sources.insert(sources.begin(), std::make_unique<Source>(s, 0));
    }
    if (p.exported != nullptr) sources.push_back(std::make_unique<Source>(s, platform_of(p.exported->name)));
    (p.exported == nullptr ? sources.front() : sources.back())->files.push_back(&p);
  }
  bool read = sources.size() == 1 ? write_alone(*sources[0], o, s, pass) : merge(sources, o, s, pass, writer);
  if (!read) return 1;
  writer.finish();
  if (!out.commit(error)) {
    fail("cannot write \"" + (o.output.empty() ? std::string("standard output") : o.output) + "\": " + error);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

// A file the run reads, by the name it was given.
struct ReadFile {
  std::string name;
  FileId id;
};

// Whether the output (standard output when -o is not given) is the
// archive or a file SQLite keeps beside it, by identity or, as the side
// files come and go, by place: beside the archive's name and beside the
// file that name links to, where SQLite puts them. Reported.
bool over_archive(const Options& o) {
  if (o.archive.empty()) return false;
  FileId out_id;
  bool out_exists = o.output.empty() ? regular_file_id(1, out_id) : regular_file_id(o.output, out_id);
  FilePlace out_place;
  bool out_placed = !o.output.empty() && file_place(o.output, out_place);
  std::vector<std::string> bases = {o.archive};
  if (char* real = ::realpath(o.archive.c_str(), nullptr)) {
    bases.emplace_back(real);
    std::free(real);
  }
  for (const std::string& base : bases) {
    for (std::string_view suffix : {"", "-journal", "-wal", "-shm"}) {
      std::string file = base + std::string(suffix);
      FileId id;
      FilePlace place;
      if (!(out_exists && regular_file_id(file, id) && id == out_id) &&
          !(out_placed && file_place(file, place) && place == out_place)) {
        continue;
      }
      std::string name = o.output.empty() ? "standard output" : o.output;
      if (suffix.empty()) {
        fail("cannot write \"" + name + "\" over the archive \"" + o.archive + "\"");
      } else {
        fail("cannot write \"" + name + "\" over \"" + file + "\", a file SQLite keeps beside the archive \"" +
             o.archive + "\"");
      }
      return true;
    }
  }
  return false;
}

// Refuses a log named twice (standard input among them), which would read
// as lines no file holds, and an output that is a file the run reads: the
// file of -o, or standard output's when it is a regular file (`>> chan.log`),
// which would replace a log by its conversion or read its own output
// without end, or an output over the archive or its journal. Before
// anything is read or written; false, reported.
// --check writes nothing, and may report a file twice.
bool distinct_files(const Options& o) {
  if (o.check) return true;
  std::vector<ReadFile> read;
  bool standard_input = false;
  for (const std::string& path : o.files.empty() ? std::vector<std::string>{"-"} : o.files) {
    if (path == "-" && std::exchange(standard_input, true)) {
      fail("standard input is named twice: it can be read only once");
      return false;
    }
    FileId id;
    if (!(path == "-" ? regular_file_id(0, id) : regular_file_id(path, id))) continue;
    for (const ReadFile& r : read) {
      if (r.id == id) {
        std::string again = name_of(path);
        fail("\"" + again + "\" is \"" + r.name + "\" again: a file is read only once");
        return false;
      }
    }
    read.push_back({name_of(path), id});
  }
  std::vector<std::string> lists = o.people.ignore_files;
  if (!o.people.aliases.empty()) lists.push_back(o.people.aliases);
  for (const std::string& list : lists) {
    if (FileId id; regular_file_id(list, id)) read.push_back({list, id});
  }
  if (over_archive(o)) return false;
  FileId out;
  if (!(o.output.empty() ? regular_file_id(1, out) : regular_file_id(o.output, out))) return true;
  for (const ReadFile& r : read) {
    if (r.id == out) {
      std::string name = o.output.empty() ? "standard output" : o.output;
      fail("cannot write \"" + name + "\" over \"" + r.name + "\", a file this run reads");
      return false;
    }
  }
  return true;
}

}  // namespace

int run(const Options& o) {
  if (!distinct_files(o)) return 1;
  Setup s;
  if (!set_up(o, s)) return 1;
  if (!o.archive.empty() || !o.export_format.empty()) return run_archive(o, s);
  std::vector<Probe> probes;
  size_t read = probe_files(o, s, probes);
  bool failed = o.keep_going ? read == 0 : read != probes.size();
  if (o.check) return check(o, s, probes, failed);
  if (failed && o.keep_going) fail("no file left to read");
  return failed ? 1 : import_files(o, s, probes);
}

}  // namespace loquax::import
