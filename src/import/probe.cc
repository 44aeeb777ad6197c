#include "import/probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <utility>

namespace loquax::import {

namespace {

// The time a file named path was last changed; with regular, only when it
// is a regular file (that of a FIFO or a device tells nothing of its lines).
std::optional<std::chrono::system_clock::time_point> last_change(const std::string& path, bool regular) {
  struct stat st;
  if (path == "-" || ::stat(path.c_str(), &st) != 0 || (regular && !S_ISREG(st.st_mode))) return std::nullopt;
  return std::chrono::system_clock::from_time_t(st.st_mtime);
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

// The first lines of a file that have something, for detection, however
// many empty ones come before them; false with p.error set on a read error
// or when empty ones fill the first block (p.empty when the file holds
// nothing else).
bool first_lines(Probe& p, Input& in, std::vector<std::string>& lines) {
  long blank = 0;
  std::string_view line;
  while (lines.size() < kDetectLines && in.next_line(line)) {
    if (line.empty()) ++blank;
    else lines.emplace_back(line);
  }
  if (!in.error().empty()) {
    p.error = "error reading \"" + name_of(p.path) + "\": " + in.error();
    return false;
  }
  if (lines.empty()) {
    if (!in.at_end()) {
      p.error = name_of(p.path) + ": no line but empty ones in its first " + std::to_string(Input::kBlock) + " bytes";
      return false;
    }
    p.empty = true;
    p.blank_lines = blank;
  }
  return true;
}

// The format of a log's first lines; false with p.error set when none
// reads them. A file of session and date lines alone is no log either:
// their shapes are common to many formats.
bool find_log_format(Probe& p, const Forced& forced, const Format* likely, const std::vector<std::string>& lines) {
  p.format = forced.format != nullptr ? forced.format : detect(lines, likely);
  if (p.format != nullptr) {
    FileState state;
    Event e;
    bool any = std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return is_doing(read_line(*p.format, l, state, e)); });
    if (!any) p.format = nullptr;
  }
  if (p.format != nullptr) return true;
  std::string tried = forced.format != nullptr ? "the format " + std::string(forced.format->name)
                                               : "any of the formats " + format_names();
  p.error = name_of(p.path) + ": no line is in " + tried + " (its first line: " + shown(lines[0]) + ")";
  return false;
}

// The date of a log's first line: from its name or its lines, else from
// --date, else from its last change when its lines hold times alone; a
// warning when none is known.
void date_log(Probe& p, const Input& in, const std::vector<std::string>& lines, int32_t date, Clock& clock,
              const cctz::time_zone& source) {
  p.start = date_in_name(p.path);
  if (first_dated(p, lines, clock, source)) return;
  p.start = date != kNoDay ? date : in.reopenable() ? start_from_last_change(p, source) : kNoDay;
  if (p.start == kNoDay || !first_dated(p, lines, clock, source)) {
    p.start = kNoDay;
    fail("warning: no date known for " + name_of(p.path) + ": its days are not counted; give --date");
  }
}

}  // namespace

bool probe(Probe& p, const Forced& forced, const Format* likely, int32_t date, Clock& clock,
           const cctz::time_zone& source) {
  if (forced.format == nullptr && is_folder(p.path))
    return probe_export(p, forced, sniff_export(p.path, {}, true), nullptr);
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
  std::vector<std::string> lines;
  if (!first_lines(p, *in, lines)) return false;
  if (p.empty) return true;
  if (!find_log_format(p, forced, likely, lines)) return false;
  date_log(p, *in, lines, date, clock, source);
  if (!in->reopenable()) {
    in->rewind();
    p.kept = std::move(in);
  }
  return true;
}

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

// The files in the order to write them: those with a date by that date,
// each file without one in its place on the command line.
std::vector<size_t> file_order(const std::vector<Probe>& probes) {
  std::vector<size_t> order(probes.size()), dated;
  std::iota(order.begin(), order.end(), size_t{0});
  for (size_t i = 0; i < probes.size(); ++i) {
    if (probes[i].dated) dated.push_back(i);
  }
  std::vector<size_t> sorted = dated;
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return probes[a].first < probes[b].first; });
  for (size_t k = 0; k < dated.size(); ++k) order[dated[k]] = sorted[k];
  return order;
}

}  // namespace loquax::import
