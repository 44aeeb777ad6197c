#include "import/archive_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/charset.h"
#include "base/hash.h"
#include "import/file_events.h"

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

// Whether a file whose name gives the channel named ("" for none) may be
// the source r, whose reader stood in a channel at its end: either names
// none, or both name one.
bool may_be_channel_of(const SourceRecord& r, const std::string& named) {
  FileState state;
  std::string channel;
  if (named.empty() || !load_resume(r.resume, state, channel)) return true;
  return channel.empty() || channel == kUnnamedChannel || same_channel(channel, named);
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

// An export's event as a line, for the hash that tells the same export
// given again under any name.
void add_to_hash(SourceRecord& r, const StoredEvent& se) {
  std::string line(1, static_cast<char>(se.kind));
  line.append(std::to_string(se.instant));
  for (std::string_view field : {se.nick, se.other, se.text, se.id}) line.append("\x1F").append(field);
  r.hash.add(line);
  if (++r.lines <= kHeadLines) {
    r.head = r.hash;
    r.head_lines = r.lines;
  }
}

// Widens a source's span of time to an instant of a dated event.
void cover(SourceRecord& r, int64_t instant) {
  if (!r.dated || instant < r.first) r.first = instant;
  if (!r.dated || instant > r.last) r.last = instant;
  r.dated = true;
}

// A log's event as the archive keeps it; its views into e.
void store_event(const Event& e, Clock& clock, bool utf8, StoredEvent& se) {
  se.undated = e.stamp.day == kNoDay;
  se.instant = se.undated ? e.stamp.second : clock.utc(e.stamp);
  se.kind = e.kind;
  se.mark = e.mark;
  se.letter = e.letter;
  se.seconds = !e.stamp.minute_only;
  se.utf8 = utf8;
  se.nick = e.nick;
  se.other = e.other;
  se.host = e.host;
  se.text = e.text;
  se.channel = e.channel;
}

bool same_stored(const StoredEvent& a, const StoredEvent& b) {
  return a.kind == b.kind && a.instant == b.instant && a.undated == b.undated && a.seconds == b.seconds &&
         a.mark == b.mark && a.letter == b.letter && a.nick == b.nick && a.other == b.other && a.host == b.host &&
         a.text == b.text && a.channel == b.channel;
}

// The events of one source's dated or undated blocks, in the order read.
class SourceEvents {
 public:
  SourceEvents(Archive& archive, int64_t source, bool undated)
      : archive_(archive), source_(source), undated_(undated) {}

  // Whether the source's next event of its kind is e; false after its last,
  // or when its blocks are of version 1 (whose parts are not in the order
  // read), or on damage (error then set).
  bool next_is(const StoredEvent& e, std::string& error) {
    StoredEvent held;
    while (!open_ || !reader_.next(held)) {
      if (open_ && !reader_.ok()) return damaged(error);
      if (!open_next(error)) return false;
    }
    return same_stored(held, e);
  }

 private:
  bool open_next(std::string& error) {
    open_ = false;
    BlockRecord b;
    bool found = true;
    do {
      if (!archive_.block_after(source_, part_, b, found, error) || !found) return false;
      part_ = b.part;
    } while ((b.day == kUndatedDay) != undated_);
    if (!block_bytes(b, raw_, error)) return damaged(error);
    if (raw_.empty() || raw_[0] != BlockEncoder::kEncoding) return false;
    if (!reader_.open(raw_, b.day, b.last, b.events, b.source)) return damaged(error);
    open_ = true;
    return true;
  }
  bool damaged(std::string& error) {
    error = "the archive \"" + archive_.path() + "\" is damaged: a block's events do not decode";
    return false;
  }

  Archive& archive_;
  int64_t source_;
  bool undated_;
  int32_t part_ = INT32_MIN;
  std::string raw_;  // the events' views point into it
  BlockReader reader_;
  bool open_ = false;
};

std::string damaged_source(const Archive& a, const SourceRecord& r, const char* what) {
  return "the archive \"" + a.path() + "\" is damaged: the source \"" + r.name + "\" has no " + what;
}

}  // namespace

