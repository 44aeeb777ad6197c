/*
 * Stores and reads back the compressed event blocks of one SQLite file, inside the transaction
 * that lasts the whole run. Writers change rows through add() and remove(), which keep the block
 * and event totals in memory until commit() stores them with a check. Readers walk the blocks with
 * start() and next(), where read_block() verifies each row, takes a packed block's bytes from its
 * pack, and next() finally compares what was read with the totals. A failed statement ends in
 * failed(), after which usable() refuses further work with the same error, except in a repair's
 * reading.
 */
#include "import/archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/civil_days.h"
#include "base/hash.h"
#include "import/archive_sql.h"
#include "import/day_block.h"

namespace loquax::import {

namespace {

// What SQLite's failure of code on db was (otherwise, by default db's
// message): its "disk I/O error" of a write past ulimit -f, a full disk or
// too many open files says what the system said.
std::string said(sqlite3* db, int code, const char* otherwise = nullptr) {
  int system = sqlite3_system_errno(db);
  if (system == 0) sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &system);
  // The low byte of an extended result code is its primary code: SQLITE_IOERR_WRITE, 778, gives
  // 10, SQLITE_IOERR.
  int primary = code & 0xFF;
  // The system's error explains only these three kinds of failure; with another code it may be
  // left over from an earlier call.
  if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN)) {
    return std::strerror(system);
  }
  return otherwise != nullptr ? otherwise : sqlite3_errmsg(db);
}

}  // namespace

int64_t totals_check(uint64_t blocks, uint64_t events) {
  // The shift clears the top bit, so the check is never negative as a signed 64-bit integer of
  // SQLite.
  return static_cast<int64_t>(mix_in(mix_in(0x5851F42D4C957F2Dull, blocks), events) >> 1);
}

int64_t block_check(const BlockRecord& b) {
  // The hash covers data as the row stores it. A packed block's row stores none, so its check must
  // be computed while data is still empty.
  uint64_t h = hash_bytes(b.data);
  for (uint64_t v : {static_cast<uint64_t>(b.source), static_cast<uint64_t>(b.day), static_cast<uint64_t>(b.part),
                     uint64_t{b.events}, b.size}) {
    h = mix_in(h, v);
  }
  // The check of a block of one day is that of version 1, which had no last day.
  if (b.last != b.day) h = mix_in(h, static_cast<uint64_t>(b.last));
  // Mixed in only for a packed block, so that one stored alone keeps the check it would have
  // without these fields.
  if (b.pack != 0) h = mix_in(mix_in(h, static_cast<uint64_t>(b.pack)), b.at);
  return static_cast<int64_t>(h >> 1);
}

int64_t pack_check(uint64_t blocks, uint64_t size, std::string_view data) {
  return static_cast<int64_t>(mix_in(mix_in(hash_bytes(data), blocks), size) >> 1);
}

// A packed block already got its decompressed bytes from read_block(); decompressing them again
// would fail or give garbage.
bool block_bytes(const BlockRecord& b, std::string& raw, std::string& error) {
  if (b.pack == 0) return decompress_block(b.data, b.size, raw, error);
  raw = b.data;
  return true;
}

// Each line is hashed alone before it is folded in, so where lines end counts as well as their
// bytes. The new b depends on the new a: swapping the two statements would change the hashes, and
// sources already recorded would no longer be recognised.
void LineHash::add(std::string_view line) {
  uint64_t h = hash_bytes(line);
  a = detail::mix(a ^ h, 0xA0761D6478BD642Full);
  b = detail::mix(b + h, 0xE7037ED1A0B428DBull) ^ a;
}

