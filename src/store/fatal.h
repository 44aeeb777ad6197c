// The one way the program gives up: a message for standard error and exit
// status 1, thrown from wherever the failure is found and caught in main.
#pragma once

#include <string>

namespace loquax {

struct fatal_error {
  std::string message;  // written as it is, line feed included
  bool no_memory = false;  // memory could not be had: a reading on fewer threads may do without
};

// The message of memory that cannot be had, where no part has one of its
// own.
inline constexpr const char* kNoMemory = "unable to malloc memory\n";

// Ends the run with message (already formatted, ending in a line feed).
[[noreturn]] void fatal(std::string message);
// The same for memory that cannot be had.
[[noreturn]] void fatal_no_memory(std::string message);

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace loquax
