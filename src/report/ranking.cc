#include "report/ranking.h"

#include <algorithm>

namespace loquax {

// One pass keeping the best few finds them, whatever the order of the
// offers, when equal values are told apart by the users' nicks in byte
// order. The pass reads the records as they lie in memory; the nicks are
// compared only between equals, so the users need no sorting first.
void Best::offer(int32_t id, int32_t value) {
  if (value <= 0) return;
  if (picked_.size() == wanted_ && value < picked_.back().value) return;
  Pick p{value, id};
  if (picked_.size() == wanted_ && !ahead(p, picked_.back())) return;
  auto at = picked_.end();
  while (at != picked_.begin() && ahead(p, *(at - 1))) --at;
  picked_.insert(at, p);
  if (picked_.size() > wanted_) picked_.pop_back();
}

bool Best::ahead(const Pick& a, const Pick& b) const {
  if (a.value != b.value) return a.value > b.value;
  return nick_less((*users_)[a.id].nick.view(), (*users_)[b.id].nick.view());
}

int32_t ranked_value(const Store& store, const user& u) {
  switch (store.ranking) {
    case kRankWords: return u.words;
    case kRankLetters: return u.letters;
    case kRankLines: break;
  }
  return u.lines;
}

// One pass over the records for every section: a pass for each would read
// them all from memory again on a big channel. The records ahead start
// loading, all their lines, since each visit reads most of them.
Chosen choose_users(const Store& store) {
  Chosen c(store.users);
  const int32_t n = store.users.nbusers();
  constexpr int32_t kAhead = 4;
  for (int32_t id = 0; id < n; ++id) {
    if (id + kAhead < n) {
      const char* next = reinterpret_cast<const char*>(&store.users[id + kAhead]);
      for (size_t at = 0; at < sizeof(user); at += 64) __builtin_prefetch(next + at);
    }
    const user& u = store.users[id];
    c.ranked.offer(id, ranked_value(store, u));
    for (int p = 0; p < kPeriods; ++p) c.by_period[p].offer(id, u.periods[p]);
    for (int k = 0; k < kCounters; ++k) c.by_counter[k].offer(id, u.counts[k]);
    c.by_emoji.offer(id, u.emoji);
  }
  return c;
}

std::vector<int32_t> ranking_order(const Store& store) {
  struct Entry {
    int32_t value;
    int32_t id;
  };
  std::vector<Entry> entries(static_cast<size_t>(store.users.nbusers()));
  for (int32_t id = 0; id < store.users.nbusers(); ++id) {
    entries[static_cast<size_t>(id)] = {ranked_value(store, store.users[id]), id};
  }
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.value != b.value) return a.value > b.value;
    return nick_less(store.users[a.id].nick.view(), store.users[b.id].nick.view());
  });
  std::vector<int32_t> ids(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) ids[i] = entries[i].id;
  return ids;
}

}  // namespace loquax
