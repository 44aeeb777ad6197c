// Reading one channel log file into the store: in order, or in pieces on
// several threads when it is big, with the same store and console either
// way.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/parallel_log.h"
#include "store/store.h"

namespace loquax {

// Reads the log at path to its end and adds every line to the store; fatal
// when the file cannot be opened or a read of it fails. "working on CHANNEL : " and " done" frame
// the progress on standard output, and per-line diagnostics go to standard
// error, all only while `debug` is not 0. A big log is read in pieces on
// several threads as the environment says (pieces_from_environment()), or
// as options say.
// The first form takes the environment's options.
void parse_log(Store& store, const std::string& path);
void parse_log(Store& store, const std::string& path, const PieceOptions& options);

// The size of the log open on fd when parse_log() reads it in pieces: a
// regular file of at least options.min_size bytes, more than one thread or
// splits given, and `debug` not verbose (its messages are written in order
// only); 0 when it reads the log in order.
uint64_t size_in_pieces(const Store& store, int fd, const PieceOptions& options);

}  // namespace loquax
