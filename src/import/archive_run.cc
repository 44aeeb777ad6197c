// The run with --archive: every file given adds to the archive what it
// does not hold yet, then the whole archive is written, in loquax's layout
// or as JSON Lines, all in one transaction. Reading a file that the
// archive holds a prefix of starts where that prefix ends: at its byte
// offset when it is the same plain file grown, else after its lines once
// their hash matches.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/civil_days.h"
#include "base/thread_count.h"
#include "import/archive.h"
#include "import/archive_backup.h"
#include "import/archive_check.h"
#include "import/archive_days.h"
#include "import/archive_erase.h"
#include "import/archive_forget.h"
#include "import/archive_import.h"
#include "import/archive_keep.h"
#include "import/archive_repair.h"
#include "import/archive_write.h"
#include "import/probe.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

namespace {

int erase_action(const Options& o, Setup& s) { return erase_people(o, s); }
int repair_action(const Options& o, Setup&) { return repair_archive(o); }
int forget_action(const Options& o, Setup&) { return forget_sources(o); }
int backup_action(const Options& o, Setup&) { return backup_archive(o); }

// --repair, --forget, --backup and --erase: the archive alone, nothing read or written out.
int archive_alone(const Options& o, Setup& s) {
  struct Action {
    bool given;
    const char* option;
    int (*run)(const Options&, Setup&);
  };
  const Action actions[] = {{!o.repair.empty(), "--repair", repair_action},
                            {!o.forget.empty(), "--forget", forget_action},
                            {!o.backup.empty(), "--backup", backup_action},
                            {!o.erase.empty() || !o.erase_lists.empty(), "--erase", erase_action}};
  for (const Action& a : actions) {
    if (!a.given) continue;
    if (!o.files.empty() || o.check || !o.output.empty() || !o.export_format.empty()) {
      fail(std::string(a.option) + " works on the archive alone: give no files, --check, -o or --export with it");
      return 1;
    }
    if (o.keep_days > 0) {
      fail(std::string("--keep-days drops old events at the end of an import or a write-out: give it without ") +
           a.option);
      return 1;
    }
    return a.run(o, s);
  }
  return -1;
}

// Threads of a run at most unless LOQUAX_THREADS asks for more.
constexpr unsigned kArchiveThreads = 8;

// Probes the files of the run as the plain import does; false, reported,
// when the run stops there.
bool probe_all(const Options& o, Setup& s, std::vector<Probe>& probes) {
  size_t read = probe_files(o, s, probes);
  bool failed = o.keep_going ? read == 0 : read != probes.size();
  if (failed && o.keep_going) fail("no file left to read");
  return !failed;
}

// Adds the files that could be probed to the archive, in the plain
// import's order, which places a file without dates, then puts the small
// blocks into packs; false, reported.
bool add_files(Setup& s, const Options& o, Archive& a, std::vector<Probe>& probes, unsigned threads) {
  Importer importer(s, o, a, threads > 1 ? threads - 1 : 1);
  for (size_t i : file_order(probes)) {
    if (!probes[i].failed && !importer.add(probes[i])) return false;
  }
  if (!importer.finish()) return false;
  std::string error;
  if (a.pack(error, threads)) return true;
  fail(error);
  return false;
}

// --keep-days: the events before the run's now less the days dropped, and
// the packs that lost blocks written again; false, reported.
bool keep_recent(const Options& o, Archive& a) {
  int64_t now = 0;
  uint64_t dropped = 0;
  std::string error;
  if (!run_now(now, error)) {
    fail(error);
    return false;
  }
  const int64_t before = now - int64_t{o.keep_days} * kDaySeconds;
  if (!drop_before(a, before, dropped, error) || !a.pack(error)) {
    fail(error);
    return false;
  }
  if (dropped > 0) {
    int64_t second = before - int64_t{day_of(before)} * kDaySeconds;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    fail("--keep-days " + std::to_string(o.keep_days) + ": dropped " + std::to_string(dropped) +
         (dropped == 1 ? " event" : " events") + " before " + iso_date(day_of(before)) + " " + clock + " UTC");
  }
  return true;
}

}  // namespace

