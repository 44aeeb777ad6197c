// Opening the archive: the kind of its files, the layout of each version
// as a step from the one before, and the upgrade of an older file.
#include "import/archive.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "import/archive_sql.h"

namespace loquax::import {

namespace {

// "LQXA" in the database header: a file of SQLite's that is an archive of ours.
constexpr int kApplicationId = 0x4C515841;
// How long a run waits for another that writes the archive.
constexpr int kWaitMs = 10 * 60 * 1000;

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

}  // namespace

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

bool Archive::open_damaged(const std::string& path, std::string& error) {
  damaged_ok_ = true;
  return open(path, false, error);
}

}  // namespace loquax::import
