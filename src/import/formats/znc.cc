// znc's log module (and energymech, which writes the same): "[HH:MM:SS] "
// stamps, one file per day named by its date, "<nick> text", "* nick
// action", "-nick- notice" and "*** " events.
#include "import/formats/toolkit.h"

namespace loquax::import {

namespace {

Kind read(std::string_view line, FileState& state, Event& e) {
  e = Event{};
  if (line.empty()) return Kind::blank;
  std::string_view body;
  if (!bracket_stamp(line, state, e.stamp, body)) return Kind::unknown;
  if (std::string_view s = body; take(s, "*** ")) {
    Kind kind = read_znc_event(s, e);
    return kind == Kind::unknown ? as_notice(e, s) : kind;
  }
  if (std::string_view s = body; take(s, "* ")) return read_action(s, e);
  if (read_message(body, e) == Kind::message) return Kind::message;
  return as_notice(e, body);
}

const Sample kSamples[] = {
    {"[09:00:00] *** Joins: alice (~alice@host.example)", Kind::join},
    {"[09:01:10] <alice> hello, world :)", Kind::message},
    {"[09:03:00] * bob waves", Kind::action},
    {"[09:04:00] *** bob is now known as bobby", Kind::nick},
    {"[09:05:00] *** alice changes topic to 'release on friday'", Kind::topic},
    {"[09:06:00] *** alice sets mode: +o bobby", Kind::mode},
    {"[09:07:00] *** eve was kicked by alice (spam)", Kind::kick},
    {"[09:08:00] *** Parts: carol (~c@h) (bye)", Kind::part},
    {"[09:09:00] *** Quits: dave (~d@h) (Quit: leaving)", Kind::quit},
    {"[09:10:00] -ChanServ- welcome", Kind::notice},
};

}  // namespace

extern const Format kZnc{"znc", read, kSamples};

}  // namespace loquax::import