Archive::~Archive() {
  // A statement left open would make sqlite3_close_v2() put off the real close, and the file would
  // stay open while new_file_ is discarded.
  sqlite3_finalize(blocks_);
  if (db_ != nullptr) {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  new_file_.discard();  // after SQLite's close, for the reason commit() gives
}

// Returns false on every path, so that callers can return its result directly. Once the run is
// broken it repeats the first error, since later failures only follow from that one.
bool Archive::failed(const char* what, std::string& error) {
  if (broken_) {
    error = broken_error_;
    return false;
  }
  // Read before any other statement runs on db_: the ROLLBACK below would replace SQLite's code
  // and message with its own.
  int code = db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_ERROR;
  std::string detail = db_ != nullptr ? said(db_, code) : "out of memory";
  if (std::string problem = side_file_problem(path_); (code & 0xFF) == SQLITE_CANTOPEN && !problem.empty()) {
    error = problem;
  } else {
    switch (code & 0xFF) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
        error = "the archive \"" + path_ + "\" is damaged: " + detail;
        break;
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        error = "the archive \"" + path_ + "\" is in use by another run: gave up waiting for it";
        break;
      default:
        error = std::string("cannot ") + what + " the archive \"" + path_ + "\": " + detail;
    }
  }
  // After a full disk or an I/O error SQLite may have rolled the
  // transaction back by itself: a statement after it would run alone,
  // committed at once. The run's changes end here, all of them. A
  // repair's reading of a damaged file alone reads on past what SQLite
  // cannot read, and writes nothing.
  if (damaged_ok_) return false;
  broken_ = true;
  broken_error_ = error;
  sqlite3_finalize(blocks_);
  blocks_ = nullptr;
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

bool Archive::usable(std::string& error) {
  // SQLite's autocommit is off inside a transaction, so finding it on after the run began means
  // that the transaction is gone. This also refuses statements after a commit(), when db_ may be
  // null.
  if (!broken_ && begun_ && !damaged_ok_ && (db_ == nullptr || sqlite3_get_autocommit(db_) != 0)) {
    broken_ = true;
    broken_error_ = "cannot use the archive \"" + path_ + "\": its transaction ended before the run did";
  }
  if (!broken_) return true;
  error = broken_error_;
  return false;
}

// Runs one or more statements separated by semicolons and stops at the first that fails. It takes
// no lock itself: begin_file(), end_file() and commit() call it with mutex_ held.
bool Archive::exec(const char* sql, std::string& error) {
  if (!usable(error)) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  return failed(writing_ ? "write" : "read", error);
}

// The order is that of the column numbers in read_block(), so both must change together. A column
// the version lacks comes as NULL, which SQLite reads as 0: no pack. A row without last covers one
// day, hence the coalesce to day.
const char* Archive::block_columns() const {
  switch (version_) {
    case 1: return "source, day, part, events, size, data, checked, day, NULL, NULL";
    case 2: return "source, day, part, events, size, data, checked, coalesce(last, day), NULL, NULL";
    default: return "source, day, part, events, size, data, checked, coalesce(last, day), pack, at";
  }
}

bool Archive::last_block(int64_t source, BlockRecord& b, bool& found, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  std::string sql = std::string("SELECT ") + block_columns() + " FROM blocks WHERE source = ?1 ORDER BY part DESC LIMIT 1";
  Statement s(db_, sql.c_str());
  if (!s) return failed("read", error);
  s.bind(1, source);
  int rc = sqlite3_step(s.get());
  // Set before the row is verified: a damaged block gives found true and a return of false, a
  // source without blocks found false and true.
  found = rc == SQLITE_ROW;
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return failed("read", error);
  return read_block(s.get(), b, error);
}

// Passing the part of each block found walks a source's blocks in order. Parts need not be
// consecutive: with 0, 1 and 4 stored, a call with 1 finds 4.
bool Archive::block_after(int64_t source, int32_t part, BlockRecord& b, bool& found, std::string& error) {
  std::lock_guard lock(mutex_);
  std::string sql =
      std::string("SELECT ") + block_columns() + " FROM blocks WHERE source = ?1 AND part > ?2 ORDER BY part LIMIT 1";
  Statement s(db_, sql.c_str());
  if (!s) return failed("read", error);
  s.bind(1, source);
  s.bind(2, part);
  int rc = sqlite3_step(s.get());
  found = rc == SQLITE_ROW;
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return failed("read", error);
  return read_block(s.get(), b, error);
}

bool Archive::add(const BlockRecord& given, std::string& error) {
  // A block read from a pack (as a repair copies it) is stored alone, its
  // bytes compressed again; the end of the run puts it into a pack.
  BlockRecord alone;
  if (given.pack != 0) {
    alone = given;
    alone.pack = 0;
    alone.at = 0;
    alone.data = compress_bytes(given.data, kBlockLevel);
    if (alone.data.empty()) {
      error = "cannot compress a block of events";
      return false;
    }
  }
  const BlockRecord& b = given.pack != 0 ? alone : given;
  // Taken only after the compression above, so that other threads need not wait for it.
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  Statement s(db_, "INSERT INTO blocks(source, day, part, events, size, data, checked, last)"
                   " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!s) return failed("write", error);
  s.bind(1, b.source);
  s.bind(2, b.day);
  s.bind(3, b.part);
  s.bind(4, int64_t{b.events});
  s.bind(5, static_cast<int64_t>(b.size));
  s.bind_static(6, b.data);
  // Computed from b, not from given: for a block out of a pack the data and pack number stored
  // differ from those read.
  s.bind(7, block_check(b));
  s.bind(8, b.last);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  ++blocks_count_;
  events_count_ += b.events;
  return true;
}

// Expects a block as it was read from the archive, because the totals fall by b.events and not by
// what the deleted row held. The day is matched too, since parts in version 1 are numbered within
// a source and day and may repeat across days.
bool Archive::remove(const BlockRecord& b, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  Statement s(db_, "DELETE FROM blocks WHERE source = ?1 AND part = ?2 AND day = ?3");
  if (!s) return failed("write", error);
  s.bind(1, b.source);
  s.bind(2, b.part);
  s.bind(3, b.day);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  --blocks_count_;
  events_count_ -= b.events;
  return true;
}

bool Archive::start(std::string& error) {
  if (!usable(error)) return false;
  // Drops a reading that was not finished, so that the counts below start again together with the
  // new statement.
  sqlite3_finalize(blocks_);
  blocks_ = nullptr;
  blocks_read_ = events_read_ = 0;
  std::string sql = std::string("SELECT ") + block_columns() + " FROM blocks ORDER BY day, source, part";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &blocks_, nullptr) != SQLITE_OK) {
    return failed("read", error);
  }
  return true;
}

