/*
 * Throws the exception that ends a run, and formats messages of any length by measuring them
 * first.
 */
#include "store/fatal.h"

#include <cstdarg>
#include <cstdio>

namespace loquax {

void fatal(std::string message) { throw fatal_error{std::move(message)}; }

void fatal_no_memory(std::string message) { throw fatal_error{std::move(message), true}; }

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  // A failed or empty format gives an empty string; otherwise the NUL lands on the string's own
  // terminator.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

}  // namespace loquax
