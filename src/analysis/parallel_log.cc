#include "analysis/parallel_log.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "analysis/line_parser.h"
#include "analysis/split_log.h"
#include "base/thread_count.h"
#include "base/thread_pool.h"
#include "store/counter.h"
#include "store/fatal.h"
#include "store/line_reader.h"
#include "store/merge.h"
#include "store/piece_notes.h"
#include "store/user_shards.h"

namespace loquax {

namespace {

constexpr size_t kPieceBlock = size_t{256} << 10;  // a piece's read block
constexpr uint64_t kMinPiece = uint64_t{1} << 20;
constexpr uint64_t kMaxPiece = uint64_t{8} << 20;
// A thread adds its words to the store after a piece that brings them past
// this many (its users it hands on as PieceOptions says).
constexpr size_t kFlushWords = 32768;
// A thread hands its users on once it holds this many, or a share of the
// other when that is more.
constexpr int32_t kHandOnUsers = 2048;
constexpr int32_t kUsersOfAllThreads = 24576;

struct Piece {
  int32_t number = 0;  // from 1, in file order
  uint64_t begin = 0;
  uint64_t end = 0;  // UINT64_MAX: to the end of the file
  uint64_t seed = 0;
  PieceNotes notes;
  uint64_t stopped_at = 0;  // where its reading stopped: end, or before when its notes filled
  int read_error = 0;       // the errno of a read that ended it before its end
  bool done = false;
  std::exception_ptr error;
  bool no_memory = false;  // the error is memory that could not be had
};

// What the threads share, under the mutex; the words under words_mutex
// while the pieces are read. The threads hand their users to the shards
// and their words to words, which the store takes once every thread is
// done: until then a reading that runs short of memory leaves the store's
// users and words as they were. Pieces are cut as threads take them, and
// go once added up: only those being read or waiting to be added up are
// held.
struct Shared {
  std::unique_ptr<UserShards> users;
  UserTable credited;  // monologues that the seams between pieces make or take back
  WordIndex words;
  bool into_store = false;  // the rest of a piece was read into the store itself
  int32_t hand_on_users = 1;
  std::mutex words_mutex;
  int fd = -1;
  std::unique_ptr<PieceCuts> cuts;
  uint64_t cut_from = 0;  // where the next piece to cut starts
  bool all_cut = false;
  std::exception_ptr cut_error;  // of cutting a piece, thrown on once those before it are added up
  Random seeds;                  // of the pieces, in file order
  std::deque<Piece> pieces;      // from the first not added up to the last cut
  size_t next = 0;    // the first piece no thread has taken
  size_t merged = 0;  // the pieces added up
  size_t cut = 0;     // the pieces cut
  size_t ahead = 0;   // pieces that may be taken past the first not added up
  // The latest date named before each piece added up, by number - 1.
  std::vector<int32_t> latest_before;
  bool stop = false;
  std::exception_ptr last_error;  // of a thread adding its users and words at the end
  std::mutex mutex;
  std::condition_variable work;  // a piece to take, or stop
  std::condition_variable done;  // a piece is done
};

// One thread's store, taking the pieces it reads, and its reader.
struct Worker {
  explicit Worker(const Settings& settings) : reader(kPieceBlock) { store.settings() = settings; }
  Store store;
  LineReader reader;
};

void note_runs(PieceNotes& notes, const Store& store, const RunTracker& run) {
  if (run.user < 0) return;
  notes.one_run = run.first_length == 0;
  notes.first_nick.assign(store.users[notes.one_run ? run.user : run.first_user].nick.view());
  notes.first_length = notes.one_run ? run.length : run.first_length;
  notes.last_nick.assign(store.users[run.user].nick.view());
  notes.last_length = run.length;
}

// Hands the thread's users to the shards and starts them afresh; the
// authors that run names, when given, keep records (empty) under new ids.
void flush_users(Shared& shared, Worker& worker, RunTracker* run) {
  UserTable& users = worker.store.users;
  Text<kNickMax> first, last;
  if (run != nullptr && run->first_user >= 0) first.assign(users[run->first_user].nick.view());
  if (run != nullptr && run->user >= 0) last.assign(users[run->user].nick.view());
  shared.users->add(users, worker.store.rng, worker.store.hints);
  users.clear();
  if (run != nullptr && run->first_user >= 0) run->first_user = users.dichotomic(first.view(), false);
  if (run != nullptr && run->user >= 0) run->user = users.dichotomic(last.view(), false);
}

// Hands the thread's words on, and starts them afresh.
void flush_words(Shared& shared, Worker& worker) {
  std::lock_guard<std::mutex> lock(shared.words_mutex);
  shared.words.add_all(worker.store.words);
  worker.store.words.clear_keeping_room();
}

void read_piece(Shared& shared, Piece& piece, Worker& worker) {
  Store& store = worker.store;
  store.rng.seed(piece.seed);
  store.piece = &piece.notes;
  store.calendar.start_piece(piece.number);
  piece.notes.user_room = shared.hand_on_users;
  worker.reader.open_range(shared.fd, piece.begin, piece.end);
  RunTracker run;
  for (;;) {
    uint64_t from = worker.reader.offset();
    read_lines(store, worker.reader, run);
    bool more = worker.reader.offset() != from && !piece.notes.full();
    if (!more || store.users.nbusers() < shared.hand_on_users) break;
    flush_users(shared, worker, &run);
  }
  note_runs(piece.notes, store, run);
  piece.notes.take_counts(store);
  piece.stopped_at = worker.reader.offset();
  // A piece stopped by its notes is read on from there, reads and all.
  if (!piece.notes.full()) piece.read_error = worker.reader.error();
}

// Cuts the next piece, under the mutex.
void cut_piece(Shared& shared) {
  shared.pieces.emplace_back();
  Piece& piece = shared.pieces.back();
  piece.number = static_cast<int32_t>(++shared.cut);
  piece.begin = shared.cut_from;
  piece.seed = shared.seeds.next_wide();
  uint64_t start = 0;
  if (shared.cuts->next(start)) {
    piece.end = shared.cut_from = start;
  } else {
    piece.end = UINT64_MAX;
    shared.all_cut = true;
  }
}

// The next piece to read, cut when none waits; nullptr when all are taken.
// Under the mutex.
Piece* take_piece(Shared& shared) {
  if (shared.next == shared.cut && !shared.all_cut) {
    try {
      cut_piece(shared);
    } catch (...) {  // memory that cannot be had: the pieces before it are added up first
      shared.cut_error = std::current_exception();
      shared.all_cut = true;
      shared.done.notify_all();
    }
  }
  if (shared.next == shared.cut) return nullptr;
  return &shared.pieces[shared.next++ - shared.merged];
}

void work(Shared& shared, Worker& worker) {
  std::unique_lock<std::mutex> lock(shared.mutex);
  for (;;) {
    shared.work.wait(lock, [&] {
      return shared.stop || (shared.all_cut && shared.next == shared.cut) || shared.next < shared.merged + shared.ahead;
    });
    if (shared.stop) return;
    Piece* piece = take_piece(shared);
    std::exception_ptr exception_at_end;
    lock.unlock();
    try {
      if (piece != nullptr) read_piece(shared, *piece, worker);
      if (piece == nullptr) flush_users(shared, worker, nullptr);
      if (piece == nullptr || worker.store.words.size() > kFlushWords) flush_words(shared, worker);
    } catch (const std::bad_alloc&) {  // thrown on in order, like every error
      (piece != nullptr ? piece->error : exception_at_end) = std::current_exception();
      if (piece != nullptr) piece->no_memory = true;
    } catch (const fatal_error& e) {
      (piece != nullptr ? piece->error : exception_at_end) = std::current_exception();
      if (piece != nullptr) piece->no_memory = e.no_memory;
    } catch (...) {
      (piece != nullptr ? piece->error : exception_at_end) = std::current_exception();
    }
    lock.lock();
    if (piece == nullptr) {
      if (exception_at_end && !shared.last_error) shared.last_error = exception_at_end;
      return;
    }
    piece->done = true;
    shared.done.notify_all();
  }
}

// The bytes of a piece, about, unless splits are given.
uint64_t piece_bytes(uint64_t size, const PieceOptions& options) {
  if (options.piece_size != 0) return options.piece_size;
  uint64_t piece = size / (static_cast<uint64_t>(options.threads) * 8);
  return piece < kMinPiece ? kMinPiece : piece > kMaxPiece ? kMaxPiece : piece;
}

// What reading the piece in order would have written to the console: its
// diagnostics, numbered on from the lines before it, and the progress dots
// of its lines.
void write_console(Store& store, const PieceNotes& notes) {
  if (store.debug == kDebugNone) return;
  int64_t before = store.totallines;
  int64_t dot = (before / 10000 + 1) * 10000;
  auto dots_to = [&dot](int64_t lines) {
    for (; dot <= lines && dot <= INT32_MAX; dot += 10000) write_dot();
  };
  for (const PieceNotes::Issue& issue : notes.issues) {
    int64_t at = before + issue.lines;
    if (at > INT32_MAX) at = INT32_MAX;
    dots_to(at);
    // Each piece notes its first date line of no date; the run warns once.
    if (issue.kind == LineIssue::kNoDate && std::exchange(store.no_date_warned, true)) continue;
    for (int32_t i = 0; i < issue.repeat; ++i) write_issue(store, issue.kind, static_cast<int32_t>(at));
  }
  dots_to(before + notes.counts.totallines);
}

// Where the console lines of the readings of a log that ran short of memory
// stopped: the lines before this offset had theirs written, and a reading
// after cuts a piece there and writes only those of the lines after it.
struct Shown {
  uint64_t offset = 0;
};

// Reads the rest of a piece whose notes filled in order into the store,
// the run at the seam going on.
void read_rest(Store& store, int fd, const Piece& piece, LineReader& reader, Seam& seam) {
  reader.open_range(fd, piece.stopped_at, piece.end);
  RunTracker run;
  if (seam.length > 0) {
    run.user = store.users.dichotomic(seam.nick.view(), false);
    run.length = seam.length;
  }
  read_lines(store, reader, run);
  if (reader.error() != 0) throw read_error{reader.error()};
  if (run.user >= 0) {
    seam.nick.assign(store.users[run.user].nick.view());
    seam.length = run.length;
  }
}

void add_up(Store& store, Shared& shared, LineReader& reader, Shown& shown) {
  Seam seam;
  for (;;) {
    Piece* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.done.wait(lock, [&shared] {
        return shared.pieces.empty() ? shared.all_cut : shared.pieces.front().done;
      });
      if (shared.pieces.empty()) {
        if (shared.cut_error) std::rethrow_exception(shared.cut_error);
        return;
      }
      next = &shared.pieces.front();  // stays where it is while pieces are cut behind it
    }
    Piece& piece = *next;
    // A piece short of memory writes nothing: it is read again.
    if (piece.no_memory) std::rethrow_exception(piece.error);
    if (piece.end > shown.offset) write_console(store, piece.notes);
    if (piece.error) std::rethrow_exception(piece.error);
    if (piece.read_error != 0) throw read_error{piece.read_error};
    shared.latest_before.push_back(store.calendar.latest());
    add_piece(store, shared.credited, piece.notes, seam);
    if (piece.notes.full() && piece.stopped_at < piece.end) {
      std::lock_guard<std::mutex> lock(shared.words_mutex);
      shared.into_store = true;
      read_rest(store, shared.fd, piece, reader, seam);
    }
    if (piece.end > shown.offset) shown.offset = piece.end;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.pieces.pop_front();
      ++shared.merged;
    }
    shared.work.notify_all();
  }
}