bool Importer::add(Probe& p) {
  std::string error;
  if (!outs_loaded_) {
    outs_loaded_ = true;
    if (!outs_.load(archive_, error)) {
      fail(error);
      return false;
    }
  }
  last_ = SIZE_MAX;
  bool ok = p.empty || (p.exported != nullptr ? read_export(p, error) : read_log(p, error));
  spool_.reset();
  if (ok && last_ != SIZE_MAX && archive_.sources()[last_].dated)
    after_ = std::max(after_, archive_.sources()[last_].last);
  if (!ok && !error.empty()) fail(error);
  return ok;
}

bool Importer::finish() {
  std::string error;
  if (!store_.drain(error)) {
    fail(error);
    return false;
  }
  if (left_out_ > 0) {
    fail("left out " + std::to_string(left_out_) + (left_out_ == 1 ? " event" : " events") +
         " of people who opted out of the archive");
  }
  return true;
}

bool Importer::read_export(Probe& p, std::string& error) {
  Report report;
  FileEvents events(p, o_, s_.source_zone, report);
  if (!events.open() || !archive_.begin_file(error)) return false;
  SourceRecord fresh;
  fresh.name = p.path;
  fresh.format = std::string(p.exported->name);
  if (!archive_.save(fresh, error)) return false;
  SourceBlocks blocks(archive_, store_, fresh.id, true);
  Clock clock(s_.source_zone, s_.source_zone);
  Event event;
  uint64_t left = 0;
  bool ok = events.each(event, [&](Event& e) {
    if (!error.empty()) return;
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
    se.channel = e.channel;
    // The file is known by all its events, those left out too: given
    // again, it is the source it was.
    add_to_hash(fresh, se);
    if (opted_out(se, left)) return;
    cover(fresh, se.instant);
    ++fresh.events;
    blocks.add(se, error);
  });
  if (!ok || !error.empty() || !blocks.finish(error) || !store_.drain(error)) return false;
  auto& sources = archive_.sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    const SourceRecord& r = sources[i];
    if (r.format == fresh.format && r.lines == fresh.lines && r.hash == fresh.hash) {
      last_ = i;
      return archive_.end_file(false, error);
    }
  }
  if (!archive_.save(fresh, error) || !archive_.end_file(true, error)) return false;
  left_out_ += left;
  sources.push_back(fresh);
  last_ = sources.size() - 1;
  index(last_);
  return true;
}

size_t Importer::grown_in_place(const Probe& p, const struct stat& st) {
  auto& sources = archive_.sources();
  for (size_t i = sources.size(); i-- > 0;) {
    const SourceRecord& r = sources[i];
    if (r.device != static_cast<int64_t>(st.st_dev) || r.inode != static_cast<int64_t>(st.st_ino)) continue;
    if (static_cast<uint64_t>(st.st_size) < r.offset) return SIZE_MAX;
    Input in;
    if (!in.open(p.path)) return SIZE_MAX;
    LineHash head;
    std::string_view line;
    for (uint64_t n = 0; n < r.head_lines; ++n) {
      if (!in.next_line(line) || !in.line_ended()) return SIZE_MAX;
      head.add(line);
    }
    if (!(head == r.head) || tail_hash(p.path, r.offset) != r.tail) return SIZE_MAX;
    return i;
  }
  return SIZE_MAX;
}

