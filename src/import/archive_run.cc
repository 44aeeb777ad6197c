// The run with --archive: every file given adds to the archive what it
// does not hold yet, then the whole archive is written, in loquax's layout
// or as JSON Lines, all in one transaction. Reading a file that the
// archive holds a prefix of starts where that prefix ends: at its byte
// offset when it is the same plain file grown, else after its lines once
// their hash matches.
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/hash.h"
#include "import/archive.h"
#include "import/day_block.h"
#include "import/day_merge.h"
#include "import/export_jsonl.h"
#include "import/input.h"
#include "import/once.h"
#include "import/steps.h"
#include "import/writer.h"

namespace loquax::import {

namespace {

// Bytes of events, before compression, after which a block ends with its
// day: blocks of many quiet days compress as well as one of a busy day,
// and a run's memory stays small. Larger blocks measured 2 to 4 % smaller
// for a run's memory half as large again.
constexpr size_t kBlockRaw = size_t{1} << 20;
// Bytes of one day's events past which its block ends before the day does.
constexpr size_t kDayRaw = 4 * kBlockRaw;

unsigned thread_count() {
  if (const char* n = std::getenv("LOQUAX_THREADS"); n != nullptr && std::atoi(n) > 0) {
    return static_cast<unsigned>(std::atoi(n));
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 8u);
}

// Bytes of events, before compression, of each stretch of days written on
// a thread of its own: kBlockRaw, or LOQUAX_PIECE_SIZE for tests.
size_t piece_size() {
  if (const char* n = std::getenv("LOQUAX_PIECE_SIZE"); n != nullptr && std::atol(n) > 0) {
    return static_cast<size_t>(std::atol(n));
  }
  return kBlockRaw;
}

// A pool of threads doing one kind of work, whose results the thread that
// gives it takes back in the order given. The work is told which of the
// threads, from 0, does it.
template <typename Task, typename Result>
class Pool {
 public:
  Pool(unsigned threads, std::function<Result(Task&, unsigned)> work) : work_(std::move(work)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { serve(i); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void give(Task task) {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(task), Result{}, false});
    queue_.push_back(&jobs_.back());
    wake_.notify_one();
  }
  size_t waiting() const { return jobs_.size(); }
  // The result of the oldest task given, once done.
  Result take() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return jobs_.front().done; });
    Result r = std::move(jobs_.front().result);
    jobs_.pop_front();
    return r;
  }

 private:
  struct Job {
    Task task;
    Result result;
    bool done;
  };
  void serve(unsigned thread) {
    for (;;) {
      Job* job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Result r = work_(job->task, thread);
      {
        std::lock_guard lock(mutex_);
        job->result = std::move(r);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::function<Result(Task&, unsigned)> work_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;  // a deque: the queue points into it
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// ---- reading files into the archive

// The events of a block to be, as the reading thread hands them on.
struct Staged {
  EventList events;
  int64_t source = 0;
  int32_t part = 0;
};

// The list of a block stored, emptied for the next block, or why it could not be.
struct Packed {
  EventList spare;
  std::string error;
};

// Blocks encoded, compressed and stored on the pool's threads, the reading
// thread going on meanwhile.
class BlockStore {
 public:
  BlockStore(Archive& archive, unsigned threads)
      : pool_(threads, [&archive](Staged& s, unsigned) {
          thread_local BlockEncoder encoder;  // its columns' memory kept
          s.events.each([](const StoredEvent& e) { encoder.add(e); });
          BlockRecord b;
          b.source = s.source;
          b.part = s.part;
          b.day = encoder.first_day();
          b.last = encoder.last_day();
          b.events = encoder.events();
          size_t raw = 0;
          b.data = encoder.compress(kBlockLevel, raw);
          b.size = raw;
          Packed p;
          if (b.data.empty()) p.error = "cannot compress a block of events";
          else archive.add(b, p.error);
          p.spare = std::move(s.events);
          p.spare.clear();
          return p;
        }), limit_(threads + 1) {}

  bool add(Staged staged, std::string& error) {
    pool_.give(std::move(staged));
    while (pool_.waiting() > limit_) {
      if (!store(error)) return false;
    }
    return true;
  }
  bool drain(std::string& error) {
    while (pool_.waiting() > 0) {
      if (!store(error)) return false;
    }
    return true;
  }
  // An empty list, with the memory of one handed on before where there is
  // one: the lists in use are never more than the pool takes at once, and
  // none is made and grown afresh for every block.
  EventList list() {
    if (spare_.empty()) {
      EventList l;
      l.reserve(kBlockRaw + kBlockRaw / 2);
      return l;
    }
    EventList l = std::move(spare_.back());
    spare_.pop_back();
    return l;
  }

 private:
  bool store(std::string& error) {
    Packed p = pool_.take();
    spare_.push_back(std::move(p.spare));
    if (p.error.empty()) return true;
    error = p.error;
    return false;
  }

  Pool<Staged, Packed> pool_;
  size_t limit_;
  std::vector<EventList> spare_;
};

// The events one reading adds to a source: blocks of about kBlockRaw
// bytes of several days, cut where a day ends (a day of more than
// kDayRaw in several blocks), the undated events in blocks of their own.
class SourceBlocks {
 public:
  SourceBlocks(Archive& archive, BlockStore& store, int64_t source, bool fresh)
      : archive_(archive), store_(store), source_(source), fresh_(fresh) {}

  bool add(const StoredEvent& e, std::string& error) {
    if (next_part_ < 0 && !reopen(error)) return false;
    EventList& b = e.undated ? undated_ : dated_;
    if (b.size() >= kBlockRaw && (block_day(e) != b.latest_day() || b.size() >= kDayRaw) && !close(b, error)) {
      return false;
    }
    b.add(e);
    return true;
  }
  bool finish(std::string& error) {
    return (dated_.events() == 0 || close(dated_, error)) && (undated_.events() == 0 || close(undated_, error));
  }

 private:
  // The part numbers go on after the source's last block. That block, when
  // small, is taken back and written again with the events that follow
  // it: a log that grows by a few lines each run keeps blocks as large as
  // the log read whole would have (of version 1, it stays as it is).
  bool reopen(std::string& error) {
    next_part_ = 0;
    if (fresh_) return true;
    BlockRecord b;
    bool found = false;
    if (!archive_.last_block(source_, b, found, error)) return false;
    if (!found) return true;
    next_part_ = b.part + 1;
    if (b.day == kUndatedDay || b.size >= kBlockRaw / 2) return true;
    std::string raw;
    if (!decompress_block(b.data, b.size, raw, error)) {
      error = "the archive \"" + archive_.path() + "\" is damaged: " + error;
      return false;
    }
    if (raw.empty() || raw[0] != BlockEncoder::kEncoding) return true;
    BlockReader reader;
    StoredEvent e;
    if (reader.open(raw, b.day, b.last, b.events, b.source)) {
      while (reader.next(e)) dated_.add(e);
    }
    if (!reader.ok()) {
      error = "the archive \"" + archive_.path() + "\" is damaged: a block's events do not decode";
      return false;
    }
    if (!archive_.remove(b, error)) return false;
    next_part_ = b.part;
    return true;
  }

  bool close(EventList& events, std::string& error) {
    Staged s;
    s.source = source_;
    s.part = next_part_++;
    s.events = std::move(events);
    events = store_.list();
    return store_.add(std::move(s), error);
  }

  Archive& archive_;
  BlockStore& store_;
  int64_t source_;
  bool fresh_;
  EventList dated_, undated_;
  int32_t next_part_ = -1;  // -1 until the first event
};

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

struct HeadKey {
  uint64_t lines;
  LineHash hash;
  bool operator==(const HeadKey&) const = default;
};
struct HeadKeyHash {
  size_t operator()(const HeadKey& k) const { return k.hash.a ^ (k.lines * 0x9E3779B97F4A7C15ull); }
};

struct Counts {
  long lines = 0, unknown = 0, first_unknown = 0;
  std::string unknown_text;
};

// Reads the files of a run into the archive.
class Importer {
 public:
  // channel: --channel, which of a Slack export's channels to read.
  Importer(Setup& s, Archive& archive, unsigned threads, const std::string& channel)
      : s_(s), archive_(archive), store_(archive, threads), channel_(channel) {
    for (size_t i = 0; i < archive_.sources().size(); ++i) index(i);
  }

  bool add(const std::string& path) {
    std::string error;
    bool ok = read(path, {}, error);
    if (!ok && !error.empty()) fail(error);
    return ok;
  }
  bool finish() {
    std::string error;
    if (!store_.drain(error)) {
      fail(error);
      return false;
    }
    return true;
  }

 private:
  void index(size_t i) {
    const SourceRecord& r = archive_.sources()[i];
    heads_[{r.head_lines, r.head}].push_back(i);
  }

  // One reading of path; excluded are sources found not to be its prefix.
  bool read(const std::string& path, std::vector<size_t> excluded, std::string& error);
  // A chat export (a folder too) found at path, read whole: nothing added
  // when a source holds the same events.
  bool read_export(const std::string& path, const Sniffed& found, std::string& error);
  bool grown_in_place(const std::string& path, const struct stat& st, Input& in, size_t& found);

  Setup& s_;
  Archive& archive_;
  BlockStore store_;
  const std::string& channel_;
  std::unordered_map<HeadKey, std::vector<size_t>, HeadKeyHash> heads_;
};

// Whether the plain file at path is a source read before grown in place (or
// as it was): the same file, at least as long, its first lines and the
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

// ---- writing the archive out

// The sources' ranks: by their first instant, then by their content, so
// that the merge depends on what the sources hold alone.
std::unordered_map<int64_t, uint32_t> source_ranks(const std::vector<SourceRecord>& sources) {
  std::vector<const SourceRecord*> order;
  for (const SourceRecord& r : sources) order.push_back(&r);
  std::sort(order.begin(), order.end(), [](const SourceRecord* a, const SourceRecord* b) {
    auto key = [](const SourceRecord* r) {
      return std::make_tuple(!r->dated, r->first, r->hash.a, r->hash.b, r->lines, r->id);
    };
    return key(a) < key(b);
  });
  std::unordered_map<int64_t, uint32_t> ranks;
  for (uint32_t i = 0; i < order.size(); ++i) ranks[order[i]->id] = i;
  return ranks;
}

using Ranks = std::unordered_map<int64_t, uint32_t>;

// The merged events of the archive a day at a time, out of the blocks that
// hold the day: blocks are added in the order of their first days, each
// while no day after its first has been taken, and dropped once taken. A
// block's events are decoded as their days come, but for the few blocks
// whose events are out of the order of days, sorted whole.
class DayWindow {
 public:
  explicit DayWindow(const Ranks& ranks) : ranks_(ranks) {}

  // Takes a block in; false with error set on damage.
  bool add(const BlockRecord& b, std::string& error) {
    auto rank = ranks_.find(b.source);
    if (rank == ranks_.end()) {
      error = "a block belongs to no source";
      return false;
    }
    auto h = std::make_unique<Held>();
    h->rank = rank->second;
    h->part = b.part;
    if (!decompress_block(b.data, b.size, h->raw, error)) return false;
    if (!h->reader.open(h->raw, b.day, b.last, b.events, b.source)) return undecodable(error);
    if (h->reader.in_day_order()) {
      if (!h->pull()) return undecodable(error);
    } else {
      StoredEvent e;
      while (h->reader.next(e)) h->sorted.push_back(e);
      if (!h->reader.ok()) return undecodable(error);
      std::stable_sort(h->sorted.begin(), h->sorted.end(),
                       [](const StoredEvent& x, const StoredEvent& y) { return block_day(x) < block_day(y); });
    }
    // In the order of ranks, then parts: a source's events of one day in the order read.
    auto at = std::upper_bound(held_.begin(), held_.end(), h, [](const auto& x, const auto& y) {
      return std::tie(x->rank, x->part) < std::tie(y->rank, y->part);
    });
    held_.insert(at, std::move(h));
    return true;
  }

  // The first day with events not taken yet; false when there is none.
  bool next_day(int32_t& day) const {
    bool any = false;
    for (const auto& h : held_) {
      if (!h->more()) continue;
      int32_t d = h->next_day();
      if (!any || d < day) day = d;
      any = true;
    }
    return any;
  }

  // The events of next_day(), merged; they stay until the next call. False
  // with error set on damage.
  bool take(int32_t day, std::vector<const StoredEvent*>& out, std::string& error) {
    std::erase_if(held_, [](const auto& h) { return !h->more(); });
    size_t ranks = 0;
    uint32_t rank = 0;
    for (const auto& h : held_) {
      h->today.clear();
      if (!h->more() || h->next_day() != day) continue;
      if (!h->take(day)) return undecodable(error);
      if (ranks == 0 || h->rank != rank) ++ranks;
      rank = h->rank;
    }
    if (ranks == 1 || day == kUndatedDay) {
      for (const auto& h : held_) {
        for (const StoredEvent& e : h->today) out.push_back(&e);
      }
      return true;
    }
    sources_.resize(ranks);
    size_t n = 0;
    for (const auto& h : held_) {
      if (h->today.empty()) continue;
      if (n == 0 || sources_[n - 1].rank != h->rank) {
        sources_[n].rank = h->rank;
        sources_[n++].events.clear();
      }
      auto& events = sources_[n - 1].events;
      events.insert(events.end(), h->today.begin(), h->today.end());
    }
    merge_day(sources_, out);
    return true;
  }

 private:
  struct Held {
    uint32_t rank = 0;
    int32_t part = 0;
    std::string raw;  // the events' views point into it: it never moves
    BlockReader reader;
    StoredEvent next;                 // the first event not taken, of a block in the order of days
    bool pending = false;
    std::vector<StoredEvent> sorted;  // all the events of a block out of that order, by day
    size_t at = 0;                    // the first of them not taken
    std::vector<StoredEvent> today;   // the events taken last

    bool more() const { return reader.in_day_order() ? pending : at < sorted.size(); }
    int32_t next_day() const { return block_day(reader.in_day_order() ? next : sorted[at]); }
    // The next event read; false on damage.
    bool pull() {
      pending = reader.next(next);
      return pending || reader.ok();
    }
    // Its events of day into today; false on damage.
    bool take(int32_t day) {
      if (!reader.in_day_order()) {
        while (at < sorted.size() && block_day(sorted[at]) == day) today.push_back(sorted[at++]);
        return true;
      }
      while (pending && block_day(next) == day) {
        today.push_back(next);
        if (!pull()) return false;
      }
      return true;
    }
  };

  static bool undecodable(std::string& error) {
    error = "a block's events do not decode";
    return false;
  }

  const Ranks& ranks_;
  std::vector<std::unique_ptr<Held>> held_;  // by rank, then part
  std::vector<SourceDay> sources_;
};

// Calls each(day, events) with the merged events of every day from lo to
// hi of the blocks that next(error) gives in the order of their first
// days (each valid until the next call), until it gives nullptr; false
// with error set on damage.
template <typename Next, typename Each>
bool each_day(const Ranks& ranks, Next next, int32_t lo, int32_t hi, Each each, std::string& error) {
  DayWindow window(ranks);
  const BlockRecord* b = next(error);
  std::vector<const StoredEvent*> events;
  for (;;) {
    int32_t day = 0;
    bool any = window.next_day(day);
    while (b != nullptr && (!any || b->day <= day)) {
      if (!window.add(*b, error)) return false;
      b = next(error);
      any = window.next_day(day);
    }
    if (!error.empty()) return false;
    if (!any || day > hi) return true;
    events.clear();
    if (!window.take(day, events, error)) return false;
    if (day >= lo) each(day, events);
  }
}

// The blocks of the archive for each_day(), from its start().
class ArchiveBlocks {
 public:
  explicit ArchiveBlocks(Archive& a) : a_(a) {}
  const BlockRecord* operator()(std::string& error) { return a_.next(b_, error) ? &b_ : nullptr; }

 private:
  Archive& a_;
  BlockRecord b_;
};

// An event of the archive as the writer and the people take it.
Event as_event(const StoredEvent& s, const Options& o) {
  Event e;
  e.kind = s.kind;
  e.mark = s.mark;
  e.letter = s.letter;
  e.nick = s.nick;
  e.other = s.other;
  e.host = s.host;
  e.text = s.text;
  e.channel = o.channel.empty() ? s.channel : std::string_view(o.channel);
  return e;
}

OutTime out_time(const StoredEvent& s, Clock& clock) {
  if (s.undated) return {kNoDay, static_cast<int32_t>(s.instant / 60), static_cast<int32_t>(s.instant % 60)};
  return clock.at(s.instant);
}

// Text of an event in the output's charset, each piece as its line was.
class Recoding {
 public:
  explicit Recoding(Recoder* recoder) : recoder_(recoder) {}
  void apply(const StoredEvent& s, Event& e) {
    if (recoder_ == nullptr) return;
    std::string_view* fields[] = {&e.nick, &e.other, &e.host, &e.text, &e.channel};
    for (size_t i = 0; i < 5; ++i) {
      if (is_ascii(*fields[i])) continue;
      pieces_[i].assign(recoder_->convert_piece(*fields[i], s.utf8));
      *fields[i] = pieces_[i];
    }
  }

 private:
  Recoder* recoder_;
  std::string pieces_[5];
};

// A stretch of days written on a thread of its own: its blocks (with
// those of days before it that reach into it), its text, and where the
// writer stood at its start and end; or the nicks it names, in a first
// reading for the folds.
struct Piece {
  std::vector<std::shared_ptr<const BlockRecord>> blocks;
  int32_t lo = INT32_MIN, hi = INT32_MAX;  // its days of UTC
  bool first = false;   // the archive's first: written as from the start
  std::string text;
  std::string error;
  int32_t first_day = kNoDay;  // of its first dated event
  bool started = false;
  int32_t last_day = kNoDay;
  People::Warnings warnings;  // as the people would have given them, in order
  std::vector<std::pair<std::string, uint32_t>> collected;
};

// What pieces are written with: the run's, read only while they are.
struct PieceRun {
  const Options& o;
  const Setup& s;
  const Ranks& ranks;
  bool collect = false;  // the first reading, of the nicks alone
};

// What a thread writing pieces keeps from one to the next: its own copies
// of the run's people and converter, whose calls change them.
struct PieceThread {
  bool ready = false;
  std::optional<People> people;
  std::optional<Recoder> recoder;
};

// Writes a piece's events (or collects its nicks); a piece after the first
// one goes on from the date of its first dated event, whose date lines the
// joining writes. The people decide every nick of it afresh, as if it were
// the first piece: the joining drops the warnings given before.
void write_piece(Piece& p, const PieceRun& run, PieceThread& thread) {
  const Options& o = run.o;
  if (!thread.ready) {
    thread.ready = true;
    if (run.s.people && !thread.people) thread.people.emplace(*run.s.people);
    if (run.s.recoder && !run.collect && !thread.recoder.emplace().open(o.charset, o.from_charset, p.error)) {
      p.error = "cannot convert to " + o.charset + ": " + p.error;
      thread.ready = false;
      return;
    }
  }
  People* people = thread.people ? &*thread.people : nullptr;
  if (people != nullptr) {
    people->forget();
    people->warn_into(&p.warnings);
  }
  Recoding recoding(thread.recoder ? &*thread.recoder : nullptr);
  Clock clock(run.s.out_zone, run.s.out_zone);
  Output out(2 * Output::kRoom);  // a small buffer: the text is the piece's
  out.open_string(p.text);
  if (!run.collect) {
    size_t raw = 0;
    for (const auto& b : p.blocks) raw += b->size;
    p.text.reserve(raw + raw / 4);  // the log is about as long as the events' bytes
  }
  Writer writer(out);
  size_t at = 0;
  auto next = [&](std::string&) { return at == p.blocks.size() ? nullptr : p.blocks[at++].get(); };
  auto each = [&](int32_t, const std::vector<const StoredEvent*>& events) {
    for (const StoredEvent* s : events) {
      if (run.collect) {
        people->collect(as_event(*s, o));
        continue;
      }
      if (s->bot && o.ignore_bots) continue;
      Event e = as_event(*s, o);
      recoding.apply(*s, e);
      if (people != nullptr && !people->filter(e)) continue;
      OutTime t = out_time(*s, clock);
      if (!p.first && p.first_day == kNoDay && t.day != kNoDay) {
        p.first_day = t.day;
        writer.resume(t.day);
      }
      writer.write(e, t);
    }
  };
  bool ok = each_day(run.ranks, next, p.lo, p.hi, each, p.error);
  if (people != nullptr) people->warn_into(nullptr);
  if (run.collect) {
    if (ok) p.collected = people->take_collected();
    return;
  }
  if (ok) writer.finish();
  out.flush();
  if (!ok) return;
  p.started = writer.started();
  p.last_day = writer.last_day();
}

// How the archive is written: in loquax's layout through the people, or
// as JSON Lines.
class Sink {
 public:
  Sink(const Options& o, Setup& s, Output& out) : o_(o), s_(s), writer_(out), recoding_(s.recoding()),
                                                  clock_(s.out_zone, s.out_zone), json_(out) {}
  bool open(std::string& error) { return o_.export_format.empty() || json_.open(o_.from_charset, error); }
  void collect(const StoredEvent& s) {
    Event e = as_event(s, o_);
    s_.folding()->collect(e);
  }
  void write(const StoredEvent& s, const std::vector<SourceRecord>& sources) {
    if (s.bot && o_.ignore_bots) return;
    if (!o_.export_format.empty()) {
      if (s_.people) {
        Event e = as_event(s, o_);
        if (!s_.people->filter(e)) return;
        StoredEvent f = s;
        f.nick = e.nick;
        f.other = e.other;
        f.text = e.text;
        json_.write(f, source_name(s.source, sources));
        return;
      }
      json_.write(s, source_name(s.source, sources));
      return;
    }
    Event e = as_event(s, o_);
    recoding_.apply(s, e);
    if (s_.people && !s_.people->filter(e)) return;
    if (once_ && !s.undated && !once_->first(e, s.instant, side(s.source, sources), "")) return;
    writer_.write(e, out_time(s, clock_));
  }
  // Counts each message once across the platforms that the sources are
  // of: an IRC log's relay and the bridged side's export (their ids are
  // the archive's merge's to match).
  void count_once(const std::vector<SourceRecord>& sources) {
    for (const SourceRecord& r : sources) {
      if (platform_of(r.format) != platform_of(sources[0].format)) {
        once_.emplace();
        return;
      }
    }
  }
  void finish() { writer_.finish(); }

 private:
  std::string_view source_name(int64_t id, const std::vector<SourceRecord>& sources) {
    if (id != name_id_) {
      name_id_ = id;
      auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceRecord& r) { return r.id == id; });
      name_ = it == sources.end() ? std::string() : name_of(it->name);
    }
    return name_;
  }

  const Options& o_;
  Setup& s_;
  Writer writer_;
  Recoding recoding_;
  Clock clock_;
  JsonLines json_;
  int64_t name_id_ = -1;
  std::string name_;
  std::optional<Once> once_;
  int64_t side_id_ = -1;
  int side_ = 0;

  int side(int64_t id, const std::vector<SourceRecord>& sources) {
    if (id != side_id_) {
      side_id_ = id;
      auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceRecord& r) { return r.id == id; });
      side_ = it == sources.end() ? 0 : platform_of(it->format);
    }
    return side_;
  }
};

