/*
 * Tallies emoji in a hash map from their text to a count and the last nick, and sorts them only
 * when a ranking is asked for. count() feeds the map one use at a time, while add_later() folds in
 * a whole index and overwrites the last nick, so indexes have to be merged in the order of their
 * lines. Running out of memory in either ends the run.
 */
#include "store/emoji_index.h"

#include <algorithm>
#include <new>

#include "store/counter.h"
#include "store/fatal.h"

namespace loquax {

void EmojiIndex::count(std::string_view emoji, std::string_view nick) {
  try {
    auto at = uses_.find(emoji);
    if (at == uses_.end()) at = uses_.emplace(std::string(emoji), Use{}).first;
    bump(at->second.nb);
    at->second.last.assign(nick);
  } catch (const std::bad_alloc&) {
    fatal_no_memory("unable to malloc memory\n");
  }
}

void EmojiIndex::add_later(const EmojiIndex& later) {
  try {
    for (const auto& [emoji, use] : later.uses_) {
      Use& to = uses_[emoji];
      add(to.nb, use.nb);
      to.last = use.last;
    }
  } catch (const std::bad_alloc&) {
    fatal_no_memory("unable to malloc memory\n");
  }
}

std::vector<EmojiIndex::Entry> EmojiIndex::top(size_t n) const {
  std::vector<Entry> all;
  all.reserve(uses_.size());
  for (const auto& [emoji, use] : uses_) all.push_back({emoji, use.nb, use.last});
  // The text is unique in the map, so this tie-break keeps the ranking independent of the hash
  // map's iteration order.
  auto first = [](const Entry& a, const Entry& b) { return a.nb != b.nb ? a.nb > b.nb : a.emoji < b.emoji; };
  size_t kept = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), first);
  all.resize(kept);
  return all;
}

int32_t EmojiIndex::nb(std::string_view emoji) const {
  auto at = uses_.find(emoji);
  return at == uses_.end() ? 0 : at->second.nb;
}

}  // namespace loquax