bool Archive::block_rows(std::vector<int64_t>& rows, std::string& error) {
  if (!usable(error)) return false;
  // A scan of the table itself still finds the rows that a damaged index would miss.
  Statement s(db_, "SELECT rowid FROM blocks NOT INDEXED");
  if (!s) return failed("read", error);
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(s.get(), 0));
  return rc == SQLITE_DONE || failed("read", error);
}

Archive::Row Archive::block_at(int64_t row, BlockRecord& b, std::string& error) {
  if (!usable(error)) return Row::unreadable;
  std::string sql = std::string("SELECT ") + block_columns() + " FROM blocks WHERE rowid = ?1";
  Statement s(db_, sql.c_str());
  if (!s) return failed("read", error), Row::unreadable;
  s.bind(1, row);
  if (sqlite3_step(s.get()) == SQLITE_ROW) return read_block(s.get(), b, error) ? Row::sound : Row::damaged;
  // Called before the next statement, which would replace the error. In a repair's reading it does
  // not break the run, so the row can be tried once more.
  failed("read", error);
  // What the row's start still gives, before its data, to name it by.
  Statement head(db_, "SELECT source, day, events FROM blocks WHERE rowid = ?1");
  // Clears what the failed reading or an earlier call left in b. If the shorter query fails too,
  // the caller sees zeros.
  b = BlockRecord{};
  if (head) {
    head.bind(1, row);
    if (sqlite3_step(head.get()) == SQLITE_ROW) {
      b.source = sqlite3_column_int64(head.get(), 0);
      b.day = b.last = sqlite3_column_int(head.get(), 1);
      b.events = static_cast<uint32_t>(sqlite3_column_int64(head.get(), 2));
    }
  }
  return Row::unreadable;
}

bool Archive::next(BlockRecord& b, std::string& error) {
  // An empty error with a return of false then means the end of the blocks, and a filled one means
  // a failure.
  error.clear();
  for (;;) {
    if (!usable(error) || blocks_ == nullptr) return false;
    int rc = sqlite3_step(blocks_);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(blocks_);
      blocks_ = nullptr;
      // Comparable only here, once every row was stepped through. With totals of 12 blocks and 11
      // rows found, a block was lost without leaving a damaged row behind.
      if ((blocks_read_ != blocks_count_ || events_read_ != events_count_) && !damaged_ok_) {
        error = "the archive \"" + path_ + "\" is damaged: it holds " + std::to_string(blocks_read_) + " blocks of " +
                std::to_string(events_read_) + " events, its totals say " + std::to_string(blocks_count_) + " of " +
                std::to_string(events_count_);
        if (on_damage_) {
          on_damage_(nullptr, error);
          error.clear();
        }
      }
      return false;
    }
    if (rc != SQLITE_ROW) return failed("read", error);
    bool sound = read_block(blocks_, b, error);
    // A damaged block is counted as well, with the events its row gives, so that it is not
    // reported a second time as a wrong total.
    ++blocks_read_;
    events_read_ += b.events;
    if (sound || !on_damage_) return sound;
    on_damage_(&b, error);
    error.clear();
  }
}