std::string damaged(const Archive& a, const std::string& error) {
  if (error.starts_with("the archive") || error.starts_with("cannot")) return error;
  return "the archive \"" + a.path() + "\" is damaged: " + error;
}

// Every event through the sink, a day at a time, on this thread.
bool write_in_order(Archive& a, const Options& o, Setup& s, Output& out) {
  auto ranks = source_ranks(a.sources());
  Sink sink(o, s, out);
  if (o.export_format.empty()) sink.count_once(a.sources());
  std::string error;
  if (!sink.open(error)) {
    fail(error);
    return false;
  }
  for (int pass = s.folding() != nullptr ? 0 : 1; pass < 2; ++pass) {
    auto each = [&](int32_t, const std::vector<const StoredEvent*>& events) {
      for (const StoredEvent* e : events) {
        if (pass == 0) sink.collect(*e);
        else sink.write(*e, a.sources());
      }
    };
    if (!a.start(error) || !each_day(ranks, ArchiveBlocks(a), INT32_MIN, INT32_MAX, each, error)) break;
    if (pass == 0) s.folding()->plan_folds();
  }
  if (!error.empty()) {
    fail(damaged(a, error));
    return false;
  }
  sink.finish();
  return true;
}

// Cuts the archive into pieces of days for the pool's threads, and gives
// each piece back to join(piece) in order, until it returns false; false,
// reported, on damage.
// A piece ends before the first day of a block once it holds wanted
// bytes: where no block of it reaches that day, or else, at four times
// that, with the blocks that reach into the next piece given to it too.
template <typename Join>
bool in_pieces(Archive& a, const PieceRun& run, unsigned threads, Join join) {
  // Each thread's people copied before any piece is joined: joining the
  // nicks collected adds to the run's people, which a copy made later
  // would both race with and count twice.
  std::vector<PieceThread> states(threads);
  if (run.s.people) {
    for (PieceThread& state : states) state.people.emplace(*run.s.people);
  }
  Pool<Piece, Piece> pool(threads, [&](Piece& p, unsigned thread) {
    write_piece(p, run, states[thread]);
    return std::move(p);
  });
  std::string error;
  if (!a.start(error)) {
    fail(damaged(a, error));
    return false;
  }
  bool bad = false;
  std::vector<std::string> texts;
  auto joined = [&]() {
    Piece p = pool.take();
    if (bad) return;
    if (!p.error.empty()) {
      fail(damaged(a, p.error));
      bad = true;
      return;
    }
    if (!join(p)) bad = true;
    p.text.clear();
    texts.push_back(std::move(p.text));  // its memory for a piece to come
  };
  const size_t wanted = piece_size();
  Piece piece;
  piece.first = true;
  size_t raw = 0;
  int32_t reach = INT32_MIN;  // the last day of the piece's blocks
  auto cut = [&](int32_t day) {
    Piece next;
    next.lo = day;
    if (!texts.empty()) {
      next.text = std::move(texts.back());
      texts.pop_back();
    }
    reach = INT32_MIN;
    for (const auto& b : piece.blocks) {
      if (b->last >= day) {
        next.blocks.push_back(b);
        reach = std::max(reach, b->last);
      }
    }
    piece.hi = day - 1;
    pool.give(std::move(piece));
    piece = std::move(next);
    raw = 0;
    while (pool.waiting() > threads) joined();
  };
  BlockRecord b;
  while (a.next(b, error)) {
    if (raw >= wanted && (b.day > reach || raw >= 4 * wanted)) cut(b.day);
    raw += b.size;
    reach = std::max(reach, b.last);
    piece.blocks.push_back(std::make_shared<const BlockRecord>(std::move(b)));
    b = BlockRecord{};
  }
  if (!piece.blocks.empty()) pool.give(std::move(piece));
  while (pool.waiting() > 0) joined();
  if (!error.empty() && !bad) {
    fail(damaged(a, error));
    bad = true;
  }
  return !bad;
}

