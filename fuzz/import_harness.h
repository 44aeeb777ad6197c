// What the importer's fuzz target runs, shared with the regression test that
// replays its inputs: a log read by one format's reader (or the one that
// detection picks), each event written alone, and every line written held
// to what loquax makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/line_parser.h"
#include "base/charset.h"
#include "import/clock.h"
#include "import/export.h"
#include "import/format.h"
#include "import/input.h"
#include "import/formats/toolkit.h"
#include "import/writer.h"
#include "store/padded.h"
#include "store/store.h"

namespace loquax::fuzz {

namespace importer {

using namespace loquax::import;

// The lines of a log as the importer's input splits them: at line feeds,
// without a carriage return before one.
inline std::vector<std::string> split_lines(std::string_view log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string line(log.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Totals of a store that one line can change.
struct Totals {
  int64_t lines = 0, days = 0;
  int64_t counts[kCounters] = {};
  bool operator==(const Totals&) const = default;
};

inline Totals totals(const Store& s) {
  Totals t;
  t.lines = s.lines;
  t.days = s.days;
  for (int32_t id = 0; id < s.users.nbusers(); ++id) {
    for (int k = 0; k < kCounters; ++k) t.counts[k] += s.users[id].counts[k];
  }
  return t;
}

// A nick that loquax finds whole where the importer writes it: at most 50
// bytes, without the byte that ends it nor a zero byte, which ends a line.
inline bool plain(std::string_view nick, char terminator) {
  return nick.size() <= 50 && nick.find(terminator) == std::string_view::npos &&
         nick.find('\0') == std::string_view::npos;
}

// What loquax must count for the event's line, or false when the event's
// fields are odd enough (a nick of 60 bytes, a host with a bracket) that
// loquax may read it otherwise, which is no fault of the writer.
inline bool expected(const Event& e, Totals& want) {
  switch (e.kind) {
    case Kind::message:
      // "<> text" is the reversed-bracket form to loquax, as in irssi's own logs
      if (!plain(e.nick, '>') || e.nick.empty()) return false;
      if (e.mark == 0 && !e.nick.empty() && std::string_view("@%+ *>").find(e.nick[0]) != std::string_view::npos) {
        return false;  // such a first byte is a mark or another form to loquax
      }
      want.lines += 1;
      return true;
    case Kind::action:
      if (!plain(e.nick, ' ')) return false;
      want.lines += 1;
      want.counts[C_ME] += 1;
      return true;
    case Kind::join:
    case Kind::part:
    case Kind::quit:
    case Kind::kick:
    case Kind::nick:
    case Kind::topic:
      if (!plain(e.nick, ' ') || e.nick.substr(0, 5) == "mode/") return false;
      if (e.kind == Kind::join || e.kind == Kind::part || e.kind == Kind::quit) {
        if (e.host.find_first_of(std::string_view("]\0", 2)) != std::string_view::npos) return false;
        if (e.kind == Kind::join) want.counts[C_JOIN] += 1;
      }
      if (e.kind == Kind::kick) {
        if (!plain(e.other, ' ') || e.channel.find('\0') != std::string_view::npos) return false;
        want.counts[C_KICKED] += 1;
        want.counts[C_KICK] += 1;
      }
      if (e.kind == Kind::nick) want.counts[C_NICK] += 1;
      if (e.kind == Kind::topic) want.counts[C_TOPIC] += 1;
      return true;
    case Kind::mode:  // to the last word of the line, whatever it is, unless a server set it
      if (e.other.find('.') == std::string_view::npos) want.counts[C_MODE] += 1;
      return true;
    case Kind::notice:  // credits nobody, whatever its text
    case Kind::session:
    case Kind::marker:
      return true;
    default:  // irssi's lines kept as they stand are loquax's own
      return false;
  }
}

inline bool valid_stamp(std::string_view line) {
  return line.size() >= 6 && line[0] >= '0' && line[0] <= '2' && line[1] >= '0' && line[1] <= '9' &&
         (line[0] - '0') * 10 + (line[1] - '0') < 24 && line[2] == ':' && line[3] >= '0' &&
         line[3] <= '5' && line[4] >= '0' && line[4] <= '9' && line[5] == ' ';
}

}  // namespace importer

namespace importer {

// What byte 0 of an input chooses. Below kExportChoice: the reader of a
// log (0: the one detection finds, k: formats()[k - 1]), then the zones and
// the charset. From kExportChoice on: the reader of an export (0: the one
// detection finds, k: exports()[(k - 1) % their number]), the zones and
// the charset being those of the same formula as a log's. The seeds of
// fuzz/corpus/import are written by it, so a format added to the table
// changes what their first bytes choose: FuzzSeeds names the seeds that
// then reach a reader other than the one they are named after.
inline constexpr int kExportChoice = 216;

struct Choice {
  bool exported = false;
  int reader = 0;
  int zones = 0;    // of kZones
  int charset = 0;  // of kCharsets
};

inline constexpr const char* kZones[][2] = {{"UTC", "UTC"}, {"Europe/Paris", "UTC"}, {"UTC", "Europe/Paris"}};
inline constexpr const char* kCharsets[] = {"", "ISO-8859-1", "KOI8-R", "UTF-8"};

inline Choice choice_of(uint8_t byte) {
  const int ways = static_cast<int>(formats().size()) + 1;  // each format, or detection
  Choice c;
  c.exported = byte >= kExportChoice;
  c.reader = c.exported ? byte - kExportChoice : byte % ways;
  c.zones = byte / ways % 3;
  c.charset = byte / (ways * 3) % 4;
  return c;
}

// The format of a log that a choice's reader names: the one detection
// finds in lines for reader 0; nullptr when none.
inline const Format* log_format(const Choice& c, const std::vector<std::string>& lines) {
  return c.reader == 0 ? detect(lines) : formats()[static_cast<size_t>(c.reader - 1)];
}

// The export that a choice's reader names for the bytes, written to a file
// of the sandbox at path for the reader: the one detection finds for
// reader 0; nullptr when none, or when the file cannot be written.
inline const ExportFormat* export_format(const Choice& c, std::string_view bytes, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  auto all = exports();
  if (c.reader == 0) return sniff_export(path, bytes, true).format;
  return &all[static_cast<size_t>(c.reader - 1) % all.size()];
}

// The export that the bytes are, read by the reader the choice names, from
// a file of the sandbox's: nullptr when none reads them.
inline std::unique_ptr<ExportReader> open_export(std::string_view bytes, const Choice& c, const std::string& path) {
  const ExportFormat* format = export_format(c, bytes, path);
  if (format == nullptr) return nullptr;
  auto in = std::make_unique<Input>();
  if (!in->open(path)) return nullptr;
  std::string error;
  ExportOptions options{path, "", false, ""};
  return format->open(std::move(in), options, error);
}

}  // namespace importer

// The importer target: byte 0 chooses the format (or detection), the zones
// and the charset; the rest is a log. From byte 0 = 216 on, the rest is an
// export instead, read by the reader of byte 0 - 216 (0: detected). Each event is written on its own, and
// what was written must be date lines, then the event's line, each within
// the length loquax takes whole and credited by loquax as that event.
inline std::string run_import(const uint8_t* data, size_t size, const std::string& scratch = "") {
  using namespace importer;
  if (size == 0) return "";
  const Choice choice = choice_of(data[0]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<ExportReader> exported;
  std::vector<std::string> lines;
  const Format* format = nullptr;
  if (choice.exported) {
    if (scratch.empty()) return "";
    exported = open_export(rest, choice, scratch);
    if (exported == nullptr) return "";
  } else {
    lines = split_lines(rest);
    format = log_format(choice, lines);
    if (format == nullptr) return "";
  }
  const char* const* zones = kZones[choice.zones];
  cctz::time_zone out_zone, source_zone;
  if (!load_zone(zones[0], out_zone) || !load_zone(zones[1], source_zone)) return "no time zone database";
  Clock clock(out_zone, source_zone);
  const char* charset = kCharsets[choice.charset];
  std::unique_ptr<Recoder> recoder;
  if (*charset != '\0') {
    recoder = std::make_unique<Recoder>();
    std::string error;
    if (!recoder->open(charset, "CP1252", error)) return "iconv lacks " + std::string(charset);
  }

  std::string written;
  Output out;
  out.open_string(written);
  Writer writer(out);
  auto store = std::make_unique<Store>();
  store->debug = kDebugNone;
  RunTracker run;
  FileState state;
  state.year = 2019;
  size_t next_line = 0;
  // The next event of the log or of the export.
  auto next = [&](Event& e) {
    if (exported != nullptr) return exported->next(e);
    while (next_line < lines.size()) {
      const std::string& raw = lines[next_line++];
      std::string_view line = recoder ? recoder->convert(raw) : std::string_view(raw);
      e = Event{};
      e.kind = read_line(*format, line, state, e);
      if (recognised(e.kind)) return true;
    }
    return false;
  };
  Event e;
  while (next(e)) {
    if (e.channel.empty()) e.channel = "#chan";
    written.clear();
    writer.write(e, clock.convert(e.stamp));
    writer.finish();  // the letters of a mode change, each on its own
    out.flush();
    Totals before = totals(*store), want = before;
    bool check = expected(e, want);
    std::vector<std::string> out_lines = split_lines(written);
    for (size_t i = 0; i < out_lines.size(); ++i) {
      const std::string& l = out_lines[i];
      if (l.size() > kWholeLineMax) return "a line of " + std::to_string(l.size()) + " bytes";
      bool event_line = i + 1 == out_lines.size() && e.kind != Kind::marker;
      if (!event_line) {
        int32_t day = 0;
        // The first line of the log: the date it opens with, no day more.
        bool opened = i == 0 && l.compare(0, 15, "--- Log opened ") == 0;
        if (!opened && (l.compare(0, 16, "--- Day changed ") != 0 || !read_date(l.substr(16), day))) {
          return "not a date line: " + l;
        }
        if (!opened) want.days += 1;
      } else if (e.kind == Kind::session ? l.compare(0, 8, "--- Log ") != 0 : !valid_stamp(l)) {
        return "no stamp: " + l;
      }
      parse_line(*store, PaddedString(l), run);
    }
    if (written.empty() ? e.kind != Kind::marker : written.back() != '\n') return "a line without its end";
    Totals got = totals(*store);
    for (int k : {C_SMILE, C_FROWN, C_EXCLAM, C_QUESTION, C_URL, C_MONOLOGUE}) {
      want.counts[k] = got.counts[k];  // what a message says and who said the ones before
    }
    if (check && !(got == want)) {
      return "loquax counts otherwise the " + std::string(kind_name(e.kind)) + " line: " + written;
    }
  }
  return "";
}

}  // namespace loquax::fuzz
