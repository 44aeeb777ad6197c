// The steps of a run that the plain import and the archive share: the
// setup from the options, the messages, and what a reader knows of a file
// before its first line.
#pragma once

#include <cctz/time_zone.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "import/clock.h"
#include "import/export.h"
#include "import/format.h"
#include "import/import.h"
#include "import/people.h"

namespace loquax::import {

// What a probe goes by: the format or export that --format names.
struct Forced {
  const Format* format = nullptr;
  const ExportFormat* exported = nullptr;
};

// What every file is read with, from the options.
struct Setup {
  cctz::time_zone out_zone, source_zone;
  Forced forced;  // by --format; none to detect each file's
  std::optional<Recoder> recoder;  // by --charset, when writing
  std::optional<People> people;
  std::optional<Clock> clock;
  int32_t date = kNoDay;  // by --date

  Recoder* recoding() { return recoder ? &*recoder : nullptr; }
  // The people when their folds or the relays to find need the nicks of
  // every file first.
  People* collecting() { return people && people->collects() ? &*people : nullptr; }
  // Forgets the people once planned when they change no event: no option
  // of theirs and no relay found, the events go to the writer as read.
  void drop_idle_people() {
    if (people && people->idle()) people.reset();
  }
};

// Takes the zones, the format, the charset and the lists of people that
// the options name; false when one of them is wrong, reported.
bool set_up(const Options& o, Setup& s);

// "loquax-import: message" on standard error.
void fail(const std::string& message);
// "standard input" for "-", else the path.
std::string name_of(const std::string& path);
// A line of a log for a message: quoted, control bytes as \xNN, cut.
std::string shown(std::string_view line);
// The channel a path names ("#chan" in "irc.libera.#chan.weechatlog"), or "".
std::string channel_in_name(const std::string& path);

// The run with --archive or --export: in archive_run.cc.
int run_archive(const Options& o, Setup& s);

}  // namespace loquax::import
