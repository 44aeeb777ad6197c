#include "import/format.h"

#include <algorithm>
#include <iterator>

namespace loquax::import {

namespace {

// botbot before limnoria: both read a file of messages and actions alike,
// but only botbot's stamps are in UTC.
const Format* const kFormats[] = {&kIrssi, &kWeechat, &kHexchat, &kBotbot, &kLimnoria,
                                  &kTheLounge, &kZnc, &kEggdrop, &kMirc};

// What the heaviest line weighs.
constexpr long kHeaviest = 3;

// Events and dates weigh more than messages and actions: readers of one
// stamp shape (znc, mIRC, eggdrop) all read "* nick text" as an action, but
// only the right one reads "* nick (host) has joined #chan" as a join.
int weight(Kind kind) {
  switch (kind) {
    case Kind::notice:
    case Kind::other:
      return 1;
    case Kind::blank:
    case Kind::unknown:
      return 0;
    case Kind::message:
    case Kind::action:
      return 2;
    default:
      return kHeaviest;
  }
}

// The score of the format's reader on the lines, or less than bar once the
// lines left could not bring it up to bar.
long score(const Format& f, const std::vector<std::string>& lines, long bar) {
  FileState state;
  Event event;
  long score = 0;
  long left = kHeaviest * static_cast<long>(lines.size());
  for (const std::string& line : lines) {
    if (score + left < bar) return -1;
    score += weight(read_line(f, line, state, event));
    left -= kHeaviest;
  }
  return score;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  static const std::string_view kNames[kKinds] = {
      "messages", "actions", "joins", "parts", "quits", "kicks", "nick changes", "topic changes",
      "mode changes", "notices", "other lines", "session lines", "date lines", "empty lines",
      "not recognised"};
  return kNames[static_cast<int>(kind)];
}

std::span<const Format* const> formats() { return kFormats; }

const Format* find_format(std::string_view name) {
  for (const Format* f : kFormats) {
    if (f->name == name) return f;
  }
  return nullptr;
}

std::string format_names() {
  std::string names;
  for (const Format* f : kFormats) {
    if (!names.empty()) names += ", ";
    names += f->name;
  }
  return names;
}

const Format* detect(const std::vector<std::string>& lines, const Format* likely) {
  // The best of the table, the first on a tie, whatever the order they are
  // scored in: each needs the score that would beat the best so far, and
  // the likely one scored first makes that score too high for most of the
  // others long before their last line.
  const Format* best = nullptr;
  long best_score = 0;
  size_t best_at = 0;
  auto consider = [&](size_t at) {
    long bar = best == nullptr ? 1 : at < best_at ? best_score : best_score + 1;
    long s = score(*kFormats[at], lines, bar);
    if (s >= bar) {
      best = kFormats[at];
      best_score = s;
      best_at = at;
    }
  };
  const size_t n = std::size(kFormats);
  size_t first = std::find(kFormats, kFormats + n, likely) - kFormats;
  if (first < n) consider(first);
  for (size_t at = 0; at < n; ++at) {
    if (at != first) consider(at);
  }
  return best;
}

}  // namespace loquax::import