// Every event in loquax's layout, pieces of days written on the pool's
// threads and joined in order; for the folds, the nicks of every piece
// collected first, as the pieces' order has them.
bool write_in_pieces(Archive& a, const Options& o, Setup& s, Output& out, unsigned threads) {
  auto ranks = source_ranks(a.sources());
  if (People* folding = s.folding()) {
    PieceRun collect{o, s, ranks, true};
    auto add = [&](Piece& p) {
      folding->add_collected(p.collected);
      return true;
    };
    if (!in_pieces(a, collect, threads, add)) return false;
    folding->plan_folds();
    folding->take_collected();  // planned: no thread needs them
  }
  PieceRun run{o, s, ranks};
  PieceThread own;  // of this thread, for a piece written again
  Writer joiner(out);
  std::unordered_set<std::string> warned;
  bool started = false;
  int32_t last_day = kNoDay;
  auto join = [&](Piece& p) {
    if (!p.first && !started) {
      // Nothing written before it: written again as from the start.
      p.first = true;
      p.text.clear();
      p.first_day = kNoDay;
      p.warnings.clear();
      write_piece(p, run, own);
      if (!p.error.empty()) {
        fail(damaged(a, p.error));
        return false;
      }
    }
    for (const auto& [nick, line] : p.warnings) {
      if (warned.insert(nick).second) std::fputs(line.c_str(), stderr);
    }
    if (started && p.first_day != kNoDay) {
      joiner.resume(last_day);
      joiner.move_to(p.first_day);
    }
    out.append(p.text);
    if (p.started) {
      started = true;
      if (p.last_day != kNoDay) last_day = p.last_day;
    }
    return true;
  };
  return in_pieces(a, run, threads, join);
}

