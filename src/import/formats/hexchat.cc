// hexchat (and xchat): "Mon DD HH:MM:SS " stamps without a year, in the
// month names of the user's locale; "**** BEGIN LOGGING AT" lines give the
// year. Messages are "<nick><TAB>text", and every event is "*<TAB>" and the
// text of its event, actions included; a change of several modes is a line
// for each letter.
#include <cstring>

#include "import/clock.h"
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// The mode changes of hexchat's wording: "gives voice to bob" and the like.
struct ModeWords {
  std::string_view words;  // after the setter's nick and a space
  std::string_view mode;   // what loquax's layout writes
  bool argument;           // the rest of the line is the mode's argument
};
const ModeWords kModes[] = {
    {"gives channel operator status to ", "+o", true},
    {"removes channel operator status from ", "-o", true},
    {"gives channel half-operator status to ", "+h", true},
    {"removes channel half-operator status from ", "-h", true},
    {"gives voice to ", "+v", true},
    {"removes voice from ", "-v", true},
    {"sets ban on ", "+b", true},
    {"removes ban on ", "-b", true},
    {"sets exempt on ", "+e", true},
    {"removes exempt on ", "-e", true},
    {"sets invite exempt on ", "+I", true},
    {"removes invite exempt on ", "-I", true},
    {"sets channel keyword to ", "+k", true},
    {"removes channel keyword", "-k", false},
    {"sets channel limit to ", "+l", true},
    {"removes user limit", "-l", false},
};

// Lines of hexchat itself that start like an action of someone.
const std::string_view kNotices[] = {
    "Now talking on ", "Topic for ", "You have left channel ", "You are now known as ",
    "You have been kicked from ", "Disconnected (", "Looking up ", "Connecting to ",
    "Connected. Now logging in", "Capabilities acknowledged", "Capabilities supported",
    "Cannot join ", "Channel #", "Channel &", "Ping reply from ", "Received a CTCP ", "Users on ",
    "Loaded log from ", "Retrieving MOTD",
};

Kind star(std::string_view s, Event& e, std::string& scratch) {
  for (std::string_view notice : kNotices) {
    if (s.starts_with(notice)) return as_notice(e, s);
  }
  std::string_view first, rest;
  if (!split_word(s, first, rest)) {
    e.nick = s;
    return Kind::action;
  }
  e.nick = first;
  std::string_view host, after, tail;
  if (bracketed(rest, '(', ')', host, after)) {
    e.host = host;
    if (Kind kind = read_joined_or_left(after, e); kind != Kind::unknown) return kind;
    e.host = {};
  }
  if (take(rest, "has quit")) {
    e.text = parenthesised(rest.empty() ? rest : rest.substr(1));
    return Kind::quit;
  }
  if (std::string_view kicked = rest; take(kicked, "has kicked ") && split_word(kicked, e.nick, tail) &&
                                      take(tail, "from ")) {
    e.other = first;
    if (!split_word(tail, e.channel, after)) e.channel = tail;
    e.text = parenthesised(after);
    return Kind::kick;
  }
  if (take(rest, "is now known as ")) {
    e.other = rest;
    return Kind::nick;
  }
  if (take(rest, "has changed the topic to: ")) {
    e.text = rest;
    return Kind::topic;
  }
  for (const ModeWords& m : kModes) {
    if (take(rest, m.words)) {
      e.other = first;
      e.nick = {};
      scratch.assign(m.mode);
      if (m.argument) scratch.append(" ").append(rest);
      e.text = scratch;
      e.letter = true;
      return Kind::mode;
    }
  }
  // "sets mode +m #chan" is one letter, "sets modes" all of them
  if (bool one = take(rest, "sets mode "); one || take(rest, "sets modes ")) {
    e.other = first;
    e.nick = {};
    e.text = rest;
    // "+m #chan": the channel last
    size_t space = e.text.rfind(' ');
    if (space != std::string_view::npos && (e.text[space + 1] == '#' || e.text[space + 1] == '&')) {
      e.channel = e.text.substr(space + 1);
      e.text = e.text.substr(0, space);
    }
    e.letter = one;
    return Kind::mode;
  }
  e.text = rest;
  return Kind::action;
}

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (std::string_view session = line; take(session, "**** ")) {
    int32_t day, second;
    if ((take(session, "BEGIN LOGGING AT ") || take(session, "ENDING LOGGING AT ")) &&
        read_ctime(session, day, second)) {
      CivilDate d = civil_date(day);
      state.year = d.year;
      state.month = d.month;
      state.day = day;
      state.key_size = 0;
      e.stamp.day = day;
      e.stamp.second = second;
      return Kind::marker;
    }
    return Kind::unknown;
  }
  // "Mar 04 00:00:07 ": the month name may be any locale's. The date part
  // is looked up once for the lines of a day.
  size_t space = line.find(' ');
  if (space == std::string_view::npos || space > 12) return Kind::unknown;
  size_t date_end = space + 4;
  if (date_end > line.size() || line[space + 3] != ' ') return Kind::unknown;
  if (state.key_size != date_end || std::memcmp(line.data(), state.key, date_end) != 0) {
    int month = month_number(line.substr(0, space));
    int mday = two_digits(line, space + 1);
    if (month == 0 || mday < 1) return Kind::unknown;
    // Months that go back start a new year.
    if (state.year != 0 && state.month != 0 && month < state.month) ++state.year;
    state.month = month;
    state.key_stamp.day = state.year != 0 ? day_number(state.year, month, mday) : kNoDay;
    std::memcpy(state.key, line.data(), date_end);
    state.key_size = date_end;
  }
  size_t used;
  int32_t second = time_of_day(line, date_end, 1, used);
  size_t body_at = date_end + used;
  if (second < 0 || body_at >= line.size() || line[body_at] != ' ') return Kind::unknown;
  e.stamp.day = state.key_stamp.day;
  e.stamp.second = second;
  state.day = e.stamp.day;
  std::string_view body = line.substr(body_at + 1);
  if (take(body, "*\t")) return star(body, e, state.scratch);
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

const Sample kSamples[] = {
    {"**** BEGIN LOGGING AT Mon Mar  4 09:00:00 2019", Kind::marker},
    {"Mar 04 09:00:00 *\talice (~alice@host.example) has joined #chan", Kind::join},
    {"Mar 04 09:01:10 <@alice>\thello, world :)", Kind::message},
    {"Mar 04 09:03:00 *\tbob waves", Kind::action},
    {"Mar 04 09:04:00 *\tbob is now known as bobby", Kind::nick},
    {"Mar 04 09:05:00 *\talice has changed the topic to: release on friday", Kind::topic},
    {"Mar 04 09:06:00 *\talice gives channel operator status to bobby", Kind::mode},
    {"Mar 04 09:06:50 *\talice sets mode +m #chan", Kind::mode},
    {"Mar 04 09:07:00 *\talice has kicked eve from #chan (spam)", Kind::kick},
    {"Mar 04 09:08:00 *\tcarol (~c@h) has left #chan (bye)", Kind::part},
    {"Mar 04 09:09:00 *\tdave has quit (Quit: leaving)", Kind::quit},
    {"Mar 04 09:10:00 *\tTopic for #chan is: release on friday", Kind::notice},
    {"Mar 04 09:11:00 -ChanServ-\twelcome", Kind::notice},
    {"**** ENDING LOGGING AT Mon Mar  4 09:20:00 2019", Kind::marker},
};

}  // namespace

extern const Format kHexchat{"hexchat", read, kSamples};

}  // namespace loquax::import
