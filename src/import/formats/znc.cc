// znc's log module (and energymech, which writes the same): "[HH:MM:SS] "
// stamps, one file per day named by its date, "<nick> text", "* nick
// action", "-nick- notice" and "*** " events.
#include "import/format.h"

namespace loquax::import {

Kind read_znc(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  std::string_view body;
  if (!bracket_stamp(line, state, e.stamp, body)) return Kind::unknown;
  if (starts_with(body, "*** ")) {
    Kind kind = read_znc_event(body.substr(4), e);
    return kind == Kind::unknown ? as_notice(e, body.substr(4)) : kind;
  }
  if (starts_with(body, "* ")) return read_action(body.substr(2), e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

}  // namespace loquax::import
