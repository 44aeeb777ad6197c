/*
 * Turns the command line into Options, runs the import and gives the process its exit status.
 * main_entry() asks parse_options() first: a status below 0 means go on to run(), and another is
 * already the answer, as after the help or a bad option. Either way the status passes through
 * flushed(), so that output lost on its way to standard output changes it.
 */
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "import/export.h"
#include "import/format.h"
#include "import/import.h"
#include "import/steps.h"

#ifndef LOQUAX_VERSION
// It must be a string literal, also when the build defines it: the version flag joins it to the
// text before it at compile time.
#define LOQUAX_VERSION "unknown"
#endif

namespace loquax::import {

namespace {

// An empty file name, as an unset variable in a script gives, names no
// file: taken for none, it would send the log to standard output or read
// no list, with status 0.
const CLI::Validator kFileName(
    [](const std::string& name) { return name.empty() ? std::string("an empty name names no file") : std::string(); },
    "FILE");

}  // namespace

// Gives -1 when o is filled and the run may start, else the exit status: 0 once the version is
// printed, 1 for a command line it refuses, and what CLI11 says for the help. -1 cannot be
// mistaken for one of these.
int parse_options(int argc, char** argv, Options& o) {
  CLI::App app{"Writes IRC logs of other clients in the layout that loquax reads.", "loquax-import"};
  app.get_formatter()->column_width(26);
  app.set_version_flag("-V,--version", "loquax-import " LOQUAX_VERSION);
  // The names that -f takes come from the same tables as the help's, so a format added there is
  // accepted here without a change.
  std::vector<std::string> names{"auto"};
  for (const Format* f : formats()) names.emplace_back(f->name);
  for (const ExportFormat& f : exports()) names.emplace_back(f.name);
  app.add_option("FILE", o.files, "Logs and exports to read (- for standard input, which is also read when none is given); .gz files through zlib")
      ->option_text("FILE...");
  app.add_option("-f,--format", o.format, "The logs' format: auto (found per file) or " + format_names() + ", or the export's: " + export_names())
      ->check(CLI::IsMember(names))
      ->default_str("auto");
  app.add_option("-o,--output", o.output, "Write FILE, replaced only when complete, instead of standard output")
      ->check(kFileName)
      ->option_text("FILE");
  app.add_option("--tz", o.tz, "Time zone of the output (default: the local one, from TZ)")->option_text("ZONE");
  app.add_option("--source-tz", o.source_tz, "Time zone of stamps that carry none (default: the output's)")
      ->option_text("ZONE");
  app.add_option("--charset", o.charset, "Convert the text to NAME: ISO-8859-1, ISO-8859-2, ISO-8859-4, KOI8-R, UTF-8 (default: keep the bytes)")
      ->option_text("NAME");
  app.add_option("--from-charset", o.from_charset, "Charset of the lines that are not valid UTF-8 (default: CP1252)")
      ->option_text("NAME")
      ->default_str("CP1252");
  app.add_option("--channel", o.channel, "Channel to name in events (default: the one the log names)")
      ->option_text("NAME");
  app.add_flag("--ignore-bots", o.ignore_bots, "Leave out the lines of accounts that an export flags as bots");
  app.add_option("--date", o.date, "Date of the first line of a file whose lines carry times only and whose name holds no date")
      ->option_text("YYYY-MM-DD");
  app.add_option("--date-order", o.date_order, "Order of a Discord CSV's dates of slashes (05/04/2023): dmy or mdy (default: as a date of the file tells)")
      ->check(CLI::IsMember({"dmy", "mdy"}));
  // Kept in a variable because the options that work on an archive name it in needs(): without
  // --archive they are refused while parsing, not halfway through a run.
  CLI::Option* archive = app.add_option("--archive", o.archive, "Add what FILE, an archive of events, does not hold yet of the logs, and write the whole archive")
      ->option_text("FILE");
  app.add_option("--export", o.export_format, "Write the events as FORMAT instead of loquax's layout: jsonl (JSON Lines), or none")
      ->option_text("FORMAT")
      ->check(CLI::IsMember({"jsonl", "none"}));
  CLI::Option* repair = app.add_option("--repair", o.repair, "Write a new archive OUT of every sound block and source of --archive, and list what was lost")
      ->check(kFileName)
      ->option_text("OUT")
      ->needs(archive);
  CLI::Option* forget = app.add_option("--forget", o.forget, "Take SOURCE (its id or its name, as --check --archive lists them) and its events out of --archive")
      ->option_text("SOURCE")
      ->allow_extra_args(false)
      ->needs(archive);
  CLI::Option* backup = app.add_option("--backup", o.backup, "Write a copy of --archive, every block verified, to FILE, replaced only when complete")
      ->check(kFileName)
      ->option_text("FILE")
      ->needs(archive);
  CLI::Option* erase = app.add_option("--erase", o.erase,
                                      "Take every event said or done by NICK (a pattern, after --aliases, in any case) "
                                      "out of --archive for good, and leave it out of every later import")
                           ->option_text("NICK")
                           ->allow_extra_args(false)
                           ->needs(archive);
  CLI::Option* erase_list =
      app.add_option("--erase-list", o.erase_lists, "Erase the nicks that FILE lists (patterns), as --erase does")
          ->check(kFileName)
          ->option_text("FILE")
          ->allow_extra_args(false)
          ->needs(archive);
  app.add_option("--erase-mentions", o.erase_mentions,
                 "With --erase, write TEXT in place of the erased nicks in other people's lines (default: leave them)")
      ->option_text("TEXT")
      ->check(CLI::Validator(
          [](const std::string& t) {
            return t.empty() ? std::string("an empty TEXT would join the words around it") : std::string();
          },
          "TEXT"));
  // 0 is refused, since its cutoff would be the run's own clock and every event before that would
  // go. The upper end, 1000000 days, is 86400000000 seconds, more than 32 bits hold.
  app.add_option("--keep-days", o.keep_days,
                 "At the end of the run, drop from --archive every event older than N days (before the run's clock "
                 "less N times 24 hours)")
      ->option_text("N")
      ->check(CLI::Range(1, 1000000))
      ->needs(archive);
  // excludes() works both ways in CLI11, so each pair is written once: repair against the other
  // four, forget against the three left, backup against the last two. --erase and --erase-list are
  // not set against each other, so one run may take both.
  repair->excludes(forget)->excludes(backup)->excludes(erase)->excludes(erase_list);
  forget->excludes(backup)->excludes(erase)->excludes(erase_list);
  backup->excludes(erase)->excludes(erase_list);
  app.add_flag("--check", o.check, "Report per file its format and what its lines are; write no log");
  app.add_flag("--keep-going", o.keep_going, "Leave out, with a warning, the files that cannot be read or are in no format, and the damaged blocks of --archive");
  app.add_option("--aliases", o.people.aliases, "Write the nicks of each line of FILE (canonical nick, then patterns) as its first")
      ->check(kFileName)
      ->option_text("FILE");
  app.add_option("--ignore", o.people.ignore_files, "Leave out the lines of the nicks that FILE lists (patterns)")
      ->check(kFileName)
      ->option_text("FILE")
      ->allow_extra_args(false);
  // CLI11 lets an option that fills a vector take several words after it. With
  // allow_extra_args(false) it takes one each time it is given: in "--ignore-nick bob irc.log" the
  // log stays a FILE instead of becoming a second nick.
  app.add_option("--ignore-nick", o.people.ignore_nicks, "Leave out the lines of the nicks that NICK (a pattern) matches")
      ->option_text("NICK")
      ->allow_extra_args(false);
  app.add_flag("--ignore-events", o.people.ignore_events, "Leave out the events done to ignored nicks too (kicks, nick changes)");
  // "none" is not used as a pattern: People::load() takes it as the switch that turns the finding
  // of relays off, and other --bridge patterns still count beside it.
  app.add_option(
         "--bridge", o.people.bridges,
         "The nicks that NICK (a pattern: 'bridge*') matches are relays: their messages are written as the speakers "
         "they name; nicks most of whose messages name a speaker are found as relays unless NICK is none")
      ->option_text("NICK")
      ->allow_extra_args(false);
  app.add_flag("--fold-suffixes", o.people.fold_suffixes, "Write nicks with an away or ghost suffix (|away, _, ^, `) as the nick without it; with --check, list the folds");
  app.add_flag("--fold-case", o.people.fold_case, "Write nicks that differ only in case (rfc1459) as one; with --check, list the folds");
  // The exceptions for help and version derive from ParseError in CLI11, so they must be caught
  // before it; otherwise --help and --version would be reported as errors with status 1.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion&) {
    std::printf("loquax-import %s\n", LOQUAX_VERSION);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "loquax-import: %s (see loquax-import --help)\n", e.what());
    return 1;
  }
  return -1;
}

namespace {

// What printf and the help wrote to standard output: a report that did not
// reach it is a failure, not a success.
int flushed(int status) {
  // fflush() reports only what it writes now, while ferror() also remembers a write that failed
  // earlier. In that second case errno could be left from anything, so it starts at 0, and a 0
  // afterwards gives the plain "write error".
  errno = 0;
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  std::fprintf(stderr, "loquax-import: cannot write \"standard output\": %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

}  // namespace

int main_entry(int argc, char** argv) {
  Options options;
  int status = parse_options(argc, argv, options);
  if (status < 0) {
    // Memory refused on any thread comes here, the run's archive
    // transaction rolled back and its output discarded on the way.
    try {
      status = run(options);
    } catch (const std::bad_alloc&) {
      fail("out of memory");
      status = 1;
    }
  }
  return flushed(status);
}

}  // namespace loquax::import
