// The log formats of other clients: a table of readers, each turning one
// line of its client's layout into an event, and the detection that picks
// one for a file from its first lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/codes.h"
#include "import/event.h"

namespace loquax::import {

// What a reader keeps from one line of a file to the next.
struct FileState {
  int32_t day = kNoDay;      // the date the latest lines are on, when known
  int32_t last_second = -1;  // the time of day of the latest stamp without a date
  int year = 0;              // the year of stamps that have none (hexchat), 0 when unknown
  int month = 0;             // the month of the latest such stamp
  // The latest stamp parsed, by its first bytes up to the minute, so that a
  // run of lines in one minute is parsed once.
  char key[24] = {};
  size_t key_size = 0;
  Stamp key_stamp;
  // Room for a text a reader puts together from pieces of the line.
  std::string scratch;
  // Room for the line without the formatting codes in its stamp.
  std::string uncoded;
};

// Reads one line (without its line end) of the format into event, whose
// views then point into line; returns its kind.
using ReadLine = Kind (*)(std::string_view line, FileState& state, Event& event);

// A line of a format's own and the kind its reader must make of it.
struct Sample {
  std::string_view line;
  Kind kind;
};

// A client's log format. Each is defined in its file of formats/, beside
// its reader, with samples of every shape of line the reader tells apart:
// read in order, each must come out as its kind, and the samples together
// must be detected as the format.
struct Format {
  std::string_view name;
  ReadLine read;
  std::span<const Sample> samples;
};

extern const Format kIrssi, kWeechat, kHexchat, kBotbot, kLimnoria, kTheLounge, kZnc, kEggdrop, kMirc;

// Reads one line with the format's reader, after leaving out the
// formatting codes before and in its stamp (see without_stamp_codes).
inline Kind read_line(const Format& f, std::string_view line, FileState& state, Event& event) {
  return f.read(without_stamp_codes(line, state.uncoded), state, event);
}

// Every format, in the order detection prefers them on a tie.
std::span<const Format* const> formats();
// The format of that name, or nullptr.
const Format* find_format(std::string_view name);
// "irssi, weechat, ..." for messages.
std::string format_names();

// Lines of a file's start that detection looks at, at most.
inline constexpr int kDetectLines = 1000;

// The format that recognises most of the lines (a line kept as a notice
// counts 1, a message or an action 2, an event or a date 3), the first of
// the table on a tie; nullptr when none recognises any. likely (the format
// of the file before, say) changes nothing but the time it takes.
const Format* detect(const std::vector<std::string>& lines, const Format* likely = nullptr);

}  // namespace loquax::import
