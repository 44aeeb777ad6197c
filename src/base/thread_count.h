// How many threads a run takes and how large its pieces are, as the
// environment asks (LOQUAX_THREADS, LOQUAX_PIECE_SIZE): read here for both
// programs, each with its own cap.
#pragma once

#include <cstdint>

namespace loquax {

// Processors the process may run on (its affinity mask, which taskset,
// cgroups' cpusets and container runtimes narrow), at least 1.
unsigned available_processors();

// text when it is a whole number from 1 to limit, else 0.
uint64_t whole_number(const char* text, uint64_t limit);

// Threads that LOQUAX_THREADS may ask for.
inline constexpr unsigned kMostThreads = 1024;

// value (LOQUAX_THREADS) when it is a whole number from 1 to
// kMostThreads; otherwise processors, at most cap (and at least 1).
unsigned thread_count(const char* value, unsigned processors, unsigned cap);

// thread_count() of the environment's LOQUAX_THREADS and the processors
// the process may run on.
unsigned threads_from_environment(unsigned cap);

// LOQUAX_PIECE_SIZE when it is a whole number of bytes from 1 to 2^40, else 0.
uint64_t piece_size_from_environment();

}  // namespace loquax
