// The nine statistics sections of a page.
#pragma once

#include "report/writer.h"
#include "store/store.h"

namespace loquax {

// Writes the sections in page order; the store is only read.
void write_sections(const Store& store, PageWriter& out, bool photo_column);

}  // namespace loquax
