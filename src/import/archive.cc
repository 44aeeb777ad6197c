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

// "LQXA" in the database header: a file of SQLite's that is an archive of ours.
constexpr int kApplicationId = 0x4C515841;
// How long a run waits for another that writes the archive.
constexpr int kWaitMs = 10 * 60 * 1000;

uint64_t mix_in(uint64_t h, uint64_t v) { return detail::mix(h ^ v, 0x9E3779B97F4A7C15ull) + v; }

std::string hash_blob(const LineHash& h) {
  std::string s(16, '\0');
  std::memcpy(s.data(), &h.a, 8);
  std::memcpy(s.data() + 8, &h.b, 8);
  return s;
}

bool blob_hash(const void* p, int n, LineHash& h) {
  if (p == nullptr || n != 16) return false;
  std::memcpy(&h.a, p, 8);
  std::memcpy(&h.b, static_cast<const char*>(p) + 8, 8);
  return true;
}

int64_t source_check(const SourceRecord& s) {
  uint64_t h = hash_bytes(s.name);
  for (uint64_t v : {hash_bytes(s.format), static_cast<uint64_t>(s.device), static_cast<uint64_t>(s.inode),
                     s.offset, s.lines, s.hash.a, s.hash.b, s.head_lines, s.head.a, s.head.b, s.tail, s.events,
                     static_cast<uint64_t>(s.first), static_cast<uint64_t>(s.last), uint64_t{s.dated},
                     hash_bytes(s.resume)}) {
    h = mix_in(h, v);
  }
  return static_cast<int64_t>(h >> 1);
}

int64_t totals_check(uint64_t blocks, uint64_t events) {
  return static_cast<int64_t>(mix_in(mix_in(0x5851F42D4C957F2Dull, blocks), events) >> 1);
}

// Each step makes the layout of one version from that of the version
// before it, in the run's transaction: the file created empty takes every
// step, a file of an earlier version the steps after its own.
std::string layout_1() {
  return "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
         "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
         "CREATE TABLE sources(id INTEGER PRIMARY KEY, name TEXT NOT NULL, format TEXT NOT NULL,"
         " device INTEGER NOT NULL, inode INTEGER NOT NULL, offset INTEGER NOT NULL,"
         " lines INTEGER NOT NULL, hash BLOB NOT NULL, head_lines INTEGER NOT NULL,"
         " head BLOB NOT NULL, tail INTEGER NOT NULL, events INTEGER NOT NULL,"
         " first INTEGER NOT NULL, last INTEGER NOT NULL, dated INTEGER NOT NULL,"
         " resume BLOB NOT NULL, checked INTEGER NOT NULL);"
         "CREATE TABLE blocks(source INTEGER NOT NULL, day INTEGER NOT NULL, part INTEGER NOT NULL,"
         " events INTEGER NOT NULL, size INTEGER NOT NULL, data BLOB NOT NULL, checked INTEGER NOT NULL);"
         "CREATE UNIQUE INDEX blocks_by_day ON blocks(day, source, part);"
         "INSERT INTO meta VALUES('blocks', 0), ('events', 0), ('checked', " +
         std::to_string(totals_check(0, 0)) + ");";
}

// Blocks of several days, their last day NULL in the blocks of version 1
// (of one day), and the parts numbered per source.
std::string layout_2() {
  return "ALTER TABLE blocks ADD COLUMN last INTEGER;"
         "CREATE INDEX blocks_by_source ON blocks(source, part);";
}

// Small blocks of any sources compressed together in packs: a block of a
// pack keeps its row, its data empty, with its pack and its place there.
std::string layout_3() {
  return "CREATE TABLE packs(id INTEGER PRIMARY KEY, blocks INTEGER NOT NULL, size INTEGER NOT NULL,"
         " data BLOB NOT NULL, checked INTEGER NOT NULL);"
         "ALTER TABLE blocks ADD COLUMN pack INTEGER;"
         "ALTER TABLE blocks ADD COLUMN at INTEGER;"
         "CREATE INDEX blocks_loose ON blocks(day, size) WHERE pack IS NULL;"
         "CREATE INDEX blocks_by_pack ON blocks(pack, at) WHERE pack IS NOT NULL;";
}