int run_archive(const Options& o, Setup& s) {
  if (!o.erase_mentions.empty() && o.erase.empty() && o.erase_lists.empty()) {
    fail("--erase-mentions says what --erase does to mentions: give --erase NICK with it");
    return 1;
  }
  if (int status = archive_alone(o, s); status >= 0) return status;
  bool temporary = o.archive.empty();  // --export of the files alone
  bool nothing = o.export_format == "none";  // files added to the archive, nothing written
  if (nothing && (temporary || o.check)) {
    fail("--export none writes nothing: give --archive FILE and the files to add to it");
    return 1;
  }
  if (o.check && temporary) {
    fail("--check with --export checks nothing more than --check: give --archive FILE to check an archive");
    return 1;
  }
  if (o.check && !o.files.empty()) {
    fail("--check --archive checks the archive alone: give no files with it");
    return 1;
  }
  bool adding = temporary || !o.files.empty();
  std::vector<Probe> probes;
  if (adding && !probe_all(o, s, probes)) return 1;
  Archive a;
  std::string error;
  if (o.check && o.keep_days > 0) {
    fail("--keep-days drops old events at the end of an import or a write-out: give it without --check");
    return 1;
  }
  if (!a.open(o.archive, adding || o.keep_days > 0, error)) {
    fail(error);
    return 1;
  }
  if (o.check) return check_archive(a);
  // Asked for, a damaged block is left out of the log with a warning (once,
  // though the folds read the archive twice); else it stops the run.
  std::set<std::string> warned;
  if (o.keep_going) {
    a.pass_damaged([&](const BlockRecord*, const std::string& line) {
      if (warned.insert(line).second) fail("warning: " + line + "; left out");
    });
  }
  unsigned threads = threads_from_environment(kArchiveThreads);
  if (adding && !add_files(s, o, a, probes, threads)) return 1;
  // Dropped before the write-out, which then holds what the archive keeps.
  if (o.keep_days > 0 && !keep_recent(o, a)) return 1;
#ifdef __GLIBC__
  // The reading's buffers, freed on its threads, stay with the allocator's
  // arenas; given back, the writing's peak is its own.
  malloc_trim(0);
#endif
  if (nothing) {
    if (!a.commit(error)) {
      fail(error);
      return 1;
    }
    return 0;
  }
  Output out;
  if (o.output.empty()) {
    out.open_stdout();
  } else if (!out.open_file(o.output, error)) {
    fail("cannot write \"" + o.output + "\": " + error);
    return 1;
  }
  // Messages counted once across platforms are matched in one pass.
  bool platforms = std::any_of(a.sources().begin(), a.sources().end(),
                               [&](const SourceRecord& r) { return platform_of(r.format) != 0; });
  // A source without dates between dated ones is placed by the day window
  // that reads every block, which pieces of days would not see.
  bool between = std::any_of(a.sources().begin(), a.sources().end(), undated_between);
  // The nicks are collected in pieces unless a named relay's messages are
  // read by the tags it has shown, in order.
  bool spread = !platforms && !between && threads > 1;
  if (!collect_nicks(a, o, s, threads, spread && (!s.people || s.people->decides_each_alone()))) return 1;
  s.drop_idle_people();
  bool alone = !s.people || s.people->decides_each_alone();
  bool pieces = o.export_format.empty() && alone && spread;
  bool written = pieces ? write_in_pieces(a, o, s, out, threads) : write_in_order(a, o, s, out);
  if (!written) return 1;
  // The output takes its place only once the archive holds what it was
  // written from: a commit that fails (a full disk) or a stop before it
  // leaves both as they were. One that fails after leaves the output as
  // it was, the archive with the files added: a run again writes it.
  const std::string name = o.output.empty() ? std::string("standard output") : o.output;
  if (!out.finish(error)) {
    fail("cannot write \"" + name + "\": " + error);
    return 1;
  }
  if (!a.commit(error)) {
    fail(error);
    return 1;
  }
  if (!out.commit(error)) {
    fail("cannot write \"" + name + "\": " + error);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace loquax::import
