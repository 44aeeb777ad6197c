// Reading one channel log into the store.
#pragma once

#include <string>
#include <string_view>

#include "analysis/parallel_log.h"
#include "store/line_reader.h"
#include "store/padded.h"
#include "store/piece_notes.h"
#include "store/store.h"

namespace loquax {

// Reads the log at path to its end and adds every line to the store; fatal
// when the file cannot be opened. Progress goes to standard output and
// per-line diagnostics to standard error, both only while `debug` is not 0.
// A big log is read in pieces on several threads as the environment says
// (pieces_from_environment()), or as options say.
void parse_log(Store& store, const std::string& path);
void parse_log(Store& store, const std::string& path, const PieceOptions& options);

// State that lives for one log file (or one piece of it).
struct RunTracker {
  int32_t user = -1;  // id of the latest message line's author
  int32_t length = 0;
  // The first run, once a second person has written a message line.
  int32_t first_user = -1;
  int32_t first_length = 0;
};

// Handles one accepted line (line feed removed) as the parser does.
void parse_line(Store& store, PaddedView line, RunTracker& run);

// Reads the reader's lines to its end into the store, progress and
// diagnostics as parse_log() writes them; a store that takes a piece notes
// its diagnostics instead, and stops after the line that fills its notes or
// brings its users to the notes' `user_room`.
void read_lines(Store& store, LineReader& reader, RunTracker& run);

// Writes the diagnostic met when totallines lines had been accepted.
void write_issue(LineIssue kind, int32_t totallines);
// Writes the progress dot of every 10000 accepted lines.
void write_dot();

}  // namespace loquax
