// Reading one big log on several threads, with the store, the progress
// and the diagnostics that reading it in order gives.
#pragma once

#include <cstdint>
#include <vector>

#include "store/store.h"

namespace loquax {

// Threads that the processors of a machine may take at most: past them
// the reads of the file and the merge in order stop it getting faster.
inline constexpr int kMaxThreads = 16;

struct PieceOptions {
  int threads = 1;                  // 1: every file is read in order on the calling thread
  uint64_t min_size = uint64_t{32} << 20;  // smaller files are read in order
  uint64_t piece_size = 0;          // bytes of a piece, about; 0 chooses from the size and threads
  // A thread hands the users it holds on to be added up once they are this
  // many, within a piece too, so that the memory of all threads stays a
  // small part of the store's; 0 chooses 2048, or 24576 / threads when that
  // is more.
  int32_t hand_on_users = 0;
  // For tests: pieces start after the first line feed at or after each of
  // these offsets instead, even on one thread.
  std::vector<uint64_t> splits;
};

// The options of the environment: LOQUAX_THREADS threads (when it is a
// whole number from 1 to 1024; otherwise the processors the process may
// use, at most kMaxThreads), and with LOQUAX_PIECE_SIZE=N every file of N bytes or
// more read in pieces of about N bytes.
PieceOptions pieces_from_environment();

// Reads the log open on fd, a regular file of size bytes, into the store in
// pieces parsed on up to options.threads threads and added up in file
// order; false, with nothing read and nothing written, when it cannot be
// cut in two. Should the threads' memory or the threads themselves not be
// had, the log is read again on half as many, down to one, and at last in
// order: the store's users and words are touched only once every piece is
// read, the rest of it is put back, and console lines already written are
// not written again. What it writes to the console, and the store it
// leaves, are those of reading the file in order (the random picks with the
// same chances), fatal errors included; a read of the file that fails
// throws read_error (store/line_reader.h) where reading in order would
// stop. Whether a log is worth reading so is size_in_pieces()'s choice
// (analysis/parse_log.h). Its threads allocate from the heaps of the
// process, which loquax's main() keeps to one (mallopt(M_ARENA_MAX, 1)).
bool parse_in_pieces(Store& store, int fd, uint64_t size, const PieceOptions& options);

}  // namespace loquax
