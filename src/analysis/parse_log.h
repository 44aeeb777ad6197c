// Reading one channel log into the store.
#pragma once

#include <string>
#include <string_view>

#include "store/padded.h"
#include "store/store.h"

namespace loquax {

// Reads the log at path to its end and adds every line to the store; fatal
// when the file cannot be opened. Progress goes to standard output and
// per-line diagnostics to standard error, both only while `debug` is not 0.
void parse_log(Store& store, const std::string& path);

// State that lives for one log file.
struct RunTracker {
  int32_t user = -1;  // id of the latest message line's author
  int32_t length = 0;
};

// Handles one accepted line (line feed removed) as the parser does.
void parse_line(Store& store, PaddedView line, RunTracker& run);

}  // namespace loquax
