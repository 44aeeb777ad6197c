// mIRC (and AdiIRC): "[HH:MM] " stamps (or "[HH:MM:SS] "), "Session Start:"
// and "Session Time:" lines with the date, "<nick> text", and "* " before actions and events
// alike, told apart by the events' wording.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

// mIRC's own lines that start like an action of someone.
const std::string_view kNotices[] = {
    "Now talking in ", "Topic is ", "Set by ", "Disconnected", "Attempting to rejoin",
    "Rejoined channel ", "Retrieving ", "You were kicked from ", "Your nick is now ",
    "Connecting to ", "Connect retry", "Unable to connect", "Local host:", "Identd request",
};

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (std::string_view session = line; take(session, "Session ")) {
    int32_t day, second;
    // Start and Close end the sessions, Time marks each midnight between.
    if ((take(session, "Start: ") || take(session, "Close: ") || take(session, "Time: ")) &&
        read_ctime(session, day, second)) {
      state.day = day;
      state.last_second = second;
      e.stamp.day = day;
      e.stamp.second = second;
      return Kind::marker;
    }
    if (std::string_view name = session; take(name, "Ident: ")) {
      if (!name.empty() && (name[0] == '#' || name[0] == '&')) e.channel = name;
      e.stamp.day = kNoDay;
      return Kind::marker;
    }
    return Kind::unknown;
  }
  std::string_view body;
  if (!bracket_stamp(line, state, e.stamp, body)) return Kind::unknown;
  if (std::string_view s = body; take(s, "* ")) {
    Kind kind = read_znc_event(s, e);
    if (kind != Kind::unknown) return kind;
    for (std::string_view notice : kNotices) {
      if (s.starts_with(notice)) return as_notice(e, s);
    }
    return read_action(s, e);
  }
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

const Sample kSamples[] = {
    {"Session Start: Mon Mar 04 09:00:00 2019", Kind::marker},
    {"Session Ident: #chan", Kind::marker},
    {"[09:00] * Now talking in #chan", Kind::notice},
    {"[09:00] * alice (~alice@host.example) has joined #chan", Kind::join},
    {"[09:01] <@alice> hello, world :)", Kind::message},
    {"[09:03] * bob waves", Kind::action},
    {"[09:04] * bob is now known as bobby", Kind::nick},
    {"[09:05] * alice changes topic to 'release on friday'", Kind::topic},
    {"[09:06] * alice sets mode: +o bobby", Kind::mode},
    {"[09:07] * eve was kicked by alice (spam)", Kind::kick},
    {"[09:08] * carol (~c@h) has left #chan (bye)", Kind::part},
    {"[09:09] * dave (~d@h) Quit (Quit: leaving)", Kind::quit},
    {"[09:10] -ChanServ- welcome", Kind::notice},
    {"Session Time: Tue Mar 05 00:00:00 2019", Kind::marker},
    {"Session Close: Tue Mar 05 00:05:00 2019", Kind::marker},
};

}  // namespace

extern const Format kMirc{"mirc", read, kSamples};

}  // namespace loquax::import
