// Descriptors 0-2 held, so that no file opened later takes the place of a
// closed standard input, output or error (2>&- in a crontab line, a
// daemon's start) and gets what the program writes there.
#pragma once

namespace loquax {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, for
// the other direction than the descriptor's: reading and writing it still
// fail as on a closed descriptor (EBADF), so nothing is reported written
// that went nowhere. At start-up, before any other file is opened.
void hold_standard_descriptors();

// Makes a write past the limit on a file's size (ulimit -f) fail with EFBIG,
// reported and cleaned up as any failed write, rather than end the process
// by SIGXFSZ with no word and a new file left half written. At start-up.
void file_size_limit_as_error();

}  // namespace loquax