// The people who asked to be left out, kept as keyed hashes of their
// nicks, and the key, made with the first of them.
std::string layout_4() {
  return "CREATE TABLE opt_outs(hash BLOB PRIMARY KEY) WITHOUT ROWID;"
         "CREATE TABLE secrets(name TEXT PRIMARY KEY, value BLOB NOT NULL);";
}

// The step to version N is kLayoutSteps[N - 1].
constexpr std::string (*kLayoutSteps[])() = {layout_1, layout_2, layout_3, layout_4};
static_assert(std::size(kLayoutSteps) == kArchiveVersion, "a step for every version of the layout");

// What SQLite's failure of code on db was (otherwise, by default db's
// message): its "disk I/O error" of a write past ulimit -f, a full disk or
// too many open files says what the system said.
std::string said(sqlite3* db, int code, const char* otherwise = nullptr) {
  int system = sqlite3_system_errno(db);
  if (system == 0) sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &system);
  int primary = code & 0xFF;
  if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN)) {
    return std::strerror(system);
  }
  return otherwise != nullptr ? otherwise : sqlite3_errmsg(db);
}

// What a file that should be a regular one is instead, for a message.
std::string kind_of(mode_t mode) {
  const char* kind = S_ISLNK(mode)    ? "a symbolic link"
                     : S_ISDIR(mode)  ? "a directory"
                     : S_ISFIFO(mode) ? "a FIFO"
                                      : nullptr;
  return kind != nullptr ? std::string(kind) + ", not a regular file" : "not a regular file";
}

std::string journal_of(const std::string& path) { return path + "-journal"; }

// The files SQLite keeps beside a database, as messages name them.
constexpr struct {
  const char* suffix;
  const char* name;
} kSideFiles[] = {{"-journal", "journal"}, {"-wal", "write-ahead log"}, {"-shm", "shared-memory file"}};

// The message of an archive at path that is not a regular file, or of a
// file SQLite keeps beside it that is not one, or "" when there is none:
// SQLite would wait forever on a FIFO, and opens no journal through a
// link, saying only that it is unable to open the database file. The files
// beside an archive that is a link are beside the file it leads to.
std::string side_file_problem(const std::string& path) {
  struct stat st;
  if (path.empty()) return "";
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return "cannot open the archive \"" + path + "\": it is " + kind_of(st.st_mode);
  }
  std::string real = path;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      real = resolved;
      std::free(resolved);
    }
  }
  for (const auto& side : kSideFiles) {
    std::string file = real + side.suffix;
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "cannot open the archive \"" + path + "\": its " + side.name + " \"" + file + "\" is " +
             kind_of(st.st_mode);
    }
  }
  return "";
}

}  // namespace

int64_t block_check(const BlockRecord& b) {
  uint64_t h = hash_bytes(b.data);
  for (uint64_t v : {static_cast<uint64_t>(b.source), static_cast<uint64_t>(b.day), static_cast<uint64_t>(b.part),
                     uint64_t{b.events}, b.size}) {
    h = mix_in(h, v);
  }
  // The check of a block of one day is that of version 1, which had no last day.
  if (b.last != b.day) h = mix_in(h, static_cast<uint64_t>(b.last));
  if (b.pack != 0) h = mix_in(mix_in(h, static_cast<uint64_t>(b.pack)), b.at);
  return static_cast<int64_t>(h >> 1);
}

int64_t pack_check(uint64_t blocks, uint64_t size, std::string_view data) {
  return static_cast<int64_t>(mix_in(mix_in(hash_bytes(data), blocks), size) >> 1);
}

bool block_bytes(const BlockRecord& b, std::string& raw, std::string& error) {
  if (b.pack == 0) return decompress_block(b.data, b.size, raw, error);
  raw = b.data;
  return true;
}

void LineHash::add(std::string_view line) {
  uint64_t h = hash_bytes(line);
  a = detail::mix(a ^ h, 0xA0761D6478BD642Full);
  b = detail::mix(b + h, 0xE7037ED1A0B428DBull) ^ a;
}

