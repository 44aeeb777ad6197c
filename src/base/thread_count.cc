/*
 * Turns environment text into a thread count or piece size; the parser's 0 means no usable value,
 * which thread_count() replaces with the capped processor count.
 */
#include "base/thread_count.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace loquax {

unsigned available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

uint64_t whole_number(const char* text, uint64_t limit) {
  if (text == nullptr || *text == '\0') return 0;
  uint64_t n = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(*c - '0');
    // Checked after each digit, so for limits such as 2^40 a long number ends here before n can
    // wrap.
    if (n > limit) return 0;
  }
  return n;
}

unsigned thread_count(const char* value, unsigned processors, unsigned cap) {
  // The cap does not bind a value asked for: with 8 processors and cap 4, "6" gives 6 but "1025"
  // gives 4.
  if (uint64_t n = whole_number(value, kMostThreads); n != 0) return static_cast<unsigned>(n);
  unsigned n = processors < cap ? processors : cap;
  return n == 0 ? 1 : n;
}

unsigned threads_from_environment(unsigned cap) {
  return thread_count(std::getenv("LOQUAX_THREADS"), available_processors(), cap);
}

uint64_t piece_size_from_environment() { return whole_number(std::getenv("LOQUAX_PIECE_SIZE"), uint64_t{1} << 40); }

}  // namespace loquax
