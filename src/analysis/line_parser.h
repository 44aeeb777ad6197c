// Reading the lines of a channel log into the store.
#pragma once

#include <cstdint>

#include "store/line_reader.h"
#include "store/padded.h"
#include "store/piece_notes.h"
#include "store/store.h"

namespace loquax {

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

// Reads the reader's lines to its end into the store: a progress dot on
// standard output every 10000 accepted lines and the per-line diagnostics
// on standard error, both only while `debug` is not 0. A store that takes
// a piece notes its diagnostics instead, and stops after the line that
// fills its notes or brings its users to the notes' `user_room`.
void read_lines(Store& store, LineReader& reader, RunTracker& run);

// Whether the line is of a kind the parser reads: a message or action, an
// event, a date line.
bool in_layout(std::string_view line);

// Writes the diagnostic met when totallines lines had been accepted; under
// `advice : yes` a line too short is only counted in store.short_lines.
void write_issue(Store& store, LineIssue kind, int32_t totallines);
// Writes the sum of store.short_lines, if any, and starts it afresh for
// the next log.
void write_short_lines(Store& store);
// Writes the progress dot of every 10000 accepted lines.
void write_dot();

}  // namespace loquax