Archive::~Archive() {
  sqlite3_finalize(blocks_);
  if (db_ != nullptr) {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
  new_file_.discard();  // after SQLite's close, for the reason commit() gives
}

bool Archive::failed(const char* what, std::string& error) {
  if (broken_) {
    error = broken_error_;
    return false;
  }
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
  if (!broken_ && begun_ && !damaged_ok_ && (db_ == nullptr || sqlite3_get_autocommit(db_) != 0)) {
    broken_ = true;
    broken_error_ = "cannot use the archive \"" + path_ + "\": its transaction ended before the run did";
  }
  if (!broken_) return true;
  error = broken_error_;
  return false;
}

bool Archive::exec(const char* sql, std::string& error) {
  if (!usable(error)) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  return failed(writing_ ? "write" : "read", error);
}

bool Archive::create_file(std::string& file, std::string& error) {
  // A journal where there is no archive would be rolled back into the new
  // one as soon as that took its name.
  struct stat st;
  if (::lstat(journal_of(path_).c_str(), &st) == 0) {
    error = "cannot create the archive \"" + path_ + "\": a journal of no archive, \"" + journal_of(path_) +
            "\", stands where its journal goes";
    return false;
  }
  if (!new_file_.open(path_) || new_file_.new_path().empty()) {
    error = "cannot create the archive \"" + path_ + "\": " + std::strerror(new_file_.fd() < 0 ? errno : EEXIST);
    new_file_.discard();
    return false;
  }
  file = new_file_.new_path();
  return true;
}

bool Archive::open(const std::string& path, bool write, std::string& error) {
  path_ = path;
  writing_ = write;
  if (std::string problem = side_file_problem(path); !problem.empty()) {
    error = problem;
    return false;
  }
  std::string file = path;
  struct stat st;
  bool created = write && !path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  if (created && !create_file(file, error)) return false;
  // A reading opens the file for writing too where it may: a run killed
  // while writing left a journal that the next run, any run, rolls back.
  int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
  if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK && !write) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    flags = SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      return failed("open", error);
    }
  } else if (db_ == nullptr || sqlite3_errcode(db_) != SQLITE_OK) {
    return failed("open", error);
  }
  sqlite3_busy_timeout(db_, kWaitMs);
  sqlite3_extended_result_codes(db_, 0);
  // A file shorter than its header says is refused whole but for this
  // setting, under which a repair reads what the file still holds; this
  // connection writes nothing then. Set before any statement reads the
  // schema.
  if (damaged_ok_ && !write && !exec("PRAGMA writable_schema = ON", error)) return false;
  if (!exec("PRAGMA cache_size = -4096", error)) return false;
  // A file created now gives back the pages its blocks leave when they go
  // into packs (pack()). SQLite takes the setting only before the first
  // table, in a transaction that has not started writing: no other run
  // knows the new file, so that one need not wait for the others.
  const char* begin = !write ? "BEGIN" : created ? "BEGIN; PRAGMA auto_vacuum = INCREMENTAL" : "BEGIN IMMEDIATE";
  if (!exec(begin, error)) return false;
  begun_ = true;
  Statement tables(db_, "SELECT count(*) FROM sqlite_master");
  if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW) return failed("read", error);
  bool empty = sqlite3_column_int64(tables.get(), 0) == 0;
  if (empty) {
    if (!write) {
      error = "\"" + path + "\" is no archive of loquax-import (it is empty)";
      return false;
    }
    version_ = 0;
    if (!upgrade(error)) return false;
  }
  Statement id(db_, "PRAGMA application_id");
  Statement version(db_, "PRAGMA user_version");
  if (!id || !version || sqlite3_step(id.get()) != SQLITE_ROW || sqlite3_step(version.get()) != SQLITE_ROW) {
    return failed("read", error);
  }
  if (sqlite3_column_int(id.get(), 0) != kApplicationId) {
    error = "\"" + path + "\" is no archive of loquax-import";
    return false;
  }
  version_ = sqlite3_column_int(version.get(), 0);
  if (version_ > kArchiveVersion) {
    error = "the archive \"" + path + "\" was written by a later version of loquax-import (its version " +
            std::to_string(version_) + ", this program's " + std::to_string(kArchiveVersion) + ")";
    return false;
  }
  if (version_ < 1) {
    error = "the archive \"" + path + "\" is damaged: its version is " + std::to_string(version_);
    return false;
  }
  if (write && version_ < kArchiveVersion && !upgrade(error)) return false;
  return load(error);
}

