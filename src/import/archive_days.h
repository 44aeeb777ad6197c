// The archive read back a day at a time: the blocks that hold a day, their
// sources' events of it merged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "import/archive.h"
#include "import/day_block.h"
#include "import/day_merge.h"

namespace loquax::import {

// Each source's place in the order of the merge, its name for messages,
// and for a source without dates the instant its events are written after
// (that of the last event of the files read before it, 0 for none: before
// every dated event), by its id.
struct Ranks {
  std::unordered_map<int64_t, uint32_t> of;
  std::unordered_map<int64_t, std::string> names;
  std::unordered_map<int64_t, int64_t> after;
};

// Whether a source without dates is written after some dated events, not
// before them all.
inline bool undated_between(const SourceRecord& r) { return !r.dated && r.first != 0; }

// The sources' ranks: by their first instant, then by their content, so
// that the merge depends on what the sources hold alone.
inline Ranks source_ranks(const std::vector<SourceRecord>& sources) {
  std::vector<const SourceRecord*> order;
  for (const SourceRecord& r : sources) order.push_back(&r);
  std::sort(order.begin(), order.end(), [](const SourceRecord* a, const SourceRecord* b) {
    auto key = [](const SourceRecord* r) {
      return std::make_tuple(!r->dated, r->first, r->hash.a, r->hash.b, r->lines, r->id);
    };
    return key(a) < key(b);
  });
  Ranks ranks;
  for (uint32_t i = 0; i < order.size(); ++i) {
    ranks.of[order[i]->id] = i;
    ranks.names[order[i]->id] = order[i]->name == "-" ? "standard input" : order[i]->name;
    if (!order[i]->dated) ranks.after[order[i]->id] = order[i]->first;
  }
  return ranks;
}


// The merged events of the archive a day at a time, out of the blocks that
// hold the day: blocks are added in the order of their first days, each
// while no day after its first has been taken, and dropped once taken. A
// block's events are decoded as their days come, but for the few blocks
// whose events are out of the order of days, decoded whole, each event
// under the latest day of those before it.
class DayWindow {
 public:
  explicit DayWindow(const Ranks& ranks) : ranks_(ranks) {}

  // Takes a block in; false with error set on damage.
  bool add(const BlockRecord& b, std::string& error) {
    auto rank = ranks_.of.find(b.source);
    if (rank == ranks_.of.end()) {
      error = "a block of " + block_text(b.source, nullptr, b.day, b.last, b.events) + " belongs to no source";
      return false;
    }
    auto h = std::make_unique<Held>();
    h->rank = rank->second;
    h->part = b.part;
    h->what = block_text(b.source, &ranks_.names.at(b.source), b.day, b.last, b.events);
    if (!block_bytes(b, h->raw, error)) {
      error = "a block of " + h->what + ": " + error;
      return false;
    }
    if (!h->reader.open(h->raw, b.day, b.last, b.events, b.source)) return undecodable(*h, error);
    if (b.day == kUndatedDay) return add_undated(std::move(h), b.source, error);
    if (h->reader.in_day_order()) {
      if (!h->pull()) return undecodable(*h, error);
    } else {
      // An event of a day before the latest one read stays under the
      // latest, as a log shows a bouncer's played-back lines and as the
      // plain import writes them: the days of the block go up.
      StoredEvent e;
      while (h->reader.next(e)) {
        h->sorted.push_back(e);
        h->days.push_back(h->days.empty() ? block_day(e) : std::max(h->days.back(), block_day(e)));
      }
      if (!h->reader.ok()) return undecodable(*h, error);
    }
    // In the order of ranks, then parts: a source's events of one day in the order read.
    auto at = std::upper_bound(held_.begin(), held_.end(), h, [](const auto& x, const auto& y) {
      return std::tie(x->rank, x->part) < std::tie(y->rank, y->part);
    });
    held_.insert(at, std::move(h));
    return true;
  }

  // The first day with events not taken yet; false when there is none.
  bool next_day(int32_t& day) const {
    bool any = false;
    for (const auto& h : held_) {
      if (!h->more()) continue;
      int32_t d = h->next_day();
      if (!any || d < day) day = d;
      any = true;
    }
    return any;
  }

  // Puts into the merged events of a day, before its first event after
  // their instant, the undated events of sources written after it.
  void place_undated(std::vector<const StoredEvent*>& events) {
    size_t n = 0;
    for (; n < undated_.size(); ++n) {
      const Undated& u = *undated_[n];
      auto later =
          std::find_if(events.begin(), events.end(), [&](const StoredEvent* e) { return e->instant > u.after; });
      if (later == events.end()) break;
      std::vector<const StoredEvent*> mine;
      for (const StoredEvent& e : u.events) mine.push_back(&e);
      events.insert(later, mine.begin(), mine.end());
    }
    spent_.insert(spent_.end(), std::make_move_iterator(undated_.begin()),
                  std::make_move_iterator(undated_.begin() + n));
    undated_.erase(undated_.begin(), undated_.begin() + n);
  }
  // The undated events that no later event came after; false when none.
  bool rest_undated(std::vector<const StoredEvent*>& events) {
    events.clear();
    for (const auto& u : undated_) {
      for (const StoredEvent& e : u->events) events.push_back(&e);
    }
    return !events.empty();
  }

