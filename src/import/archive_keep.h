// --keep-days: an archive that keeps no event older than a number of days,
// the older ones dropped at the end of each run, in its transaction.
#pragma once

#include <cstdint>
#include <string>

#include "import/archive.h"

namespace loquax::import {

// The run's now, in seconds since the epoch: the clock's, or, for tests,
// LOQUAX_NOW's (a number of seconds); false with error set when that is no
// number.
bool run_now(int64_t& now, std::string& error);

// Drops from the archive every dated event before cutoff (the blocks
// written again without them; undated events are kept, having no age);
// dropped counts them. False with error set.
bool drop_before(Archive& a, int64_t cutoff, uint64_t& dropped, std::string& error);

}  // namespace loquax::import
