// eggdrop's channel logs: "[HH:MM] " (or "[HH:MM:SS] ") stamps, the date in
// the file's suffix (".04Mar2019") and in "--- Tue Mar  5 2019" lines at
// midnight, "<nick> text", "Action: nick text", and events in the bot's
// own wording.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// "nick!user@host": the nick.
std::string_view nick_of_mask(std::string_view mask) {
  // A mask without "!" comes back whole, so a setter written as a bare nick or a server name is
  // kept.
  size_t bang = mask.find('!');
  return bang == std::string_view::npos ? mask : mask.substr(0, bang);
}

// Tries the wordings that open with fixed text or a channel first, since the later ones take the
// first word for a nick. A line that fits none is kept whole as a notice, which is why each
// attempt cuts up a copy and leaves s intact.
Kind event(std::string_view s, Event& e) {
  std::string_view first, rest, host, after, tail;
  if (std::string_view names = s; take(names, "Nick change: ")) {
    size_t arrow = names.find(" -> ");
    if (arrow == std::string_view::npos) return as_notice(e, s);
    e.nick = names.substr(0, arrow);
    e.other = names.substr(arrow + 4);
    return Kind::nick;
  }
  if (std::string_view on = s; take(on, "Topic changed on ") && split_word(on, e.channel, rest) &&
                               take(rest, "by ")) {
    size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return as_notice(e, s);
    e.nick = nick_of_mask(rest.substr(0, colon));
    e.text = rest.substr(colon + 2);
    return Kind::topic;
  }
  if (!split_word(s, first, rest)) return as_notice(e, s);
  // "#chan: mode change '+o bob' by alice!alice@host"
  if (std::string_view change = rest; first.size() > 2 && first.back() == ':' &&
                                      (first[0] == '#' || first[0] == '&') && take(change, "mode change '")) {
    size_t close = change.rfind("' by ");
    if (close == std::string_view::npos) return as_notice(e, s);
    e.channel = first.substr(0, first.size() - 1);
    e.text = change.substr(0, close);
    e.other = nick_of_mask(change.substr(close + 5));
    return Kind::mode;
  }
  e.nick = first;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    // The full stop is tested before take() so that a line without one stays uncut for the tests
    // below; "joined #chan." gives "#chan".
    if (after.ends_with('.') && take(after, "joined ")) {
      e.channel = after.substr(0, after.size() - 1);
      return Kind::join;
    }
    // Must come before "left ": a quit reason ending in a full stop would otherwise be read as a
    // part from a channel "irc:". The reason is free text, so its own full stop stays.
    if (take(after, "left irc: ")) {
      e.text = after;
      return Kind::quit;
    }
    if (after.ends_with('.') && take(after, "left ")) {
      std::string_view where = after.substr(0, after.size() - 1);
      // "#chan (bye)" splits into channel and reason; a lone "#chan" has no second word and is the
      // channel itself.
      if (!split_word(where, e.channel, tail)) e.channel = where;
      e.text = parenthesised(tail);
      return Kind::part;
    }
    return as_notice(e, s);
  }
  // The nick is the one kicked and other the one who kicked; without ": " there is no reason and
  // all of the tail is the kicker.
  if (take(rest, "kicked from ") && split_word(rest, e.channel, tail) && take(tail, "by ")) {
    size_t colon = tail.find(": ");
    e.other = colon == std::string_view::npos ? tail : tail.substr(0, colon);
    e.text = colon == std::string_view::npos ? std::string_view{} : tail.substr(colon + 2);
    return Kind::kick;
  }
  return as_notice(e, s);
}

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  std::string_view body;
  bool stamped = bracket_stamp(line, state, e.stamp, body);
  int32_t day;
  // Tested before unstamped lines are refused, as the date line occurs both with and without a
  // stamp.
  if (std::string_view date = stamped ? body : line; take(date, "--- ") && read_date(date, day)) {
    state.day = day;
    // The last time of day belongs to the date before this line, so it is dropped along with it.
    state.last_second = -1;
    // Drops the time of a stamped date line, so both forms yield a marker with the day alone.
    e.stamp = Stamp{};
    e.stamp.day = day;
    return Kind::marker;
  }
  if (!stamped) return Kind::unknown;
  if (take(body, "Action: ")) return read_action(body, e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  // Caught before event(), which would take "-ChanServ" for a nick and the parentheses after it
  // for a host.
  if (body.starts_with('-')) return as_notice(e, body);
  return event(body, e);
}

const Sample kSamples[] = {
    {"[09:00] alice (~alice@host.example) joined #chan.", Kind::join},
    {"[09:01] <alice> hello, world :)", Kind::message},
    {"[09:03] Action: bob waves", Kind::action},
    {"[09:04] Nick change: bob -> bobby", Kind::nick},
    {"[09:05] Topic changed on #chan by alice!~alice@host.example: release on friday", Kind::topic},
    {"[09:06] #chan: mode change '+o bobby' by alice!~alice@host.example", Kind::mode},
    {"[09:07] eve kicked from #chan by alice: spam", Kind::kick},
    {"[09:08] carol (~c@h) left #chan (bye).", Kind::part},
    {"[09:09] dave (~d@h) left irc: Quit: leaving", Kind::quit},
    {"[09:10] -ChanServ (ChanServ@services.)- welcome", Kind::notice},
    {"[00:00] --- Tue Mar  5 2019", Kind::marker},
    {"--- Wed Mar  6 2019", Kind::marker},
};

}  // namespace

extern const Format kEggdrop{"eggdrop", read, kSamples};

}  // namespace loquax::import
