#include "import/format.h"

namespace loquax::import {

namespace {

// botbot before limnoria: both read a file of messages and actions alike,
// but only botbot's stamps are in UTC.
const Format* const kFormats[] = {&kIrssi, &kWeechat, &kHexchat, &kBotbot, &kLimnoria,
                                  &kTheLounge, &kZnc, &kEggdrop, &kMirc};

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
      return 3;
  }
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

const Format* detect(const std::vector<std::string>& lines) {
  const Format* best = nullptr;
  long best_score = 0;
  for (const Format* f : kFormats) {
    FileState state;
    Event event;
    long score = 0;
    for (const std::string& line : lines) score += weight(read_line(*f, line, state, event));
    if (score > best_score) {
      best = f;
      best_score = score;
    }
  }
  return best;
}

}  // namespace loquax::import
