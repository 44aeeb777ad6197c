// The Lounge's text logs: "[YYYY-MM-DD HH:MM:SS] " stamps in UTC, then
// "<@nick> text", "* @nick action" or "*** " and an event. The wording of
// its events is not documented; joins, parts, quits, nick changes, kicks,
// topics and modes are read in the wording below, any other "***" line is
// kept as a notice.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// Reads what follows "*** ": the first word, its mode mark cut off, is the nick, and the wording
// after it picks the kind. as_notice rebuilds e from its stamp, so a nick or host set before the
// wording failed to match does not stay in the notice.
Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, host, after, tail;
  if (!split_word(s, first, rest)) return as_notice(e, s);
  take_mark(first);
  e.nick = first;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    // The line may end at "joined" or name a channel after it; take cuts the word and its blank,
    // so the channel is what remains.
    if (after == "joined" || take(after, "joined ")) {
      if (after != "joined") e.channel = after;
      return Kind::join;
    }
    if (after == "left" || take(after, "left ")) {
      if (after != "left") e.text = parenthesised(after);
      return Kind::part;
    }
    if (after == "quit" || take(after, "quit ")) {
      if (after != "quit") e.text = parenthesised(after);
      return Kind::quit;
    }
    return as_notice(e, s);
  }
  if (take(rest, "was kicked by ")) {
    // When nothing follows the kicker's nick, split_word leaves tail empty and the reason comes
    // out empty too.
    if (!split_word(rest, e.other, tail)) e.other = rest;
    take_mark(e.other);
    e.text = parenthesised(tail);
    return Kind::kick;
  }
  if (take(rest, "changed nick to ") || take(rest, "is now known as ")) {
    e.other = rest;
    return Kind::nick;
  }
  if (take(rest, "changed topic to ")) {
    e.text = rest;
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (e.text.size() >= 2 && e.text.front() == '\'' && e.text.back() == '\'') {
      e.text = e.text.substr(1, e.text.size() - 2);
    } else {
      take(e.text, ": ");
    }
    return Kind::topic;
  }
  if (take(rest, "set mode ") || take(rest, "sets mode ")) {
    // The one who sets the mode goes in other and nick stays empty, as read_znc_event does it.
    e.other = first;
    e.nick = {};
    e.text = rest;
    return Kind::mode;
  }
  return as_notice(e, s);
}

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (line[0] != '[') return Kind::unknown;
  size_t used = read_iso_stamp(line.substr(1), state, e.stamp);
  // used is counted from behind the '[': for "[2019-03-04 09:00:00] " it is 19, so ']' is at 20,
  // the blank at 21 and the body starts at 22.
  if (used == 0 || used + 2 >= line.size() || line[used + 1] != ']' || line[used + 2] != ' ') {
    return Kind::unknown;
  }
  if (!e.stamp.zoned) {  // its stamps are UTC
    e.stamp.zoned = true;
    e.stamp.offset = 0;
  }
  std::string_view body = line.substr(used + 3);
  if (std::string_view s = body; take(s, "*** ")) return event(s, e);
  if (std::string_view s = body; take(s, "* ")) {
    read_action(s, e);
    take_mark(e.nick);
    return Kind::action;
  }
  if (read_message(body, e) == Kind::message) return Kind::message;
  // A text in none of the forms above is kept whole, so "-ChanServ- welcome" keeps its dashes.
  return as_notice(e, body);
}

const Sample kSamples[] = {
    {"[2019-03-04 09:00:00] *** alice (~alice@host.example) joined", Kind::join},
    {"[2019-03-04 09:01:10] <@alice> hello, world :)", Kind::message},
    {"[2019-03-04 09:03:00] * bob waves", Kind::action},
    {"[2019-03-04 09:04:00] *** bob changed nick to bobby", Kind::nick},
    {"[2019-03-04 09:05:00] *** alice changed topic to 'release on friday'", Kind::topic},
    {"[2019-03-04 09:06:00] *** alice set mode +o bobby", Kind::mode},
    {"[2019-03-04 09:07:00] *** eve was kicked by alice (spam)", Kind::kick},
    {"[2019-03-04 09:08:00] *** carol (~c@h) left (bye)", Kind::part},
    {"[2019-03-04 09:09:00] *** dave (~d@h) quit (Quit: leaving)", Kind::quit},
    {"[2019-03-04 09:10:00] -ChanServ- welcome", Kind::notice},
};

}  // namespace

extern const Format kTheLounge{"thelounge", read, kSamples};

}  // namespace loquax::import
