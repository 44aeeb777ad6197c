// --forget: sources taken out of the archive with all their events, as if
// never imported.
#pragma once

#include "import/import.h"

namespace loquax::import {

// Takes the sources that o.forget names (by the id or the name that
// --check --archive lists) out of o.archive in one transaction, and says
// what went; the exit status.
int forget_sources(const Options& o);

}  // namespace loquax::import