std::vector<size_t> Importer::heads_of(Probe& p, bool plain, std::string& error) {
  std::vector<size_t> found;
  Input fresh;
  Input& in = p.kept ? *p.kept : fresh;
  if (!p.kept && !fresh.open(p.path)) return found;
  LineHash hash;
  std::string_view line;
  for (uint64_t n = 1; n <= kHeadLines && in.next_line(line) && (!plain || in.line_ended()); ++n) {
    hash.add(line);
    auto it = heads_.find({n, hash});
    if (it != heads_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
  }
  if (!in.error().empty()) error = "error reading \"" + name_of(p.path) + "\": " + in.error();
  const auto& sources = archive_.sources();
  std::stable_sort(found.begin(), found.end(), [&](size_t a, size_t b) { return sources[a].lines > sources[b].lines; });
  return found;
}

bool Importer::spool(Probe& p, std::string& error) {
  spool_ = std::make_unique<Spool>();
  if (!spool_->open(error)) {
    error = name_of(p.path) + " cannot be kept to be read again: " + error;
    return false;
  }
  std::string_view line;
  while (p.kept->next_line(line)) spool_->add(line);
  if (!p.kept->error().empty()) {
    error = "error reading \"" + name_of(p.path) + "\": " + p.kept->error();
    return false;
  }
  return reopen(p, error);
}

bool Importer::reopen(Probe& p, std::string& error) {
  if (!spool_) return true;
  p.kept = std::make_unique<Input>();
  if (spool_->reopen(*p.kept, error)) return true;
  error = name_of(p.path) + " cannot be kept to be read again: " + error;
  return false;
}

bool Importer::read_log(Probe& p, std::string& error) {
  if (p.kept && !spool(p, error)) return false;
  Reading how;
  how.plain = !p.kept && ::stat(p.path.c_str(), &how.st) == 0 && S_ISREG(how.st.st_mode) && !p.path.ends_with(".gz");
  if (how.plain) {
    how.source = grown_in_place(p, how.st);
    if (how.source != SIZE_MAX && static_cast<uint64_t>(how.st.st_size) == archive_.sources()[how.source].offset) {
      last_ = how.source;
      return true;  // as it was
    }
    how.resumed = how.source != SIZE_MAX;
    if (how.resumed) return read_lines(p, how, error) == Outcome::added;
  }
  // A file read afresh may extend the sources its first lines begin: each
  // is tried, the longest first, until one's lines are all its first ones.
  std::vector<size_t> heads = heads_of(p, how.plain, error);
  if (!error.empty() || !reopen(p, error)) return false;
  // A bouncer's day files of two channels hold the same lines where it saw
  // nothing but its own reconnects: a file whose name gives another
  // channel than a source's events have is not that source.
  std::string named = channel_in_name(p.path);
  std::erase_if(heads, [&](size_t i) { return !may_be_channel_of(archive_.sources()[i], named); });
  heads.push_back(SIZE_MAX);
  const Format* probed = p.format;
  for (size_t source : heads) {
    how.source = source;
    p.format = probed;
    Outcome outcome = read_lines(p, how, error);
    if (outcome == Outcome::shorter) {
      bool held = false;
      if (!reopen(p, error) || !holds_start(p, how, held, error)) return false;
      if (held) {
        last_ = source;
        return true;
      }
      outcome = Outcome::mismatch;
    }
    if (outcome != Outcome::mismatch) return outcome == Outcome::added;
    if (!reopen(p, error)) return false;
  }
  return false;
}

bool Importer::holds_start(Probe& p, const Reading& how, bool& held, std::string& error) {
  Report report;
  FileEvents events(p, log_options_, s_.source_zone, report);
  if (!events.open()) return false;
  const int64_t id = archive_.sources()[how.source].id;
  SourceEvents dated(archive_, id, false), undated(archive_, id, true);
  Clock clock(s_.source_zone, s_.source_zone);
  Input& in = events.input();
  held = true;
  StoredEvent se;
  Event event;
  bool ok = events.each(
      event,
      [&](Event& e) {
        store_event(e, clock, true, se);
        uint64_t left = 0;
        if (opted_out(se, left)) return;
        held = (se.undated ? undated : dated).next_is(se, error);
      },
      [&](std::string_view) { return held && !(how.plain && !in.line_ended()); });
  held = held && error.empty();
  return ok && error.empty();
}

bool Importer::start(Probe& p, const Reading& how, SourceRecord& r, FileEvents& events, std::string& error) {
  const bool fresh = how.source == SIZE_MAX;
  if (!fresh) {
    p.format = find_format(r.format);
    if (p.format == nullptr) {
      error = damaged_source(archive_, r, "known format");
      return false;
    }
  }
  if (!events.open()) return false;
  if (how.resumed) {
    FileState state;
    std::string channel;
    if (!load_resume(r.resume, state, channel)) {
      error = damaged_source(archive_, r, "reader state");
      return false;
    }
    events.resume(state, channel, static_cast<long>(r.lines));
    if (!events.input().seek(r.offset)) {
      error = "cannot read \"" + p.path + "\": " + events.input().error();
      return false;
    }
  } else if (!fresh) {
    events.skip(r.lines);
  }
  if (!archive_.begin_file(error)) return false;
  if (!fresh) return true;
  r.name = p.path;
  r.format = std::string(p.format->name);
  return archive_.save(r, error);
}

Importer::Outcome Importer::read_lines(Probe& p, const Reading& how, std::string& error) {
  SourceRecord fresh;
  SourceRecord& r = how.source != SIZE_MAX ? archive_.sources()[how.source] : fresh;
  Report report;
  FileEvents events(p, log_options_, s_.source_zone, report);
  if (!start(p, how, r, events, error)) return Outcome::failed;
  // What the reading adds to the record, kept apart until it is known to
  // be the source's.
  SourceRecord grown = how.resumed ? r : SourceRecord{};
  const uint64_t known = &r == &fresh || how.resumed ? 0 : r.lines;  // lines to find the source's
  bool mismatch = false, utf8 = true;
  Input& in = events.input();
  auto seen = [&](std::string_view line) {
    if (!error.empty() || (how.plain && !in.line_ended())) return false;  // a last line may still grow
    grown.hash.add(line);
    grown.offset = in.offset();
    if (++grown.lines <= kHeadLines) {
      grown.head = grown.hash;
      grown.head_lines = grown.lines;
    }
    if (grown.lines == known && !(grown.hash == r.hash)) mismatch = true;
    utf8 = is_ascii(line) || valid_utf8(line);
    return !mismatch;
  };
  SourceBlocks blocks(archive_, store_, r.id, &r == &fresh);
  Clock clock(s_.source_zone, s_.source_zone);
  StoredEvent se;  // every field but the id and the bot flag, which logs do not give, set for each line
  Event event;
  uint64_t left = 0;
  auto put = [&](Event& e) {
    store_event(e, clock, utf8, se);
    if (opted_out(se, left)) return;
    if (!se.undated) cover(grown, se.instant);
    ++grown.events;
    blocks.add(se, error);
  };
  if (!events.each(event, put, seen) || !error.empty()) return Outcome::failed;
  if (mismatch || grown.lines < known) {
    // Not the source its first lines are, or a shorter copy: nothing of it
    // was added.
    if (!archive_.end_file(false, error)) return Outcome::failed;
    return mismatch ? Outcome::mismatch : Outcome::shorter;
  }
  if (!blocks.finish(error) || !store_.drain(error)) return Outcome::failed;
  warn_unknown(p, report);
  left_out_ += left;
  return keep(p, how, r, grown, events, error) ? Outcome::added : Outcome::failed;
}

bool Importer::keep(const Probe& p, const Reading& how, SourceRecord& r, const SourceRecord& grown,
                    const FileEvents& events, std::string& error) {
  const bool fresh = how.source == SIZE_MAX;
  const uint64_t added = how.resumed ? grown.events - r.events : grown.events;
  // A file that adds no line, or only lines to a source it is not the
  // file of, changes nothing.
  if (added == 0 && (fresh ? grown.lines == 0 : !how.plain)) {
    if (!fresh) last_ = how.source;
    return archive_.end_file(false, error);
  }
  r.name = p.path;
  r.lines = grown.lines;
  r.hash = grown.hash;
  r.head = grown.head;
  r.head_lines = grown.head_lines;
  r.events += added;
  if (grown.dated) {
    cover(r, grown.first);
    cover(r, grown.last);
  }
  r.resume = save_resume(events.state(), events.channel());
  r.offset = grown.offset;
  if (fresh && !r.dated) r.first = after_;
  if (!own_file(r, how, error) || !archive_.save(r, error) || !archive_.end_file(true, error)) return false;
  auto& sources = archive_.sources();
  if (fresh) {
    sources.push_back(r);
    last_ = sources.size() - 1;
    index(last_);
  } else {
    last_ = how.source;
    if (!how.resumed) index(how.source);
  }
  return true;
}

bool Importer::own_file(SourceRecord& r, const Reading& how, std::string& error) {
  r.device = how.plain ? static_cast<int64_t>(how.st.st_dev) : -1;
  r.inode = how.plain ? static_cast<int64_t>(how.st.st_ino) : -1;
  r.tail = how.plain ? tail_hash(r.name, r.offset) : 0;
  if (!how.plain) return true;
  // The file now stands for this source alone: one read before in its
  // place was rewritten.
  for (SourceRecord& other : archive_.sources()) {
    if (&other != &r && other.device == r.device && other.inode == r.inode) {
      other.device = other.inode = -1;
      if (!archive_.save(other, error)) return false;
    }
  }
  return true;
}

}  // namespace loquax::import
