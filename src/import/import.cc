#include "import/import.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/charset.h"
#include "base/file_id.h"
#include "import/clock.h"
#include "import/export.h"
#include "import/file_events.h"
#include "import/format.h"
#include "import/glob.h"
#include "import/input.h"
#include "import/once.h"
#include "import/people.h"
#include "import/probe.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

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

// Reads a probed file to its end, writing what is kept.
bool process(Probe& p, const Options& o, Clock& clock, const cctz::time_zone& source, const Pass& pass,
             Report& r) {
  FileEvents events(p, o, source, r, pass.recoder, pass.spool);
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

// Reads the files once for the nicks that the folds and the relays to find
// need; a file that cannot be read again is kept in a spool for the pass
// that writes. An export on standard input, which is not spooled, is left
// out of the relays to find; --fold-suffixes refuses it.
bool collect_nicks(std::vector<Probe>& probes, const std::vector<size_t>& order, const Options& o, Clock& clock,
                   const cctz::time_zone& source, Recoder* recoder, People& people) {
  const std::string why = people.folds() ? " is read twice for --fold-suffixes: "
                                         : " is read twice to find its relays (--bridge none reads it once): ";
  std::vector<std::unique_ptr<Spool>> spools;
  for (size_t i : order) {
    Probe& p = probes[i];
    if (p.empty || p.failed) continue;
    Pass pass{recoder, nullptr, &people, nullptr, nullptr};
    std::string error;
    if (p.kept && p.exported != nullptr && !people.folds()) continue;
    if (p.kept && p.exported != nullptr) {
      fail(name_of(p.path) + " is read twice for --fold-suffixes: name an export's file, not standard input");
      return false;
    }
    if (p.kept) {
      pass.spool = spools.emplace_back(std::make_unique<Spool>()).get();
      if (!pass.spool->open(error) && people.folds()) {
        fail(name_of(p.path) + why + error);
        return false;
      }
      // Nothing was read yet: without the folds, the file is read once
      // and only its relays go unlooked for.
      if (!error.empty()) {
        fail("warning: " + name_of(p.path) + " is read once, its relays not looked for: " + error);
        continue;
      }
    }
    Report r;
    if (!process(p, o, clock, source, pass, r)) return false;
    if (p.kept) {
      p.kept = std::make_unique<Input>();
      if (!pass.spool->reopen(*p.kept, error)) {
        fail(name_of(p.path) + why + error);
        return false;
      }
    }
  }
  people.plan();
  return true;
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
  // Always: relays are found unless --bridge none.
  if (!s.people.emplace().load(o.people, error)) {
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

// --check: reports every file that could be probed, in the order given,
// and the folds; writes no log. The status is 1 when a file failed, or
// with --keep-going when none could be read.
int check(const Options& o, Setup& s, std::vector<Probe>& probes, bool failed) {
  People* folding = s.people && (s.people->lists_folds() || s.people->detects()) ? &*s.people : nullptr;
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
    folding->plan();
    if (folding->lists_folds()) print_folds(o, *folding);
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
        events = std::make_unique<FileEvents>(*files[next_file++], o, s.source_zone, report, pass.recoder, pass.spool);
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
  Output out;
  std::string error;
  if (o.output.empty()) {
    out.open_stdout();
  } else if (!out.open_file(o.output, error)) {
    fail("cannot write \"" + o.output + "\": " + error);
    return 1;
  }
  People* collecting = s.collecting();
  if (collecting != nullptr && !collect_nicks(probes, order, o, *s.clock, s.source_zone, s.recoding(), *collecting)) {
    return 1;
  }
  s.drop_idle_people();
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
