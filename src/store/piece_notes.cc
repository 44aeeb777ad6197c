/*
 * Collects what one piece leaves for the merge: repeated diagnostics folded into one entry, sample
 * lines with their draws already made, and counts moved out of the store.
 */
#include "store/piece_notes.h"

#include <algorithm>
#include <utility>

namespace loquax {

namespace {

template <typename Sample>
Sample* candidate(std::vector<PieceNotes::Candidate<Sample>>& kept, int32_t n, Random& rng) {
  int32_t chance = rng.next();
  int32_t slot = rng.next() % kSamples;
  // For n below 10, n / 5 is at most 1, so every chance passes.
  if (!kept_by_chance(chance, n)) return nullptr;
  kept.push_back({n, chance, slot, Sample{}});
  // Valid only until the next push_back, which may move the elements.
  return &kept.back().sample;
}

}  // namespace

bool PieceNotes::note(LineIssue kind, int32_t at) {
  // Only the newest entry is compared, which keeps file order.
  if (!issues.empty() && issues.back().kind == kind && issues.back().lines == at &&
      issues.back().repeat < INT32_MAX) {
    ++issues.back().repeat;
  } else {
    issues.push_back({kind, at, 1});
  }
  return !full();
}

topic* PieceNotes::topic_candidate(int32_t n, Random& rng) { return candidate(topics, n, rng); }
url* PieceNotes::url_candidate(int32_t n, Random& rng) { return candidate(urls, n, rng); }

void PieceNotes::take_counts(Store& piece) {
  counts = std::exchange(piece.counts(), PeriodCounts{});
  std::copy(std::begin(piece.lastdays), std::end(piece.lastdays), lastdays);
  std::fill(std::begin(piece.lastdays), std::end(piece.lastdays), daystat{});
  emoji = std::exchange(piece.emoji, EmojiIndex{});
}

}  // namespace loquax
