// What a store that takes pieces of a log keeps of each piece besides the
// counts of its users and words: what depends on the lines before the
// piece, settled when the pieces are added up in file order.
//
// Tested through tests/analysis/parallel_log_test.cc, which reads logs in
// pieces cut everywhere and compares the store and the console with those
// of the reading in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/period_counts.h"
#include "store/random.h"
#include "store/store.h"
#include "store/text.h"

namespace loquax {

// The per-line diagnostics of the log parser.
// kNoDate: a date line whose date is no day of the calendar, reported once
// a run, and only where the page shows dates (history, week_map, last_seen).
enum class LineIssue : uint8_t { kTooLong, kTooShort, kNickTooLong, kNoDate };

struct PieceNotes {
  // A diagnostic met when `lines` lines of the piece had been accepted,
  // `repeat` times in a row at that count.
  struct Issue {
    LineIssue kind;
    int32_t lines;
    int32_t repeat;
  };
  // A piece stops reading when it holds this many; its rest is read where
  // its diagnostics can be written at once.
  static constexpr size_t kMaxIssues = 4096;
  std::vector<Issue> issues;

  // A topic change or URL line of the piece, the n-th of its own, that some
  // count of them before the piece would keep. Its draws are made at once:
  // past the fifth of all it is kept when kept_by_chance(chance, number)
  // and then replaces `slot`; the n-th of the piece is at least the n-th of
  // all, so a line that would not be kept as the n-th is no candidate.
  template <typename Sample>
  struct Candidate {
    int32_t n;
    int32_t chance;
    int32_t slot;
    Sample sample;
  };
  std::vector<Candidate<topic>> topics;
  std::vector<Candidate<url>> urls;

  // The runs of the monologue tracker at the two ends of the piece (length
  // 0: no message line): the first, and the last, the same run when one
  // person wrote every message line.
  Text<kNickMax> first_nick;
  int32_t first_length = 0;
  Text<kNickMax> last_nick;
  int32_t last_length = 0;
  bool one_run = false;

  // The counts of the piece, and `lastdays`, as the piece alone would
  // leave them in a store of its own.
  PeriodCounts counts;
  daystat lastdays[kLastDays];
  // Its emoji: who used each last is settled in file order.
  EmojiIndex emoji;

  // The store stops reading the piece once it holds this many users, so
  // that they can be handed on before it reads on.
  int32_t user_room = INT32_MAX;

  // Notes a diagnostic; false once the piece holds kMaxIssues of them.
  bool note(LineIssue kind, int32_t lines);
  bool full() const { return issues.size() >= kMaxIssues; }

  // Where the n-th topic change (URL) of the piece goes, or nullptr when no
  // count before the piece would keep it.
  topic* topic_candidate(int32_t n, Random& rng);
  url* url_candidate(int32_t n, Random& rng);

  // Moves the counts of the piece just read out of its store, which then
  // counts the next piece from zero (its users and words add up).
  void take_counts(Store& piece);
};

// Whether a line of the given chance is kept as the number-th of all (past
// the fifth): the odds of the sequential rule, a draw r kept when
// r % (number / 5) == 0, which ceil(2^31 / (number / 5)) of the 2^31 draws
// are, as many as the chances below 2^31 / (number / 5).
inline bool kept_by_chance(int32_t chance, int64_t number) {
  return static_cast<uint64_t>(chance) * static_cast<uint64_t>(number / kSamples) < (uint64_t{1} << 31);
}

}  // namespace loquax