bool Archive::upgrade(std::string& error) {
  for (; version_ < kArchiveVersion; ++version_) {
    std::string sql = kLayoutSteps[version_]() + "PRAGMA user_version = " + std::to_string(version_ + 1);
    if (!exec(sql.c_str(), error)) return false;
  }
  return true;
}

bool Archive::load(std::string& error) {
  Statement meta(db_, "SELECT key, value FROM meta");
  if (!meta) return failed("read", error);
  int64_t check = -1;
  int found = 0;
  int rc;
  while ((rc = sqlite3_step(meta.get())) == SQLITE_ROW) {
    std::string key = column_text(meta.get(), 0);
    int64_t value = sqlite3_column_int64(meta.get(), 1);
    if (key == "blocks") blocks_count_ = static_cast<uint64_t>(value), ++found;
    else if (key == "events") events_count_ = static_cast<uint64_t>(value), ++found;
    else if (key == "checked") check = value, ++found;
  }
  if (rc != SQLITE_DONE) return failed("read", error);
  if ((found != 3 || check != totals_check(blocks_count_, events_count_)) && !damaged_ok_) {
    error = "the archive \"" + path_ + "\" is damaged: its totals do not match their check";
    return false;
  }
  Statement s(db_,
              "SELECT id, name, format, device, inode, offset, lines, hash, head_lines, head, tail, events,"
              " first, last, dated, resume, checked FROM sources ORDER BY id");
  if (!s) return failed("read", error);
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    sqlite3_stmt* q = s.get();
    SourceRecord& r = sources_.emplace_back();
    r.id = sqlite3_column_int64(q, 0);
    r.name = column_text(q, 1);
    r.format = column_text(q, 2);
    r.device = sqlite3_column_int64(q, 3);
    r.inode = sqlite3_column_int64(q, 4);
    r.offset = static_cast<uint64_t>(sqlite3_column_int64(q, 5));
    r.lines = static_cast<uint64_t>(sqlite3_column_int64(q, 6));
    bool hashes = blob_hash(sqlite3_column_blob(q, 7), sqlite3_column_bytes(q, 7), r.hash) &&
                  blob_hash(sqlite3_column_blob(q, 9), sqlite3_column_bytes(q, 9), r.head);
    r.head_lines = static_cast<uint64_t>(sqlite3_column_int64(q, 8));
    r.tail = static_cast<uint64_t>(sqlite3_column_int64(q, 10));
    r.events = static_cast<uint64_t>(sqlite3_column_int64(q, 11));
    r.first = sqlite3_column_int64(q, 12);
    r.last = sqlite3_column_int64(q, 13);
    r.dated = sqlite3_column_int64(q, 14) != 0;
    r.resume = column_text(q, 15);
    if (!hashes || sqlite3_column_int64(q, 16) != source_check(r)) {
      if (damaged_ok_) {
        lost_.push_back(std::move(r));
        sources_.pop_back();
        continue;
      }
      error = "the archive \"" + path_ + "\" is damaged: the record of the source \"" + r.name +
              "\" does not match its check";
      return false;
    }
  }
  if (rc != SQLITE_DONE) return failed("read", error);
  return true;
}

bool Archive::save(SourceRecord& r, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  if (r.id != 0) return write_source(r, false, error);
  // Never an id that a source forgotten had: a script that forgot "3"
  // names no other source by it later.
  Statement id(db_,
               "SELECT max(coalesce((SELECT max(id) FROM sources), 0),"
               " coalesce((SELECT value FROM meta WHERE key = 'forgotten'), 0)) + 1");
  if (!id || sqlite3_step(id.get()) != SQLITE_ROW) return failed("write", error);
  SourceRecord fresh = r;
  fresh.id = sqlite3_column_int64(id.get(), 0);
  if (!write_source(fresh, true, error)) return false;
  r.id = fresh.id;
  return true;
}

bool Archive::restore(const SourceRecord& r, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  return write_source(r, true, error);
}

