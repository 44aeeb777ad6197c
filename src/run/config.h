// The configuration script interpreter: each "keyword : value" line sets an
// option or runs an action (parse a log, read a photo list, write a page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/store.h"

namespace loquax {

// Executes the script at path, or, with no path, the first of
// "$HOME/.loquax" and "loquax.conf" that opens. Returns at its end; every
// failure is fatal.
void parse_config(Store& store, const char* path);

// Executes one line of a script (line counts from 1). Comment and empty lines
// do nothing.
void execute_line(Store& store, std::string_view line, int64_t line_number);

// Splits a line as the "%s : %s" scan pattern does: keyword, white space, a
// colon, white space, value; what follows the value is ignored. False when
// the line has no keyword or no value.
bool split_line(std::string_view line, std::string_view& keyword, std::string_view& value);

// A leading "~" of value becomes the home directory, cut to 1999 bytes.
void expand(std::string& value);

// Optional sign and the decimal digits after it; no digits read as 0.
int32_t read_integer(std::string_view value);

// The report action: selects the top words, writes the page at path and
// starts a new report period.
void report(Store& store, const std::string& path);

}  // namespace loquax
