/*
 * Checks a store's user index, per-user counts, channel totals and samples against one another,
 * and reports the first contradiction as text. Each broken_ helper returns an empty string when
 * its rules hold, and broken_invariant() chains them, stopping at the first message. Nothing in
 * the store is changed.
 */
#include "support/invariants.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace loquax::test {

namespace {

// Every user once in nick order, each strictly after the one before.
std::string broken_order(const Store& s) {
  const std::vector<int32_t>& order = s.users.by_nick();
  const auto n = static_cast<size_t>(s.users.nbusers());
  if (order.size() != n) {
    return "by_nick() holds " + std::to_string(order.size()) + " of " + std::to_string(n) + " users";
  }
  std::vector<bool> seen(n, false);
  for (size_t k = 0; k < n; ++k) {
    int32_t id = order[k];
    // The range test comes first because id then indexes seen. With exactly n entries, all in
    // range and none repeated, no user can be missing.
    if (id < 0 || static_cast<size_t>(id) >= n || seen[static_cast<size_t>(id)]) {
      return "by_nick() is no permutation of the users";
    }
    seen[static_cast<size_t>(id)] = true;
    // Equal nicks fail too, since neither sorts before the other; comparing neighbours is enough,
    // as the order is transitive.
    if (k > 0 && !bytes_before(s.users[order[k - 1]].nick.view(), s.users[id].nick.view())) {
      return "users out of order or doubled: " + escaped(s.users[order[k - 1]].nick.view()) + " then " +
             escaped(s.users[id].nick.view());
    }
  }
  if (s.users.nbusers() >= s.users.maxusers) return "no free record after the last user";
  return "";
}

std::string broken_user(const user& u) {
  std::string who = "user " + escaped(u.nick.view()) + ": ";
  if (u.nick.view().size() > 50) return who + "nick longer than 50 bytes";
  if (u.quote.view().size() > 100) return who + "quote longer than 100 bytes";
  if (u.lines < 0 || u.words < 0 || u.letters < 0) return who + "negative lines, words or letters";
  // 64 bits, so that adding 32-bit counts cannot overflow before the comparison.
  int64_t sum = 0;
  for (int32_t p : u.periods) {
    if (p < 0) return who + "negative period count";
    sum += p;
  }
  if (sum != u.lines) {
    return who + "lines " + std::to_string(u.lines) + " differ from the sum of its periods " +
           std::to_string(sum);
  }
  for (int32_t c : u.counts) {
    if (c < 0) return who + "negative counter";
  }
  if (u.lines == 0 && (u.words != 0 || u.letters != 0 || !u.quote.empty())) {
    return who + "words, letters or a quote without a line";
  }
  return "";
}

// The channel's totals against its users' and against one another.
std::string broken_totals(const Store& s, bool first_period) {
  if (s.lines < 0 || s.totallines < 0 || s.days < 0 || s.nbtopics < 0 || s.nburls < 0) {
    return "negative channel total";
  }
  if (s.lines > s.totallines) return "more message lines than accepted lines";
  int64_t user_lines = 0;
  for (int32_t id = 0; id < s.users.nbusers(); ++id) user_lines += s.users[id].lines;
  if (user_lines != s.lines) {
    return "users' lines " + std::to_string(user_lines) + " differ from the channel's " + std::to_string(s.lines);
  }
  int64_t slots = 0;
  for (int32_t h : s.hours) {
    if (h < 0) return "negative hour slot";
    slots += h;
  }
  if (slots != s.lines) {
    return "hour slots add up to " + std::to_string(slots) + ", not " + std::to_string(s.lines);
  }
  int64_t days = 0;
  for (const daystat& d : s.lastdays) {
    int64_t sum = 0;
    for (int32_t p : d.periods) {
      if (p < 0) return "negative period of a last day";
      sum += p;
    }
    if (d.total < 0 || sum != d.total) return "a last day's total differs from its periods";
    days += d.total;
  }
  // While s.days is below kLastDays, the last days must account for every line: 30 lines in the
  // channel need 30 here. From then on they may hold fewer, but not more. After the first period
  // the two are not compared.
  if (first_period && (days > s.lines || (s.days < kLastDays && days != s.lines))) {
    return "the last days hold " + std::to_string(days) + " lines of " + std::to_string(s.lines);
  }
  return "";
}

std::string broken_samples(const Store& s) {
  // The count may exceed the samples kept, so the loop stops at kSamples.
  for (int i = 0; i < std::min(s.nbtopics, kSamples); ++i) {
    const topic& t = s.topics[i];
    if (t.nick.view().size() > 50 || t.text.view().size() > 100) return "topic sample too long";
  }
  for (int i = 0; i < std::min(s.nburls, kSamples); ++i) {
    const url& u = s.urls[i];
    if (u.nick.view().size() > 50 || u.text.view().size() > 100) return "URL sample too long";
  }
  return "";
}

}  // namespace

bool bytes_before(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Where plain char is signed, byte 0xe9 would be negative and sort before "a"; unsigned, it
    // sorts after.
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  // No difference within the shorter length, so length decides: "ab" comes before "abc", and equal
  // strings give false.
  return a.size() < b.size();
}

std::string escaped(std::string_view s) {
  std::string out;
  // The cut at 60 counts input bytes, so escapes can make the result up to four times as long. A
  // newline becomes the four characters \x0a, and dots after the closing quote mark a cut string.
  for (unsigned char c : s.substr(0, 60)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return '"' + out + (s.size() > 60 ? "\"..." : "\"");
}

// The order check runs first, so a message about one user's counts means that the nick index has
// already passed.
std::string broken_invariant(const Store& s, bool first_period) {
  if (std::string e = broken_order(s); !e.empty()) return e;
  for (int32_t id = 0; id < s.users.nbusers(); ++id) {
    if (std::string e = broken_user(s.users[id]); !e.empty()) return e;
  }
  if (std::string e = broken_totals(s, first_period); !e.empty()) return e;
  return broken_samples(s);
}

}  // namespace loquax::test
