// The rules every store keeps between the program's actions, for the
// property test and the fuzz targets. They are written from what the page
// and the counts promise, not from the code that keeps them.
#pragma once

#include <string>
#include <string_view>

#include "store/store.h"

namespace loquax::test {

// True when a sorts before b as unsigned bytes, a prefix first.
bool bytes_before(std::string_view a, std::string_view b);

// s in double quotes, its first 60 bytes at most, every byte that is not
// printable ASCII (and the backslash) as \xNN.
std::string escaped(std::string_view s);

// The first rule the store breaks, or "" when it keeps them all.
// first_period: no page was written yet, so `lastdays` holds the lines of
// this period alone.
std::string broken_invariant(const Store& s, bool first_period);

}  // namespace loquax::test
