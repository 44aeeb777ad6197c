// Who each ranking of the page shows: the most active people, the most
// active by period of the day, and the first of each counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/store.h"

namespace loquax {

inline constexpr size_t kRanked = 50;
inline constexpr size_t kRankedByPeriod = 10;

// The users that repeated choices of the best user by one field would give,
// in order: each choice takes the first user in nick order whose field is
// greater than every field before it (the best value starting at 0), and
// passes over the users chosen already. That is the users with a field
// above 0, greatest first and in nick order among equals.
class Best {
 public:
  Best(size_t wanted, const UserTable& users) : wanted_(wanted), users_(&users) {}
  // Offers the user at id.
  void offer(int32_t id, int32_t value);
  size_t size() const { return picked_.size(); }
  int32_t id(size_t rank) const { return picked_[rank].id; }

 private:
  struct Pick {
    int32_t value;
    int32_t id;
  };
  bool ahead(const Pick& a, const Pick& b) const;
  size_t wanted_;
  const UserTable* users_;
  std::vector<Pick> picked_;
};

// The users each ranking section shows.
struct Chosen {
  explicit Chosen(const UserTable& users)
      : ranked(kRanked, users),
        by_period(kPeriods, Best(kRankedByPeriod, users)),
        by_counter(kCounters, Best(1, users)),
        by_emoji(1, users) {}
  Best ranked;
  std::vector<Best> by_period;
  std::vector<Best> by_counter;
  Best by_emoji;  // who used the most emoji
};

// Whether the page shows the emoji: `top_emoji` on a UTF-8 page.
inline bool shows_emoji(const Store& store) { return store.top_emoji && store.charset == kCharsetUtf8; }

// The most used emoji that the page lists, most used first.
inline constexpr size_t kTopEmoji = 10;

// The field of a user that `ranking` ranks by.
int32_t ranked_value(const Store& store, const user& u);

// Every ranking of the page, in one pass over the records.
Chosen choose_users(const Store& store);

// Every user's id in the order of the ranking: by ranked_value(), greatest
// first, and in nick order among equals (the order of the page's ranking,
// which shows its first kRanked of those above 0).
std::vector<int32_t> ranking_order(const Store& store);

}  // namespace loquax
