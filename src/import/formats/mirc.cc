// mIRC (and AdiIRC): "[HH:MM] " stamps (or "[HH:MM:SS] "), "Session Start:"
// and "Session Time:" lines with the date, "<nick> text", and "* " before actions and events
// alike, told apart by the events' wording.
#include "import/format.h"

namespace loquax::import {

namespace {

// mIRC's own lines that start like an action of someone.
const std::string_view kNotices[] = {
    "Now talking in ", "Topic is ", "Set by ", "Disconnected", "Attempting to rejoin",
    "Rejoined channel ", "Retrieving ", "You were kicked from ", "Your nick is now ",
    "Connecting to ", "Connect retry", "Unable to connect", "Local host:", "Identd request",
};

}  // namespace

Kind read_mirc(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  if (starts_with(line, "Session ")) {
    int32_t day, second;
    // Start and Close end the sessions, Time marks each midnight between.
    if ((starts_with(line, "Session Start: ") || starts_with(line, "Session Close: ") ||
         starts_with(line, "Session Time: ")) &&
        read_ctime(line.substr(line[9] == 'i' ? 14 : 15), day, second)) {
      state.day = day;
      state.last_second = second;
      e.stamp.day = day;
      e.stamp.second = second;
      return Kind::marker;
    }
    if (starts_with(line, "Session Ident: ")) {
      std::string_view name = line.substr(15);
      if (!name.empty() && (name[0] == '#' || name[0] == '&')) e.channel = name;
      e.stamp.day = kNoDay;
      return Kind::marker;
    }
    return Kind::unknown;
  }
  std::string_view body;
  if (!bracket_stamp(line, state, e.stamp, body)) return Kind::unknown;
  if (starts_with(body, "* ")) {
    std::string_view s = body.substr(2);
    Kind kind = read_znc_event(s, e);
    if (kind != Kind::unknown) return kind;
    for (std::string_view notice : kNotices) {
      if (starts_with(s, notice)) return as_notice(e, s);
    }
    return read_action(s, e);
  }
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

}  // namespace loquax::import
