#include "store/merge.h"

#include "base/hash.h"
#include "store/counter.h"

namespace loquax {

namespace {

// The piece counted a monologue for its first run when that run reached
// five lines of its own; joined to the run at the seam, it makes one when
// the two together first reach five.
void join_runs(UserTable& credited, const PieceNotes& notes, Seam& seam) {
  if (notes.first_length == 0) return;  // no message line: the run goes on
  if (seam.length > 0 && same_bytes(seam.nick.view(), notes.first_nick.view())) {
    int32_t joined = seam.length + notes.first_length;
    bool counted = notes.first_length >= 5;
    bool due = seam.length < 5 && joined >= 5;
    if (counted != due) {
      int32_t& monologues = credited[credited.dichotomic(notes.first_nick.view(), false)].counts[C_MONOLOGUE];
      // Taken back before the piece's own count has come in, it may stay
      // below zero until then.
      if (due) bump(monologues);
      else --monologues;
    }
    if (notes.one_run) {
      seam.length = joined < 5 ? joined : 5;
      return;
    }
  }
  seam.nick = notes.last_nick;
  seam.length = notes.last_length;
}

void add_day(daystat& to, const daystat& from) {
  add(to.total, from.total);
  for (int p = 0; p < kPeriods; ++p) add(to.periods[p], from.periods[p]);
}

// Slot 0 of the piece's `lastdays` holds its last day, slot d its lines
// before its first day change of d: the rest of into's current day.
void add_days(Store& into, const PieceNotes& notes) {
  int shift = notes.counts.days < kLastDays ? notes.counts.days : kLastDays;
  for (int k = kLastDays - 1; k >= shift; --k) into.lastdays[k] = into.lastdays[k - shift];
  for (int k = 0; k < shift; ++k) into.lastdays[k] = daystat{};
  for (int k = 0; k < kLastDays; ++k) add_day(into.lastdays[k], notes.lastdays[k]);
}

// seen: the samples before the piece.
template <typename Sample>
void add_samples(Sample (&slots)[kSamples], int32_t seen, const std::vector<PieceNotes::Candidate<Sample>>& candidates) {
  for (const auto& c : candidates) {
    int64_t number = static_cast<int64_t>(seen) + c.n;
    if (number > INT32_MAX) number = INT32_MAX;  // where the count in order stays
    if (number <= kSamples) {
      slots[number - 1] = c.sample;
    } else if (kept_by_chance(c.chance, number)) {
      slots[c.slot] = c.sample;
    }
  }
}

}  // namespace

void add_user(Random& rng, user& to, const user& from) {
  if (from.lines > 0 && (to.lines == 0 || from.first < to.first)) to.first = from.first;
  if (from.lines > 0) {
    uint64_t all = static_cast<uint64_t>(to.lines) + static_cast<uint64_t>(from.lines);
    if (rng.next_wide() % all < static_cast<uint64_t>(from.lines)) to.quote = from.quote;
  }
  add(to.lines, from.lines);
  add(to.words, from.words);
  add(to.letters, from.letters);
  for (int p = 0; p < kPeriods; ++p) add(to.periods[p], from.periods[p]);
  for (int c = 0; c < kCounters; ++c) add(to.counts[c], from.counts[c]);
  add(to.relayed, from.relayed);
  add(to.emoji, from.emoji);
  if (from.seen > to.seen) to.seen = from.seen;
}

void add_piece(Store& into, UserTable& credited, const PieceNotes& notes, Seam& seam) {
  join_runs(credited, notes, seam);
  add_days(into, notes);
  add_samples(into.topics, into.nbtopics, notes.topics);
  add_samples(into.urls, into.nburls, notes.urls);
  into.counts() += notes.counts;
  into.emoji.add_later(notes.emoji);
}

}  // namespace loquax