  // The events of next_day(), merged; they stay until the next call. False
  // with error set on damage.
  bool take(int32_t day, std::vector<const StoredEvent*>& out, std::string& error) {
    spent_.clear();
    std::erase_if(held_, [](const auto& h) { return !h->more(); });
    size_t ranks = 0;
    uint32_t rank = 0;
    for (const auto& h : held_) {
      h->today.clear();
      if (!h->more() || h->next_day() != day) continue;
      if (!h->take(day)) return undecodable(*h, error);
      if (ranks == 0 || h->rank != rank) ++ranks;
      rank = h->rank;
    }
    if (ranks == 1 || day == kUndatedDay) {
      for (const auto& h : held_) {
        for (const StoredEvent& e : h->today) out.push_back(&e);
      }
      return true;
    }
    sources_.resize(ranks);
    size_t n = 0;
    for (const auto& h : held_) {
      if (h->today.empty()) continue;
      if (n == 0 || sources_[n - 1].rank != h->rank) {
        sources_[n].rank = h->rank;
        sources_[n++].events.clear();
      }
      auto& events = sources_[n - 1].events;
      events.insert(events.end(), h->today.begin(), h->today.end());
    }
    merge_day(sources_, out);
    return true;
  }

 private:
  struct Held {
    uint32_t rank = 0;
    int32_t part = 0;
    std::string what;  // the block as messages name it
    std::string raw;  // the events' views point into it: it never moves
    BlockReader reader;
    StoredEvent next;                 // the first event not taken, of a block in the order of days
    bool pending = false;
    std::vector<StoredEvent> sorted;  // all the events of a block out of that order, as read
    std::vector<int32_t> days;        // the day each of them is taken under
    size_t at = 0;                    // the first of them not taken
    std::vector<StoredEvent> today;   // the events taken last

    bool more() const { return reader.in_day_order() ? pending : at < sorted.size(); }
    int32_t next_day() const { return reader.in_day_order() ? block_day(next) : days[at]; }
    // The next event read; false on damage.
    bool pull() {
      pending = reader.next(next);
      return pending || reader.ok();
    }
    // Its events of day into today; false on damage.
    bool take(int32_t day) {
      if (!reader.in_day_order()) {
        while (at < sorted.size() && days[at] == day) today.push_back(sorted[at++]);
        return true;
      }
      while (pending && block_day(next) == day) {
        today.push_back(next);
        if (!pull()) return false;
      }
      return true;
    }
  };

  // The undated events of a source, written after the instant after.
  struct Undated {
    int64_t after = 0;
    uint32_t rank = 0;
    int32_t part = 0;
    std::unique_ptr<Held> held;  // whose raw the events' views point into
    std::vector<StoredEvent> events;
  };

  bool add_undated(std::unique_ptr<Held> h, int64_t source, std::string& error) {
    auto u = std::make_unique<Undated>();
    auto after = ranks_.after.find(source);
    u->after = after != ranks_.after.end() ? after->second : 0;
    u->rank = h->rank;
    u->part = h->part;
    StoredEvent e;
    while (h->reader.next(e)) u->events.push_back(e);
    if (!h->reader.ok()) return undecodable(*h, error);
    u->held = std::move(h);
    auto at = std::upper_bound(undated_.begin(), undated_.end(), u, [](const auto& x, const auto& y) {
      return std::tie(x->after, x->rank, x->part) < std::tie(y->after, y->rank, y->part);
    });
    undated_.insert(at, std::move(u));
    return true;
  }

  static bool undecodable(const Held& h, std::string& error) {
    error = "the events of a block of " + h.what + " do not decode";
    return false;
  }

  const Ranks& ranks_;
  std::vector<std::unique_ptr<Held>> held_;  // by rank, then part
  std::vector<SourceDay> sources_;
  std::vector<std::unique_ptr<Undated>> undated_;  // not placed yet, by instant, rank, part
  std::vector<std::unique_ptr<Undated>> spent_;    // placed, kept while their events are handed on
};

// Calls each(day, events) with the merged events of every day from lo to
// hi of the blocks that next(error) gives in the order of their first
// days (each valid until the next call), until it gives nullptr; false
// with error set on damage.
template <typename Next, typename Each>
bool each_day(const Ranks& ranks, Next next, int32_t lo, int32_t hi, Each each, std::string& error) {
  DayWindow window(ranks);
  const BlockRecord* b = next(error);
  std::vector<const StoredEvent*> events;
  for (;;) {
    int32_t day = 0;
    bool any = window.next_day(day);
    while (b != nullptr && (!any || b->day <= day)) {
      if (!window.add(*b, error)) return false;
      b = next(error);
      any = window.next_day(day);
    }
    if (!error.empty()) return false;
    if (!any || day > hi) {
      if (window.rest_undated(events)) each(kUndatedDay, events);
      return true;
    }
    events.clear();
    if (!window.take(day, events, error)) return false;
    window.place_undated(events);
    if (day >= lo) each(day, events);
  }
}

// The blocks of the archive for each_day(), from its start().
class ArchiveBlocks {
 public:
  explicit ArchiveBlocks(Archive& a) : a_(a) {}
  const BlockRecord* operator()(std::string& error) { return a_.next(b_, error) ? &b_ : nullptr; }

 private:
  Archive& a_;
  BlockRecord b_;
};

}  // namespace loquax::import