bool Archive::read_block(sqlite3_stmt* s, BlockRecord& b, std::string& error) {
  b.source = sqlite3_column_int64(s, 0);
  b.day = sqlite3_column_int(s, 1);
  b.part = sqlite3_column_int(s, 2);
  b.events = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
  b.size = static_cast<uint64_t>(sqlite3_column_int64(s, 4));
  b.data = column_text(s, 5);
  b.last = sqlite3_column_int(s, 7);
  b.pack = sqlite3_column_int64(s, 8);
  b.at = static_cast<uint32_t>(sqlite3_column_int64(s, 9));
  // Verified before the pack is opened, while data still holds what the row stores. A row that
  // names a pack and also holds data of its own is damaged.
  if (b.last < b.day || sqlite3_column_int64(s, 6) != block_check(b) || (b.pack != 0 && !b.data.empty())) {
    error = "the archive \"" + path_ + "\" is damaged: a block of " + describe(b) + " does not match its check";
    return false;
  }
  if (b.pack == 0) return true;
  // Held until the block's bytes are in b, since another thread's load_pack() could replace the
  // pack in its slot. Some callers already hold mutex_, so code that holds pack_mutex_ must not
  // wait for mutex_.
  std::lock_guard lock(pack_mutex_);
  std::string why;
  const PackReader* pack = load_pack(b.pack, why);
  if (pack != nullptr && (!pack->block(b.at, b.data) || b.data.size() != b.size)) why = "it is not in its pack";
  if (why.empty()) return true;
  error = "the archive \"" + path_ + "\" is damaged: a block of " + describe(b) + ": " + why;
  return false;
}

bool Archive::begin_file(std::string& error) {
  std::lock_guard lock(mutex_);
  // The totals live outside SQLite, which cannot roll them back. There is one pair of saved
  // values, so one file must end before the next begins.
  blocks_before_ = blocks_count_;
  events_before_ = events_count_;
  return exec("SAVEPOINT file", error);
}

bool Archive::end_file(bool keep, std::string& error) {
  std::lock_guard lock(mutex_);
  if (keep) return exec("RELEASE file", error);
  // With 10 blocks at begin_file() and 3 added since, the count goes from 13 back to 10, in step
  // with the rows undone below.
  blocks_count_ = blocks_before_;
  events_count_ = events_before_;
  // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it. The
  // run's own transaction goes on.
  return exec("ROLLBACK TO file; RELEASE file", error);
}

bool Archive::commit(std::string& error) {
  std::lock_guard lock(mutex_);
  if (!writing_) return true;
  // One string for exec(), with COMMIT last: if an update fails, COMMIT is not reached and
  // failed() rolls the run back, so the blocks never become permanent without their totals.
  std::string sql = "UPDATE meta SET value = " + std::to_string(blocks_count_) + " WHERE key = 'blocks';"
                    "UPDATE meta SET value = " + std::to_string(events_count_) + " WHERE key = 'events';"
                    "UPDATE meta SET value = " + std::to_string(totals_check(blocks_count_, events_count_)) +
                    " WHERE key = 'checked'; COMMIT";
  // An unfinished reading would keep its lock on the file past COMMIT and put off the close below.
  sqlite3_finalize(blocks_);
  blocks_ = nullptr;
  if (!exec(sql.c_str(), error)) return false;
  // An archive that existed before is complete at this point; only a new one still has to take its
  // name.
  if (new_file_.new_path().empty()) return true;
  // A new archive, committed to its own file, takes its name once SQLite
  // has let go of the file, whose locks a close of any other descriptor of
  // it would drop.
  sqlite3_close_v2(db_);
  db_ = nullptr;
  if (new_file_.commit_new()) return true;
  error = "cannot create the archive \"" + path_ + "\": " +
          (errno == EEXIST ? std::string("another run created it meanwhile; run again to add to it")
                           : std::strerror(errno));
  return false;
}

