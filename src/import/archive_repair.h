// --repair: a new archive of every sound block and every source record of
// a damaged one, and the list of what was lost; the damaged archive is
// left as it is.
#pragma once

#include "import/import.h"

namespace loquax::import {

// Writes o.repair from o.archive and prints what it kept and lost; the
// exit status.
int repair_archive(const Options& o);

}  // namespace loquax::import
