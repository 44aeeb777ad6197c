// The archive written out: every event of it, merged a day at a time, in
// loquax's layout or as JSON Lines, on one thread or in pieces of days on
// several.
#pragma once

#include <string>

#include "import/archive.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

// Reads every event once for the nicks that the people's folds and the
// relays to find need (in pieces of days on threads, else on this one), and
// plans them; false, reported, on damage.
bool collect_nicks(Archive& a, const Options& o, Setup& s, unsigned threads, bool pieces);

// Every event through the people to out, a day at a time, on this thread;
// false, reported, on damage.
bool write_in_order(Archive& a, const Options& o, Setup& s, Output& out);

// Every event in loquax's layout, pieces of days written on threads and
// joined in order; false, reported, on damage.
bool write_in_pieces(Archive& a, const Options& o, Setup& s, Output& out, unsigned threads);

// error as a line for the user: said to be the archive's damage unless it says what failed.
std::string damaged(const Archive& a, const std::string& error);

}  // namespace loquax::import