// --check --archive: the sources, the dates covered, and every block read.
int check_archive(Archive& a) {
  ArchiveSummary summary;
  std::string error;
  if (!a.verify(summary, error)) {
    fail(error);
    return 1;
  }
  auto ranks = source_ranks(a.sources());
  uint64_t blocks = 0, stored = 0, bytes = 0, merged = 0;
  ArchiveBlocks all(a);
  auto next = [&](std::string& e) {
    const BlockRecord* b = all(e);
    if (b != nullptr) {
      ++blocks;
      stored += b->events;
      bytes += b->data.size();
    }
    return b;
  };
  auto each = [&](int32_t day, const std::vector<const StoredEvent*>& events) {
    if (day != kUndatedDay) summary.days.push_back(day);
    merged += events.size();
  };
  if (a.start(error)) each_day(ranks, next, INT32_MIN, INT32_MAX, each, error);
  if (!error.empty()) {
    fail(damaged(a, error));
    return 1;
  }
  auto date = [](int32_t d) {
    CivilDate c = civil_date(d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
    return std::string(text);
  };
  auto day_of = [](int64_t instant) { return static_cast<int32_t>(instant >= 0 ? instant / 86400 : (instant - 86399) / 86400); };
  std::printf("%s: an archive of version %d, %zu source%s, %llu events in %llu blocks of %llu bytes, %llu events once merged\n",
              a.path().c_str(), summary.version, a.sources().size(), a.sources().size() == 1 ? "" : "s",
              static_cast<unsigned long long>(stored), static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(merged));
  for (const SourceRecord& r : a.sources()) {
    std::printf("  %s: %s, %llu lines, %llu events", name_of(r.name).c_str(), r.format.c_str(),
                static_cast<unsigned long long>(r.lines), static_cast<unsigned long long>(r.events));
    if (r.dated) std::printf(", %s to %s", date(day_of(r.first)).c_str(), date(day_of(r.last)).c_str());
    std::printf("\n");
  }
  std::string ranges;
  for (size_t i = 0; i < summary.days.size();) {
    size_t j = i;
    while (j + 1 < summary.days.size() && summary.days[j + 1] == summary.days[j] + 1) ++j;
    if (!ranges.empty()) ranges += ", ";
    ranges += date(summary.days[i]);
    if (j > i) ranges += " to " + date(summary.days[j]);
    i = j + 1;
  }
  std::printf("dates covered (UTC): %s (%zu day%s)\n", ranges.empty() ? "none" : ranges.c_str(), summary.days.size(),
              summary.days.size() == 1 ? "" : "s");
  std::printf("every block verified\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int run_archive(const Options& o, Setup& s) {
  bool temporary = o.archive.empty();  // --export of the files alone
  bool nothing = o.export_format == "none";  // files added to the archive, nothing written
  if (nothing && (temporary || o.check)) {
    fail("--export none writes nothing: give --archive FILE and the files to add to it");
    return 1;
  }
  if (o.check && temporary) {
    fail("--check with --export checks nothing more than --check: give --archive FILE to check an archive");
    return 1;
  }
  if (o.check && !o.files.empty()) {
    fail("--check --archive checks the archive alone: give no files with it");
    return 1;
  }
  Archive a;
  std::string error;
  bool adding = temporary || !o.files.empty();
  if (!a.open(o.archive, adding, error)) {
    fail(error);
    return 1;
  }
  if (o.check) return check_archive(a);
  unsigned threads = thread_count();
  if (adding) {
    Importer importer(s, a, threads > 1 ? threads - 1 : 1, o.channel);
    std::vector<std::string> files = o.files.empty() ? std::vector<std::string>{"-"} : o.files;
    for (const std::string& path : files) {
      if (!importer.add(path)) return 1;
    }
    if (!importer.finish()) return 1;
  }
#ifdef __GLIBC__
  // The reading's buffers, freed on its threads, stay with the allocator's
  // arenas; given back, the writing's peak is its own.
  malloc_trim(0);
#endif
  if (nothing) {
    if (!a.commit(error)) {
      fail(error);
      return 1;
    }
    return 0;
  }
  Output out;
  if (o.output.empty()) {
    out.open_stdout();
  } else if (!out.open_file(o.output, error)) {
    fail("cannot write \"" + o.output + "\": " + error);
    return 1;
  }
  // Messages counted once across platforms are matched in one pass.
  bool platforms = std::any_of(a.sources().begin(), a.sources().end(),
                               [&](const SourceRecord& r) { return platform_of(r.format) != 0; });
  bool alone = !s.people || s.people->decides_each_alone();
  bool pieces = o.export_format.empty() && alone && !platforms && threads > 1;
  bool written = pieces ? write_in_pieces(a, o, s, out, threads) : write_in_order(a, o, s, out);
  if (!written) return 1;
  if (!out.commit(error)) {
    fail("cannot write \"" + (o.output.empty() ? std::string("standard output") : o.output) + "\": " + error);
    return 1;
  }
  if (!a.commit(error)) {
    fail(error);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace loquax::import
