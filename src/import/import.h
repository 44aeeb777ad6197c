// The importer as a whole: options, the files in date order, each read in
// its format and written in loquax's layout, and the exit status.
#pragma once

#include <string>
#include <vector>

#include "import/people.h"

namespace loquax::import {

struct Options {
  std::vector<std::string> files;  // "-" is standard input; none means it too
  std::string format = "auto";
  std::string tz;         // the output's zone; empty for the local one
  std::string source_tz;  // the zone of stamps without one; empty for the output's
  std::string charset;    // of the output; empty for the bytes as they are
  std::string from_charset = "CP1252";  // of lines that are not UTF-8
  std::string output;     // -o; empty for standard output
  std::string channel;    // the channel that events name; empty for the log's own
  std::string date;       // --date: the date of the first line of a file that has none
  std::string date_order;  // --date-order: "dmy" or "mdy" for a CSV's dates of slashes; empty to tell
  bool check = false;
  bool ignore_bots = false;  // leave out the lines of bots that an export flags
  bool keep_going = false;  // leave out the files that cannot be read instead of stopping
  std::string archive;        // --archive; empty for none
  std::string export_format;  // --export: "jsonl", "none", or empty for loquax's layout
  std::string repair;         // --repair: the new archive of the sound blocks; empty for none
  std::vector<std::string> forget;  // --forget: sources to take out, by id or name
  std::string backup;               // --backup: the copy of the archive; empty for none
  std::vector<std::string> erase;   // --erase: nicks (patterns) of people to take out of the archive
  std::vector<std::string> erase_lists;  // --erase-list: files of them
  int keep_days = 0;                     // --keep-days: the days of events the archive keeps; 0 for all
  std::string erase_mentions;            // --erase-mentions: what their nicks in others' lines become; empty: kept
  PeopleOptions people;   // aliases, ignored nicks, relays, folds
};

// Reads the command line into options; returns -1 to go on, or the exit
// status when the command line was all (--help, --version, an error, which
// it reports).
int parse_options(int argc, char** argv, Options& options);

// Runs the import; returns the exit status.
int run(const Options& options);

// main: parse_options, then run; memory refused anywhere in the run ends
// it with one line and status 1.
int main_entry(int argc, char** argv);

}  // namespace loquax::import