// Reads the pieces on the pool's threads, one worker each, while the
// calling thread adds them up; they stop should the adding up throw, and
// have handed on their users and words once it returns.
void read_and_add_up(Store& store, Shared& shared, ThreadPool& pool, std::vector<std::unique_ptr<Worker>>& workers,
                     LineReader& rest, Shown& shown) {
  ThreadPool::Job job = [&shared, &workers](size_t t) { work(shared, *workers[t]); };
  pool.start(pool.size(), job);
  try {
    add_up(store, shared, rest, shown);
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.stop = true;
    }
    shared.work.notify_all();
    pool.finish();
    throw;
  }
  pool.finish();
}

// A user whose last line came in piece k spoke after the latest date named
// before the piece, which the piece could not know: their stamp keeps k
// until the pieces are added up. That date is at least every date of the
// pieces before k, so k and the latest date of k before the line tell it.
// So too for their first line.
void settle_seen(UserTable& users, const std::vector<int32_t>& latest_before) {
  auto settle = [&](int64_t& stamp) {
    int32_t piece = stamp_piece(stamp);
    if (piece == 0) return;
    int32_t day = stamp_day(stamp), before = latest_before[static_cast<size_t>(piece - 1)];
    stamp = seen_stamp(0, before > day ? before : day);
  };
  for (int32_t id = 0; id < users.nbusers(); ++id) {
    settle(users[id].seen);
    settle(users[id].first);
  }
}

