// Where a file stands before its lines are read, for every run of the
// importer (plain, --archive, --export): its format or export, the date of
// its first line, or why it is refused.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/clock.h"
#include "import/export.h"
#include "import/format.h"
#include "import/input.h"
#include "import/steps.h"

namespace loquax::import {

// A file as probed: its format, the time of its first dated line, and its
// input when it cannot be opened again.
struct Probe {
  std::string path;
  const Format* format = nullptr;
  const ExportFormat* exported = nullptr;  // an export's instead of a log's
  bool zip = false;                        // the export is a zip archive
  bool failed = false;
  bool empty = false;    // no line, or only empty ones
  long blank_lines = 0;  // of an empty file
  bool dated = false;
  int64_t first = 0;       // the instant of its first dated line
  int32_t start = kNoDay;  // the date of its first line, when known before it
  std::string error;       // why it cannot be read
  std::unique_ptr<Input> kept;
};

// Opens a file, finds its format (likely the one given) and the instant of
// its first dated line, dating a log without dates from date (--date), else
// from the time a log of times alone was last changed. False with p.error
// set when it cannot be read, is in no format, or holds session lines alone.
bool probe(Probe& p, const Forced& forced, const Format* likely, int32_t date, Clock& clock,
           const cctz::time_zone& source);

// Probes every file the options name, standard input when none; the number
// that can be read. Those that cannot are reported, as errors or, with
// --keep-going, as warnings (--check reports them itself).
size_t probe_files(const Options& o, Setup& s, std::vector<Probe>& probes);

// What a reader knows of a probed file before its first line: the date of
// its first line when known, and a year for stamps without one (that of the
// date, else that of the file's last change).
FileState first_state(const Probe& p, const cctz::time_zone& zone);

// The files in the order to write them: those with a date by that date,
// each file without one in its place on the command line.
std::vector<size_t> file_order(const std::vector<Probe>& probes);

}  // namespace loquax::import
