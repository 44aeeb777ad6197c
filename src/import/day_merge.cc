#include "import/day_merge.h"

#include <algorithm>
#include <map>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "base/civil_days.h"
#include "base/hash.h"

namespace loquax::import {

namespace {

struct Occurrence {
  uint32_t source;  // index into sources
  uint32_t index;   // into its events
};

// The occurrences of one event, and the channel they name: "" while all of
// them come from logs that name none. A bouncer's logs of several channels
// hold the same join or quit at one second, one in each channel: as many
// events as channels, as the plain import writes them.
struct Group {
  std::string_view channel;
  std::vector<Occurrence> members;
  bool takes(std::string_view c) const { return channel.empty() || c == kUnnamedChannel || same_channel(channel, c); }
  void add(Occurrence o, std::string_view c) {
    if (channel.empty() && c != kUnnamedChannel) channel = c;
    members.push_back(o);
  }
};

bool same_event(const StoredEvent& a, const StoredEvent& b) {
  return a.kind == b.kind && a.nick == b.nick && a.other == b.other && (a.text == b.text || !has_text(a.kind)) &&
         a.id == b.id;
}

uint64_t event_hash(const StoredEvent& e) {
  uint64_t h = hash_bytes(e.nick) ^ (static_cast<uint64_t>(e.kind) << 56);
  h = detail::mix(h ^ 0x9E3779B97F4A7C15ull, hash_bytes(e.other) + 0x632BE59BD9B4E019ull);
  if (has_text(e.kind)) h = detail::mix(h ^ hash_bytes(e.text), 0xD6E8FEB86659FD93ull);
  if (!e.id.empty()) h = detail::mix(h ^ hash_bytes(e.id), 0xA0761D6478BD642Full);
  return h;
}

struct Node {
  Occurrence rep;
  int64_t instant = 0;
  bool seconds = false;
  bool has_rep = false;
};

// Puts occurrences of one class of equal events into nodes, one node per
// event of the merged day.
class Grouping {
 public:
  Grouping(const std::vector<SourceDay>& sources, std::vector<Node>& nodes, std::vector<uint32_t>& node_of,
           const std::vector<size_t>& first)
      : sources_(sources), nodes_(nodes), node_of_(node_of), first_(first) {}

  void place(const std::vector<Occurrence>& group) {
    // The seconds given, each with as many events as the source holding most there.
    std::map<int64_t, uint32_t> per_second;  // second -> events
    std::map<std::pair<int64_t, uint32_t>, uint32_t> held;  // (second, source) -> events
    std::map<uint32_t, uint32_t> minute_only;  // source -> events without a second
    for (const Occurrence& o : group) {
      const StoredEvent& e = event(o);
      if (e.seconds) {
        uint32_t n = ++held[{e.instant, o.source}];
        uint32_t& most = per_second[e.instant];
        most = std::max(most, n);
      } else {
        ++minute_only[o.source];
      }
    }
    uint32_t with_seconds = 0, most_without = 0;
    std::map<int64_t, uint32_t> base;  // second -> its first node, counted in the group
    for (const auto& [second, n] : per_second) {
      base[second] = with_seconds;
      with_seconds += n;
    }
    for (const auto& [source, n] : minute_only) most_without = std::max(most_without, n);
    uint32_t total = std::max(with_seconds, most_without);
    size_t start = nodes_.size();
    nodes_.resize(start + total);
    std::map<std::pair<int64_t, uint32_t>, uint32_t> taken;  // (second, source) -> events placed
    std::map<uint32_t, uint32_t> taken_without;
    for (const Occurrence& o : group) {
      const StoredEvent& e = event(o);
      uint32_t k = e.seconds ? base[e.instant] + taken[{e.instant, o.source}]++ : taken_without[o.source]++;
      Node& node = nodes_[start + k];
      node_of_[first_[o.source] + o.index] = static_cast<uint32_t>(start + k);
      // The occurrences come in rank order: the first with a second wins,
      // then the first that knows its channel.
      if (!node.has_rep || (e.seconds && !node.seconds) ||
          (e.seconds == node.seconds && event(node.rep).channel == kUnnamedChannel && e.channel != kUnnamedChannel)) {
        node.rep = o;
        node.has_rep = true;
        node.seconds = e.seconds;
        node.instant = e.seconds ? e.instant : minute_of(e.instant) * 60;
      }
    }
  }