// Few threads may hold more users each, for about the memory that many
// threads hold: they then hand on fewer records in all, every nick that
// comes again before the handing counted where it is.
int32_t hand_on_users(const PieceOptions& options) {
  if (options.hand_on_users > 0) return options.hand_on_users;
  int32_t share = kUsersOfAllThreads / (options.threads < 1 ? 1 : options.threads);
  return share > kHandOnUsers ? share : kHandOnUsers;
}

}  // namespace

PieceOptions pieces_from_environment() {
  PieceOptions options;
  options.threads = static_cast<int>(threads_from_environment(kMaxThreads));
  uint64_t piece = piece_size_from_environment();
  if (piece != 0) options.min_size = options.piece_size = piece;
  return options;
}

namespace {

// What a reading in pieces changes of the store before it adds the users
// and words: kept, so that a reading short of memory can start again.
struct Before {
  explicit Before(const Store& store) : counts(store.counts()), rng(store.rng), emoji(store.emoji) {
    std::copy(std::begin(store.lastdays), std::end(store.lastdays), lastdays);
    std::copy(std::begin(store.topics), std::end(store.topics), topics);
    std::copy(std::begin(store.urls), std::end(store.urls), urls);
  }
  void restore(Store& store) const {
    store.counts() = counts;
    store.rng = rng;
    store.emoji = emoji;
    std::copy(std::begin(lastdays), std::end(lastdays), store.lastdays);
    std::copy(std::begin(topics), std::end(topics), store.topics);
    std::copy(std::begin(urls), std::end(urls), store.urls);
  }
  PeriodCounts counts;
  Random rng;
  EmojiIndex emoji;
  daystat lastdays[kLastDays];
  topic topics[kSamples];
  url urls[kSamples];
};

enum class Outcome { read, one_piece, short_of_memory };

// Adds what the threads handed on to the store: past here, memory that
// cannot be had ends the run.
void take_users_and_words(Store& store, Shared& shared, ThreadPool& pool) {
  shared.users->add(shared.credited, store.rng, false);
  store.words.add_all(shared.words);  // into an empty index, a trade of places
  shared.users->add_to(store.users, store.rng, pool);
  settle_seen(store.users, shared.latest_before);
}

// One reading of the log in pieces on up to options.threads threads.
Outcome read_once(Store& store, int fd, uint64_t size, const PieceOptions& options, Shown& shown) {
  Shared shared;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<LineReader> rest;
  try {
    uint64_t piece = piece_bytes(size, options);
    shared.cuts = std::make_unique<PieceCuts>(fd, size, piece, options.splits, shown.offset);
    uint64_t second = 0;
    if (!shared.cuts->next(second)) return Outcome::one_piece;
    shared.fd = fd;
    shared.users = std::make_unique<UserShards>(options.threads);
    shared.hand_on_users = hand_on_users(options);
    // The draws that seed the pieces come from one of the store's, so the
    // run stays one sequence of chance from its seed.
    shared.seeds.seed(store.rng.next_wide());
    Piece& first = shared.pieces.emplace_back();
    first.number = 1;
    first.end = shared.cut_from = second;
    first.seed = shared.seeds.next_wide();
    shared.cut = 1;
    uint64_t most = options.splits.empty() ? size / piece + 1 : options.splits.size() + 1;
    size_t threads = options.threads < 1 ? 1 : static_cast<size_t>(options.threads);
    if (threads > most) threads = static_cast<size_t>(most);
    // Pieces in reading ahead of the first not added up: their notes wait.
    shared.ahead = 4 * threads;
    for (size_t t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>(store.settings()));
    rest = std::make_unique<LineReader>(kPieceBlock);
  } catch (const std::bad_alloc&) {
    return Outcome::short_of_memory;
  } catch (const fatal_error& e) {  // a store's first records could not be had
    if (!e.no_memory) throw;
    return Outcome::short_of_memory;
  }
  ThreadPool pool(workers.size());
  if (pool.size() == 0) return Outcome::short_of_memory;
  try {
    read_and_add_up(store, shared, pool, workers, *rest, shown);
    if (shared.last_error) std::rethrow_exception(shared.last_error);
    workers.clear();  // their memory goes before the store's table grows
  } catch (const std::bad_alloc&) {
    if (shared.into_store) fatal(kNoMemory);
    return Outcome::short_of_memory;
  } catch (const fatal_error& e) {
    if (!e.no_memory) throw;
    if (shared.into_store) fatal(kNoMemory);
    return Outcome::short_of_memory;
  }
  try {
    take_users_and_words(store, shared, pool);
  } catch (const std::bad_alloc&) {
    fatal(kNoMemory);
  }
  return Outcome::read;
}

// Reads the log in order, its console lines up to shown left out.
void read_in_order(Store& store, int fd, const Shown& shown) {
  LineReader reader(kPieceBlock);
  RunTracker run;
  Debug debug = store.debug;
  if (shown.offset > 0) {
    store.debug = kDebugNone;
    reader.open_range(fd, 0, shown.offset);
    try {
      read_lines(store, reader, run);
    } catch (...) {
      store.debug = debug;
      throw;
    }
    store.debug = debug;
    if (reader.error() != 0) throw read_error{reader.error()};
  }
  if (shown.offset == UINT64_MAX) return;
  reader.open_range(fd, shown.offset, UINT64_MAX);
  read_lines(store, reader, run);
  if (reader.error() != 0) throw read_error{reader.error()};
}

}  // namespace

bool parse_in_pieces(Store& store, int fd, uint64_t size, const PieceOptions& options) {
  if (size == 0) return false;
  std::optional<Before> before;
  try {
    before.emplace(store);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Shown shown;
  PieceOptions fewer = options;
  for (;;) {
    Outcome outcome = read_once(store, fd, size, fewer, shown);
    if (outcome == Outcome::read) return true;
    if (outcome == Outcome::one_piece) return false;
    // Short of memory, with nothing of the store's users and words
    // touched: fewer threads, which hold less, start again.
    before->restore(store);
    if (fewer.threads <= 1) break;
    fewer.threads /= 2;
    if (fewer.threads == 1 && options.splits.empty()) break;
  }
  read_in_order(store, fd, shown);
  return true;
}

}  // namespace loquax
