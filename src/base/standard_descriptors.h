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

}  // namespace loquax
