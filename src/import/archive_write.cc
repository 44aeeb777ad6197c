#include "import/archive_write.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/thread_count.h"
#include "base/thread_pool.h"
#include "import/archive_blocks.h"
#include "import/archive_days.h"
#include "import/export_jsonl.h"
#include "import/once.h"

namespace loquax::import {

namespace {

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
  std::vector<People::Collected> collected;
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
  void write(const StoredEvent& s, const std::vector<SourceRecord>& sources) {
    if (s.bot && o_.ignore_bots) return;
    if (!o_.export_format.empty()) {
      if (s_.people || once_) {
        Event e = as_event(s, o_);
        if (s_.people && !s_.people->filter(e)) return;
        if (once_ && !s.undated && !once_->first(e, s.instant, side(s.source, sources), "")) return;
        if (!s_.people) {
          json_.write(s, source_name(s.source, sources));
          return;
        }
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

}  // namespace

std::string damaged(const Archive& a, const std::string& error) {
  if (error.starts_with("the archive") || error.starts_with("cannot")) return error;
  return "the archive \"" + a.path() + "\" is damaged: " + error;
}

// Every event through the sink, a day at a time, on this thread.
bool write_in_order(Archive& a, const Options& o, Setup& s, Output& out) {
  auto ranks = source_ranks(a.sources());
  Sink sink(o, s, out);
  sink.count_once(a.sources());
  std::string error;
  if (!sink.open(error)) {
    fail(error);
    return false;
  }
  auto each = [&](int32_t, const std::vector<const StoredEvent*>& events) {
    for (const StoredEvent* e : events) sink.write(*e, a.sources());
  };
  if (!a.start(error) || !each_day(ranks, ArchiveBlocks(a), INT32_MIN, INT32_MAX, each, error)) {
    fail(damaged(a, error));
    return false;
  }
  sink.finish();
  return true;
}

namespace {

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
  InOrder<Piece, Piece> pool(threads, [&](Piece& p, size_t thread) {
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
  const size_t asked = piece_size_from_environment(), wanted = asked != 0 ? asked : kBlockRaw;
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
    while (!bad && pool.waiting() > threads) joined();
  };
  BlockRecord b;
  // Once a piece failed, and its one line is written, the pieces after it
  // are left to the pool: taken, one short of memory would add a line.
  while (!bad && a.next(b, error)) {
    if (raw >= wanted && (b.day > reach || raw >= 4 * wanted)) cut(b.day);
    raw += b.size;
    reach = std::max(reach, b.last);
    piece.blocks.push_back(std::make_shared<const BlockRecord>(std::move(b)));
    b = BlockRecord{};
  }
  if (!bad && !piece.blocks.empty()) pool.give(std::move(piece));
  while (!bad && pool.waiting() > 0) joined();
  if (!error.empty() && !bad) {
    fail(damaged(a, error));
    bad = true;
  }
  return !bad;
}

}  // namespace

// In pieces, the nicks of every piece are added as the pieces' order has
// them, which is the order of the reading on one thread.
bool collect_nicks(Archive& a, const Options& o, Setup& s, unsigned threads, bool pieces) {
  People* people = s.collecting();
  if (people == nullptr) return true;
  auto ranks = source_ranks(a.sources());
  if (pieces) {
    PieceRun collect{o, s, ranks, true};
    auto add = [&](Piece& p) {
      people->add_collected(p.collected);
      return true;
    };
    if (!in_pieces(a, collect, threads, add)) return false;
  } else {
    std::string error;
    auto each = [&](int32_t, const std::vector<const StoredEvent*>& events) {
      for (const StoredEvent* e : events) people->collect(as_event(*e, o));
    };
    if (!a.start(error) || !each_day(ranks, ArchiveBlocks(a), INT32_MIN, INT32_MAX, each, error)) {
      fail(damaged(a, error));
      return false;
    }
  }
  people->plan();
  people->take_collected();  // planned: no thread needs them
  return true;
}

// Every event in loquax's layout, pieces of days written on the pool's
// threads and joined in order.
bool write_in_pieces(Archive& a, const Options& o, Setup& s, Output& out, unsigned threads) {
  auto ranks = source_ranks(a.sources());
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

}  // namespace loquax::import