 private:
  const StoredEvent& event(const Occurrence& o) const { return sources_[o.source].events[o.index]; }

  const std::vector<SourceDay>& sources_;
  std::vector<Node>& nodes_;
  std::vector<uint32_t>& node_of_;
  const std::vector<size_t>& first_;
};

}  // namespace

void merge_day(const std::vector<SourceDay>& sources, std::vector<const StoredEvent*>& out) {
  std::vector<size_t> first(sources.size() + 1, 0);
  for (size_t s = 0; s < sources.size(); ++s) first[s + 1] = first[s] + sources[s].events.size();
  // Occurrences by minute and class; equal hashes are told apart by their fields.
  std::unordered_map<uint64_t, std::vector<Group>> classes;
  std::vector<uint64_t> order;  // the keys in the order first seen, for a result free of the map's order
  for (uint32_t s = 0; s < sources.size(); ++s) {
    const auto& events = sources[s].events;
    for (uint32_t i = 0; i < events.size(); ++i) {
      const StoredEvent& e = events[i];
      uint64_t key = detail::mix(event_hash(e), static_cast<uint64_t>(minute_of(e.instant)) + 0x8EBC6AF09C88C6E3ull);
      auto [it, fresh] = classes.try_emplace(key);
      if (fresh) order.push_back(key);
      auto& groups = it->second;
      auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
        const StoredEvent& r = sources[group.members[0].source].events[group.members[0].index];
        return same_event(r, e) && minute_of(r.instant) == minute_of(e.instant) && r.undated == e.undated &&
               group.takes(e.channel);
      });
      if (g == groups.end()) g = groups.emplace(groups.end());
      g->add({s, i}, e.channel);
    }
  }
  std::vector<Node> nodes;
  std::vector<uint32_t> node_of(first.back());
  Grouping grouping(sources, nodes, node_of, first);
  for (uint64_t key : order) {
    for (const Group& group : classes[key]) grouping.place(group.members);
  }
  // Each source's order as edges between the nodes of its events.
  std::vector<std::vector<uint32_t>> next(nodes.size());
  std::vector<uint32_t> waiting(nodes.size(), 0);
  for (size_t s = 0; s < sources.size(); ++s) {
    for (size_t i = 1; i < sources[s].events.size(); ++i) {
      uint32_t a = node_of[first[s] + i - 1], b = node_of[first[s] + i];
      if (a == b) continue;
      next[a].push_back(b);
      ++waiting[b];
    }
  }
  auto key = [&](uint32_t n) {
    const Node& node = nodes[n];
    return std::make_tuple(node.instant, node.rep.source, node.rep.index);
  };
  auto later = [&](uint32_t a, uint32_t b) { return key(a) > key(b); };
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(later)> ready(later);
  for (uint32_t n = 0; n < nodes.size(); ++n) {
    if (waiting[n] == 0) ready.push(n);
  }
  std::vector<bool> done(nodes.size(), false);
  size_t emitted = 0;
  out.reserve(out.size() + nodes.size());
  while (emitted < nodes.size()) {
    if (ready.empty()) {
      // Sources that disagree on the order: the earliest event waiting goes first.
      uint32_t best = UINT32_MAX;
      for (uint32_t n = 0; n < nodes.size(); ++n) {
        if (!done[n] && (best == UINT32_MAX || key(n) < key(best))) best = n;
      }
      waiting[best] = 0;
      ready.push(best);
    }
    uint32_t n = ready.top();
    ready.pop();
    if (done[n]) continue;
    done[n] = true;
    ++emitted;
    const Node& node = nodes[n];
    out.push_back(&sources[node.rep.source].events[node.rep.index]);
    for (uint32_t m : next[n]) {
      if (waiting[m] > 0 && --waiting[m] == 0 && !done[m]) ready.push(m);
    }
  }
}

}  // namespace loquax::import