// Checks the structure of the database and fills in version and bytes of the summary, no other
// field. Blocks are compared with their own checks where they are read, in read_block().
bool Archive::verify(ArchiveSummary& summary, std::string& error) {
  if (!usable(error)) return false;
  summary.version = version_;
  Statement check(db_, "PRAGMA quick_check");
  if (!check) return failed("read", error);
  // SQLite's report runs to a line a page; the user gets the first problem
  // and how many more there are.
  std::vector<std::string> problems;
  int rc;
  while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
    std::string text = column_text(check.get(), 0);
    // Cuts the report into lines. The last line ends at the text's size, so the next start lies
    // past it and the loop stops.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      if (line != "ok" && !line.empty() && !line.starts_with("*** in database")) problems.push_back(line);
    }
  }
  if (rc != SQLITE_DONE) return failed("read", error);
  if (!problems.empty()) {
    error = "the archive \"" + path_ + "\" is damaged: " + problems[0];
    if (problems.size() > 1) {
      error += " (and " + std::to_string(problems.size() - 1) +
               (problems.size() == 2 ? " more problem)" : " more problems)");
    }
    return false;
  }
  // The packs table is read only from version 3 on. The sum over no rows is NULL, and NULL plus a
  // number is NULL, so without coalesce an empty table would wipe out the other's size.
  Statement bytes(db_, version_ >= 3 ? "SELECT (SELECT coalesce(sum(length(data)), 0) FROM blocks) +"
                                       " (SELECT coalesce(sum(length(data)), 0) FROM packs)"
                                     : "SELECT coalesce(sum(length(data)), 0) FROM blocks");
  if (!bytes || sqlite3_step(bytes.get()) != SQLITE_ROW) return failed("read", error);
  summary.bytes = static_cast<uint64_t>(sqlite3_column_int64(bytes.get(), 0));
  return true;
}

std::string days_text(int32_t day, int32_t last) {
  // Tested first, because this value marks the lack of a date and must not reach iso_date(); last
  // is ignored then.
  if (day == kUndatedDay) return "undated";
  return last > day ? iso_date(day) + " to " + iso_date(last) : iso_date(day);
}

std::string block_text(int64_t source, const std::string* name, int32_t day, int32_t last, uint64_t events) {
  std::string text = "the source " + std::to_string(source);
  text += name != nullptr ? " \"" + *name + "\"" : std::string(" (no record of it)");
  return text + " (" + days_text(day, last) + ", " + std::to_string(events) + (events == 1 ? " event)" : " events)");
}

std::string Archive::describe(const BlockRecord& b) const {
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const SourceRecord& r) { return r.id == b.source; });
  std::string name;
  // The name "-" stands for standard input in the records and is spelled out for messages.
  if (it != sources_.end()) name = it->name == "-" ? "standard input" : it->name;
  return block_text(b.source, it != sources_.end() ? &name : nullptr, b.day, b.last, b.events);
}

bool Archive::copy_to(const std::string& path, std::string& error) {
  if (!usable(error)) return false;
  sqlite3* copy = nullptr;
  // Builds the message before closing copy, because the text of sqlite3_errmsg() belongs to that
  // connection. Closing a null connection does nothing, so this also serves when the open gave
  // none.
  auto give_up = [&](const std::string& detail) {
    error = "cannot write \"" + path + "\": " + detail;
    sqlite3_close_v2(copy);
    return false;
  };
  if (sqlite3_open_v2(path.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    return give_up(copy != nullptr ? sqlite3_errmsg(copy) : "out of memory");
  }
  // This run's read transaction holds the file as it is: the copy is
  // made in one step, which no run's commit can come between.
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
  if (backup == nullptr) return give_up(sqlite3_errmsg(copy));
  int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  // The file written is new, so these codes speak of the archive being read, and the message names
  // that one.
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    sqlite3_close_v2(copy);
    error = "the archive \"" + path_ + "\" is damaged: " + sqlite3_errstr(rc);
    return false;
  }
  if (rc != SQLITE_DONE) return give_up(said(copy, rc, sqlite3_errstr(rc)));
  // Unlike sqlite3_close_v2(), this reports a connection that cannot be closed yet instead of
  // putting the close off, so success means that the copy was really closed.
  if (sqlite3_close(copy) != SQLITE_OK) return give_up(sqlite3_errmsg(copy));
  return true;
}

}  // namespace loquax::import