bool Archive::write_source(const SourceRecord& r, bool insert, std::string& error) {
  Statement s(db_, insert ? "INSERT INTO sources(name, format, device, inode, offset, lines, hash, head_lines,"
                            " head, tail, events, first, last, dated, resume, checked, id)"
                            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
                          : "UPDATE sources SET name = ?1, format = ?2, device = ?3, inode = ?4, offset = ?5,"
                            " lines = ?6, hash = ?7, head_lines = ?8, head = ?9, tail = ?10, events = ?11,"
                            " first = ?12, last = ?13, dated = ?14, resume = ?15, checked = ?16 WHERE id = ?17");
  if (!s) return failed("write", error);
  s.bind_text(1, r.name);
  s.bind_text(2, r.format);
  s.bind(3, r.device);
  s.bind(4, r.inode);
  s.bind(5, static_cast<int64_t>(r.offset));
  s.bind(6, static_cast<int64_t>(r.lines));
  s.bind(7, hash_blob(r.hash));
  s.bind(8, static_cast<int64_t>(r.head_lines));
  s.bind(9, hash_blob(r.head));
  s.bind(10, static_cast<int64_t>(r.tail));
  s.bind(11, static_cast<int64_t>(r.events));
  s.bind(12, r.first);
  s.bind(13, r.last);
  s.bind(14, int64_t{r.dated});
  s.bind(15, std::string_view(r.resume));
  s.bind(16, source_check(r));
  s.bind(17, r.id);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  return true;
}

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
  found = rc == SQLITE_ROW;
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) return failed("read", error);
  return read_block(s.get(), b, error);
}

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
  s.bind(7, block_check(b));
  s.bind(8, b.last);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  ++blocks_count_;
  events_count_ += b.events;
  return true;
}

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
  failed("read", error);
  // What the row's start still gives, before its data, to name it by.
  Statement head(db_, "SELECT source, day, events FROM blocks WHERE rowid = ?1");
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
  error.clear();
  for (;;) {
    if (!usable(error) || blocks_ == nullptr) return false;
    int rc = sqlite3_step(blocks_);
    if (rc == SQLITE_DONE) {
      sqlite3_finalize(blocks_);
      blocks_ = nullptr;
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
  if (b.last < b.day || sqlite3_column_int64(s, 6) != block_check(b) || (b.pack != 0 && !b.data.empty())) {
    error = "the archive \"" + path_ + "\" is damaged: a block of " + describe(b) + " does not match its check";
    return false;
  }
  if (b.pack == 0) return true;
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
  blocks_before_ = blocks_count_;
  events_before_ = events_count_;
  return exec("SAVEPOINT file", error);
}

bool Archive::end_file(bool keep, std::string& error) {
  std::lock_guard lock(mutex_);
  if (keep) return exec("RELEASE file", error);
  blocks_count_ = blocks_before_;
  events_count_ = events_before_;
  return exec("ROLLBACK TO file; RELEASE file", error);
}

bool Archive::commit(std::string& error) {
  std::lock_guard lock(mutex_);
  if (!writing_) return true;
  std::string sql = "UPDATE meta SET value = " + std::to_string(blocks_count_) + " WHERE key = 'blocks';"
                    "UPDATE meta SET value = " + std::to_string(events_count_) + " WHERE key = 'events';"
                    "UPDATE meta SET value = " + std::to_string(totals_check(blocks_count_, events_count_)) +
                    " WHERE key = 'checked'; COMMIT";
  sqlite3_finalize(blocks_);
  blocks_ = nullptr;
  if (!exec(sql.c_str(), error)) return false;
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
  Statement bytes(db_, version_ >= 3 ? "SELECT (SELECT coalesce(sum(length(data)), 0) FROM blocks) +"
                                       " (SELECT coalesce(sum(length(data)), 0) FROM packs)"
                                     : "SELECT coalesce(sum(length(data)), 0) FROM blocks");
  if (!bytes || sqlite3_step(bytes.get()) != SQLITE_ROW) return failed("read", error);
  summary.bytes = static_cast<uint64_t>(sqlite3_column_int64(bytes.get(), 0));
  return true;
}

bool Archive::opt_outs(std::string& key, std::vector<std::string>& hashes, std::string& error) {
  key.clear();
  hashes.clear();
  if (version_ < 4) return true;
  if (!usable(error)) return false;
  Statement k(db_, "SELECT value FROM secrets WHERE name = 'opt_out_key'");
  if (!k) return failed("read", error);
  int rc = sqlite3_step(k.get());
  if (rc == SQLITE_ROW) key = column_text(k.get(), 0);
  else if (rc != SQLITE_DONE) return failed("read", error);
  Statement s(db_, "SELECT hash FROM opt_outs");
  if (!s) return failed("read", error);
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) hashes.push_back(column_text(s.get(), 0));
  if (rc != SQLITE_DONE) return failed("read", error);
  if (!hashes.empty() && key.empty()) {
    error = "the archive \"" + path_ + "\" is damaged: it holds opt-outs but not their key";
    return false;
  }
  return true;
}

