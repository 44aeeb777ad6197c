// Adding up the pieces of one log, read into stores of their own, into the
// store of everything read before them, as if the log had been read into
// it in order.
//
// Tested through tests/analysis/parallel_log_test.cc, which reads logs in
// pieces cut everywhere and compares the store and the console with those
// of the reading in order.
#pragma once

#include <cstdint>

#include "store/piece_notes.h"
#include "store/store.h"
#include "store/text.h"

namespace loquax {

// The run of message lines by one person going on at the end of what the
// store has taken of the log being read; length 0: no run (the log's
// start, or no message line yet).
struct Seam {
  Text<kNickMax> nick;
  int32_t length = 0;  // held at 5, where a run has made its monologue
};

// Adds what the notes of the next piece keep to into: counts add up,
// `lastdays` shifts by the piece's day changes, the topics and URLs are
// kept as the five-slot scheme keeps them after those into has seen, and
// the piece's first run joins the run at the seam (its monologue counted
// once), the seam moving to the piece's end. A monologue that the joining
// makes or takes back is credited in credited: into's users, or a table
// whose users join them later.
void add_piece(Store& into, UserTable& credited, const PieceNotes& notes, Seam& seam);

// Adds a user's counts from another store that took pieces to to. The
// quote stays one of their lines, each with the same chance: from's with
// the weight of from's lines, drawn from rng. The latest date and piece in
// which the user was seen are the later of the two, those of their first
// line the earlier.
void add_user(Random& rng, user& to, const user& from);

}  // namespace loquax
