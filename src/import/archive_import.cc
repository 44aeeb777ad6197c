#include "import/archive_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/hash.h"
#include "import/export.h"

namespace loquax::import {

namespace {

// Where a reader stood, kept with its source for the lines a file grows by.
std::string save_resume(const FileState& state, const std::string& channel) {
  std::string s(16, '\0');
  int32_t v[4] = {state.day, state.last_second, state.year, state.month};
  std::memcpy(s.data(), v, sizeof v);
  return s + channel;
}

bool load_resume(const std::string& s, FileState& state, std::string& channel) {
  if (s.size() < 16) return false;
  int32_t v[4];
  std::memcpy(v, s.data(), sizeof v);
  state.day = v[0];
  state.last_second = v[1];
  state.year = v[2];
  state.month = v[3];
  channel = s.substr(16);
  return true;
}

// The hash of the bytes of a plain file before offset, at most kTail of them.
uint64_t tail_hash(const std::string& path, uint64_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = static_cast<size_t>(std::min(offset, kTail));
  std::string bytes(n, '\0');
  ssize_t got = ::pread(fd, bytes.data(), n, static_cast<off_t>(offset - n));
  ::close(fd);
  return got == static_cast<ssize_t>(n) ? hash_bytes(bytes) : 0;
}

// What a reader knows of a file before its first line: the date its name
// holds (or that of --date), and a year for stamps without one.
FileState start_state(const std::string& path, int32_t date, const cctz::time_zone& zone) {
  FileState state;
  state.day = date_in_name(path);
  if (state.day == kNoDay) state.day = date;
  if (state.day != kNoDay) {
    state.year = civil_date(state.day).year;
    return state;
  }
  auto when = std::chrono::system_clock::now();
  struct stat st;
  if (path != "-" && ::stat(path.c_str(), &st) == 0) when = std::chrono::system_clock::from_time_t(st.st_mtime);
  state.year = static_cast<int>(cctz::convert(when, zone).year());
  return state;
}

struct Counts {
  long lines = 0, unknown = 0, first_unknown = 0;
  std::string unknown_text;
};


}  // namespace

// bytes before the offset read unchanged.
bool Importer::grown_in_place(const std::string& path, const struct stat& st, Input& in, size_t& found) {
  auto& sources = archive_.sources();
  for (size_t i = sources.size(); i-- > 0;) {
    const SourceRecord& r = sources[i];
    if (r.device != static_cast<int64_t>(st.st_dev) || r.inode != static_cast<int64_t>(st.st_ino)) continue;
    if (static_cast<uint64_t>(st.st_size) < r.offset) return false;
    LineHash head;
    std::string_view line;
    for (uint64_t n = 0; n < r.head_lines; ++n) {
      if (!in.next_line(line) || !in.line_ended()) return false;
      head.add(line);
    }
    if (!(head == r.head) || tail_hash(path, r.offset) != r.tail) return false;
    found = i;
    return true;
  }
  return false;
}

bool Importer::read_export(const std::string& path, const Sniffed& found, std::string& error) {
  if (std::string why = refusal_of(found, s_.forced.exported); !why.empty()) {
    error = name_of(path) + ": " + why;
    return false;
  }
  std::unique_ptr<Input> in;
  if (!is_folder(path)) {
    in = std::make_unique<Input>();
    if (!in->open(path)) {
      error = "cannot read \"" + name_of(path) + "\": " + in->error();
      return false;
    }
  }
  ExportOptions options{path, channel_, found.zip};
  std::unique_ptr<ExportReader> reader = found.format->open(std::move(in), options, error);
  if (reader == nullptr) {
    error = name_of(path) + ": " + error;
    return false;
  }
  if (!archive_.begin_file(error)) return false;
  SourceRecord fresh;
  fresh.name = path;
  fresh.format = std::string(found.format->name);
  if (!archive_.save(fresh, error)) return false;
  SourceBlocks blocks(archive_, store_, fresh.id, true);
  std::string channel = reader->channel().empty() ? "#channel" : reader->channel();
  Clock clock(s_.source_zone, s_.source_zone);
  // Its events stand for its lines: their hash tells the same export
  // given again, under any name.
  std::string line;
  Event e;
  while (reader->next(e)) {
    StoredEvent se;
    se.instant = clock.utc(e.stamp);
    se.kind = e.kind;
    se.bot = e.bot;
    se.utf8 = valid_utf8(e.nick) && valid_utf8(e.other) && valid_utf8(e.text);
    se.nick = e.nick;
    se.other = e.other;
    se.host = e.host;
    se.text = e.text;
    se.id = e.id;
    se.channel = channel;
    line.assign(1, static_cast<char>(e.kind)).append(std::to_string(se.instant));
    for (std::string_view field : {e.nick, e.other, e.text, e.id}) line.append("\x1F").append(field);
    fresh.hash.add(line);
    if (++fresh.lines <= kHeadLines) {
      fresh.head = fresh.hash;
      fresh.head_lines = fresh.lines;
    }
    if (!fresh.dated || se.instant < fresh.first) fresh.first = se.instant;
    if (!fresh.dated || se.instant > fresh.last) fresh.last = se.instant;
    fresh.dated = true;
    ++fresh.events;
    if (!blocks.add(se, error)) return false;
  }
  if (!reader->error().empty()) {
    error = name_of(path) + ": " + reader->error();
    return false;
  }
  if (!blocks.finish(error) || !store_.drain(error)) return false;
  auto& sources = archive_.sources();
  for (SourceRecord& r : sources) {
    if (r.format == fresh.format && r.lines == fresh.lines && r.hash == fresh.hash) {
      if (!archive_.end_file(false, error)) return false;
      r.name = path;
      return archive_.save(r, error);
    }
  }
  if (!archive_.save(fresh, error) || !archive_.end_file(true, error)) return false;
  sources.push_back(fresh);
  index(sources.size() - 1);
  return true;
}

bool Importer::read(const std::string& path, std::vector<size_t> excluded, std::string& error) {
  auto& sources = archive_.sources();
  if (s_.forced.format == nullptr && excluded.empty() && path != "-") {
    Sniffed found;
    if (is_folder(path)) {
      found = sniff_export(path, {}, true);
    } else {
      Input probe;
      if (probe.open(path)) {
        probe.keep(true);
        std::string_view head = probe.head();
        found = sniff_export(path, head, probe.at_end());
        if (!found.json && s_.forced.exported != nullptr) found.refusal = "its first line: " + shown(head.substr(0, head.find('\n')));
        found.json = found.json || s_.forced.exported != nullptr;
      }
    }
    if (found.json) return read_export(path, found, error);
  }
  auto input = std::make_unique<Input>();
  if (!input->open(path)) {
    error = "cannot read \"" + name_of(path) + "\": " + input->error();
    return false;
  }
  struct stat st {};
  bool plain = path != "-" && input->reopenable() && !input->compressed() && ::stat(path.c_str(), &st) == 0;
  // A plain file may still grow: its last line without a line feed waits.
  bool hold_back = plain;
  size_t source = SIZE_MAX;
  bool resumed = false;
  if (plain && excluded.empty()) {
    size_t found;
    if (grown_in_place(path, st, *input, found)) {
      SourceRecord& r = sources[found];
      if (static_cast<uint64_t>(st.st_size) == r.offset) {
        r.name = path;
        return archive_.save(r, error);
      }
      if (!input->seek(r.offset)) {
        error = "cannot read \"" + path + "\": " + input->error();
        return false;
      }
      source = found;
      resumed = true;
    } else {
      input = std::make_unique<Input>();
      if (!input->open(path) || ::stat(path.c_str(), &st) != 0) {
        error = "cannot read \"" + path + "\": " + input->error();
        return false;
      }
    }
  }
  Input& in = *input;
  SourceRecord fresh;
  SourceRecord& r = resumed ? sources[source] : fresh;
  LineHash hash = resumed ? r.hash : LineHash{};
  uint64_t lines = resumed ? r.lines : 0;
  uint64_t offset = resumed ? r.offset : 0;
  LineHash head = resumed ? r.head : LineHash{};
  uint64_t head_lines = resumed ? r.head_lines : 0;
  bool held_back = false;
  auto next = [&](std::string_view& line) {
    if (!in.next_line(line)) return false;
    if (hold_back && !in.line_ended()) {
      held_back = true;
      return false;
    }
    hash.add(line);
    ++lines;
    offset = in.offset();
    if (lines <= kHeadLines) {
      head = hash;
      head_lines = lines;
    }
    return true;
  };
  // A file read afresh: its first lines tell which source it may extend,
  // and in which format it is.
  std::vector<std::string> kept;
  size_t candidate = SIZE_MAX;  // a source of more lines than kHeadLines, its whole hash still to match
  uint64_t skip = 0;            // lines of a source it extends
  const Format* format = nullptr;
  if (resumed) {
    format = find_format(r.format);
  } else {
    size_t filled = 0;
    std::vector<size_t> whole;  // sources that it holds the whole of
    std::string_view line;
    while ((kept.size() < kHeadLines || filled < static_cast<size_t>(kDetectLines)) && next(line)) {
      kept.emplace_back(line);
      if (!line.empty()) ++filled;
      if (lines > kHeadLines) continue;
      auto it = heads_.find({lines, hash});
      if (it == heads_.end()) continue;
      for (size_t i : it->second) {
        if (std::find(excluded.begin(), excluded.end(), i) != excluded.end()) continue;
        if (sources[i].lines == lines) whole.push_back(i);
        // Only a file that can be read again may be taken for one until its
        // whole hash matches: it is read again when it does not.
        else if (plain && (candidate == SIZE_MAX || sources[i].lines > sources[candidate].lines)) candidate = i;
      }
    }
    if (!in.error().empty()) {
      error = "error reading \"" + name_of(path) + "\": " + in.error();
      return false;
    }
    if (kept.empty()) return true;  // nothing complete to add
    for (size_t i : whole) {
      if (source == SIZE_MAX || sources[i].lines > sources[source].lines) source = i;
    }
    if (candidate != SIZE_MAX && lines < sources[candidate].lines && in.at_end()) candidate = SIZE_MAX;
    if (candidate != SIZE_MAX) source = candidate;
    if (source != SIZE_MAX) {
      skip = sources[source].lines;
      format = find_format(sources[source].format);
    } else {
      std::vector<std::string> detect_lines;
      for (const std::string& l : kept) {
        if (!l.empty() && detect_lines.size() < static_cast<size_t>(kDetectLines)) detect_lines.push_back(l);
      }
      if (detect_lines.empty()) {
        if (!held_back && !in.at_end()) {
          error = name_of(path) + ": no line but empty ones in its first " + std::to_string(kept.size()) + " lines";
          return false;
        }
        return true;
      }
      format = s_.forced.format != nullptr ? s_.forced.format : detect(detect_lines);
      if (format != nullptr && s_.forced.format != nullptr) {
        FileState state;
        Event e;
        bool any = std::any_of(detect_lines.begin(), detect_lines.end(),
                               [&](const std::string& l) { return recognised(read_line(*s_.forced.format, l, state, e)); });
        if (!any) format = nullptr;
      }
      if (format == nullptr) {
        std::string tried = s_.forced.format != nullptr ? "the format " + std::string(s_.forced.format->name)
                                                 : "any of the formats " + format_names();
        error = name_of(path) + ": no line is in " + tried + " (its first line: " + shown(detect_lines[0]) + ")";
        return false;
      }
    }
  }
  if (format == nullptr) {
    error = "the archive \"" + archive_.path() + "\" is damaged: the source \"" + r.name + "\" has no known format";
    return false;
  }
  SourceRecord* target = source != SIZE_MAX ? &sources[source] : &fresh;
  if (!archive_.begin_file(error)) return false;
  if (target == &fresh) {
    fresh.name = path;
    fresh.format = std::string(format->name);
    if (!archive_.save(fresh, error)) return false;
  }
  SourceBlocks blocks(archive_, store_, target->id, target == &fresh);
  FileState state = start_state(path, s_.date, s_.source_zone);
  std::string channel = channel_in_name(path);
  if (channel.empty()) channel = "#channel";
  if (resumed && !load_resume(r.resume, state, channel)) {
    error = "the archive \"" + archive_.path() + "\" is damaged: the source \"" + r.name + "\" has no reader state";
    return false;
  }
  Clock clock(s_.source_zone, s_.source_zone);
  Counts counts;
  uint64_t added = 0;
  int64_t first = target->first, last = target->last;
  bool dated = target->dated;
  Event e;
  StoredEvent se;  // every field but the id and the bot flag, which logs do not give, set for each line
  auto take = [&](std::string_view line, uint64_t number) {
    Kind kind = read_line(*format, line, state, e);
    e.kind = kind;
    if (kind == Kind::unknown) {
      if (number > skip) {
        if (counts.unknown++ == 0) {
          counts.first_unknown = static_cast<long>(number);
          counts.unknown_text = shown(line);
        }
      }
      return true;
    }
    if (kind == Kind::blank) return true;
    if (!e.channel.empty() && e.channel != channel) channel.assign(e.channel);
    se.undated = e.stamp.day == kNoDay;
    se.instant = se.undated ? e.stamp.second : clock.utc(e.stamp);
    if (number <= skip) return true;
    se.kind = kind;
    se.mark = e.mark;
    se.letter = e.letter;
    se.seconds = !e.stamp.minute_only;
    se.utf8 = is_ascii(line) || valid_utf8(line);
    se.nick = e.nick;
    se.other = e.other;
    se.host = e.host;
    se.text = e.text;
    se.channel = e.channel.empty() ? std::string_view(channel) : e.channel;
    if (!se.undated) {
      if (!dated || se.instant < first) first = se.instant;
      if (!dated || se.instant > last) last = se.instant;
      dated = true;
    }
    ++added;
    return blocks.add(se, error);
  };
  uint64_t number = resumed ? r.lines : 0;
  for (const std::string& l : kept) {
    if (!take(l, ++number)) return false;
  }
  kept.clear();
  std::string_view line;
  bool mismatch = false;
  if (candidate != SIZE_MAX && lines >= sources[candidate].lines) {
    mismatch = true;  // a file read whole that stopped before the candidate's lines were hashed
    if (lines == sources[candidate].lines && hash == sources[candidate].hash) mismatch = false;
  }
  while (!mismatch && next(line)) {
    if (!take(line, ++number)) return false;
    if (candidate != SIZE_MAX && lines == sources[candidate].lines && !(hash == sources[candidate].hash)) {
      mismatch = true;
    }
  }
  if (!in.error().empty()) {
    error = "error reading \"" + name_of(path) + "\": " + in.error();
    return false;
  }
  if (candidate != SIZE_MAX && lines < sources[candidate].lines) mismatch = true;
  if (!blocks.finish(error) || !store_.drain(error)) return false;
  if (mismatch) {
    // Not the source its first lines are: read again as a source of its own.
    if (!archive_.end_file(false, error)) return false;
    excluded.push_back(candidate);
    return read(path, excluded, error);
  }
  target->name = path;
  target->lines = lines;
  target->hash = hash;
  target->head = head;
  target->head_lines = head_lines;
  target->events += added;
  target->first = first;
  target->last = last;
  target->dated = dated;
  target->resume = save_resume(state, channel);
  target->offset = offset;
  target->device = plain ? static_cast<int64_t>(st.st_dev) : -1;
  target->inode = plain ? static_cast<int64_t>(st.st_ino) : -1;
  target->tail = plain ? tail_hash(path, offset) : 0;
  if (plain) {
    // The file now stands for this source alone: one read before in its
    // place was rewritten.
    for (SourceRecord& other : sources) {
      if (&other != target && other.device == target->device && other.inode == target->inode) {
        other.device = other.inode = -1;
        if (!archive_.save(other, error)) return false;
      }
    }
  }
  if (!archive_.save(*target, error) || !archive_.end_file(true, error)) return false;
  if (target == &fresh) {
    sources.push_back(fresh);
    index(sources.size() - 1);
  } else if (source != SIZE_MAX && !resumed) {
    index(source);
  }
  if (counts.unknown != 0) {
    std::fprintf(stderr, "loquax-import: %s: %ld line%s not in the %s format left out, the first line %ld: %s\n",
                 name_of(path).c_str(), counts.unknown, counts.unknown == 1 ? "" : "s",
                 std::string(format->name).c_str(), counts.first_unknown, counts.unknown_text.c_str());
  }
  return true;
}

}  // namespace loquax::import