bool Archive::set_opt_out_key(std::string_view key, std::string& error) {
  if (!usable(error)) return false;
  Statement s(db_, "INSERT INTO secrets(name, value) VALUES('opt_out_key', ?1)");
  if (!s) return failed("write", error);
  s.bind(1, key);
  return sqlite3_step(s.get()) == SQLITE_DONE || failed("write", error);
}

bool Archive::add_opt_out(std::string_view hash, std::string& error) {
  if (!usable(error)) return false;
  Statement s(db_, "INSERT OR IGNORE INTO opt_outs(hash) VALUES(?1)");
  if (!s) return failed("write", error);
  s.bind(1, hash);
  return sqlite3_step(s.get()) == SQLITE_DONE || failed("write", error);
}

bool Archive::overwrite_freed(std::string& error) { return exec("PRAGMA secure_delete = ON", error); }

std::string days_text(int32_t day, int32_t last) {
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
  if (it != sources_.end()) name = it->name == "-" ? "standard input" : it->name;
  return block_text(b.source, it != sources_.end() ? &name : nullptr, b.day, b.last, b.events);
}

bool Archive::open_damaged(const std::string& path, std::string& error) {
  damaged_ok_ = true;
  return open(path, false, error);
}

bool Archive::forget(int64_t id, uint64_t& blocks, uint64_t& events, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  Statement count(db_, "SELECT count(*), coalesce(sum(events), 0) FROM blocks WHERE source = ?1");
  if (!count) return failed("read", error);
  count.bind(1, id);
  if (sqlite3_step(count.get()) != SQLITE_ROW) return failed("read", error);
  blocks = static_cast<uint64_t>(sqlite3_column_int64(count.get(), 0));
  events = static_cast<uint64_t>(sqlite3_column_int64(count.get(), 1));
  Statement out_blocks(db_, "DELETE FROM blocks WHERE source = ?1");
  Statement out_source(db_, "DELETE FROM sources WHERE id = ?1");
  if (!out_blocks || !out_source) return failed("write", error);
  out_blocks.bind(1, id);
  out_source.bind(1, id);
  if (sqlite3_step(out_blocks.get()) != SQLITE_DONE || sqlite3_step(out_source.get()) != SQLITE_DONE) {
    return failed("write", error);
  }
  blocks_count_ -= std::min(blocks, blocks_count_);
  events_count_ -= std::min(events, events_count_);
  std::erase_if(sources_, [&](const SourceRecord& r) { return r.id == id; });
  return set_forgotten_locked(id, error);
}

bool Archive::forgotten(int64_t& id, std::string& error) {
  if (!usable(error)) return false;
  Statement s(db_, "SELECT coalesce((SELECT value FROM meta WHERE key = 'forgotten'), 0)");
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return failed("read", error);
  id = sqlite3_column_int64(s.get(), 0);
  return true;
}

bool Archive::set_forgotten(int64_t id, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  return set_forgotten_locked(id, error);
}

bool Archive::set_forgotten_locked(int64_t id, std::string& error) {
  Statement s(db_,
              "INSERT INTO meta VALUES('forgotten', ?1)"
              " ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value)");
  if (!s) return failed("write", error);
  s.bind(1, id);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  return true;
}

bool Archive::copy_to(const std::string& path, std::string& error) {
  if (!usable(error)) return false;
  sqlite3* copy = nullptr;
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
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    sqlite3_close_v2(copy);
    error = "the archive \"" + path_ + "\" is damaged: " + sqlite3_errstr(rc);
    return false;
  }
  if (rc != SQLITE_DONE) return give_up(said(copy, rc, sqlite3_errstr(rc)));
  if (sqlite3_close(copy) != SQLITE_OK) return give_up(sqlite3_errmsg(copy));
  return true;
}

}  // namespace loquax::import
