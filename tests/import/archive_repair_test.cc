// A damaged archive named, read past and repaired; sources forgotten; a
// backup taken while another run imports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"

namespace loquax::test {
namespace {

Result importer(const TempDir& dir, const std::vector<std::string>& args) {
  Start start;
  start.program = "loquax-import";
  return run_loquax(args, dir.path(), "", {}, start);
}

// Two sources of one block each, imported in two runs.
const char* const kWeechat =
    "2019-03-04 09:00:00\t-->\talice (~a@h) has joined #chan\n"
    "2019-03-04 09:01:10\talice\thello, world\n"
    "2019-03-05 00:01:00\tbob\tnext day\n";
const char* const kIrssi = "--- Log opened Sat Mar 09 08:00:00 2019\n09:00 <carol> a later day\n";

void two_sources(const TempDir& dir, const std::string& db) {
  write_file(dir / "chan.weechatlog", kWeechat);
  write_file(dir / "chan-2019-03-09.log", kIrssi);
  ASSERT_EQ(importer(dir, {"--archive", db, "--export", "none", "chan.weechatlog"}).status, 0);
  ASSERT_EQ(importer(dir, {"--archive", db, "--export", "none", "chan-2019-03-09.log"}).status, 0);
}

// Flips a byte inside the first compressed block of the file (past zstd's
// magic number).
void flip_a_block_byte(const std::string& path) {
  std::string bytes = read_file(path);
  size_t at = bytes.find("\x28\xb5\x2f\xfd");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 12] = static_cast<char>(bytes[at + 12] ^ 0xFF);
  write_file(path, bytes);
}

// The write-out of a fresh archive of one of the logs alone.
std::string alone(const TempDir& dir, const std::string& log) {
  Result r = importer(dir, {"--archive", "alone-" + log + ".db", log});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(ArchiveDamage, NamedReadPastAndRepaired) {
  TempDir dir;
  two_sources(dir, "chan.db");
  flip_a_block_byte(dir / "chan.db");
  const std::string damaged = read_file(dir / "chan.db");

  Result check = importer(dir, {"--check", "--archive", "chan.db"});
  EXPECT_EQ(check.status, 1);
  // Which block the byte fell in depends on SQLite's pages: the check says.
  bool irssi =
      check.err.find("the source 2 \"chan-2019-03-09.log\" (2019-03-09, 2 events) does not match") != std::string::npos;
  bool weechat =
      check.err.find("the source 1 \"chan.weechatlog\" (2019-03-04 to 2019-03-05, 3 events) does not match") !=
      std::string::npos;
  ASSERT_TRUE(irssi != weechat) << check.err;
  EXPECT_NE(check.out.find("  [1] chan.weechatlog: weechat"), std::string::npos) << check.out;
  const std::string sound = alone(dir, irssi ? "chan.weechatlog" : "chan-2019-03-09.log");

  Result plain = importer(dir, {"--archive", "chan.db"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 1) << plain.err;

  Result going = importer(dir, {"--archive", "chan.db", "--keep-going"});
  EXPECT_EQ(going.status, 0) << going.err;
  EXPECT_EQ(going.out, sound);
  EXPECT_NE(going.err.find("warning: the archive \"chan.db\" is damaged: a block of the source"), std::string::npos);
  EXPECT_NE(going.err.find("; left out\n"), std::string::npos) << going.err;

  Result repair = importer(dir, {"--archive", "chan.db", "--repair", "fixed.db"});
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_NE(repair.out.find("fixed.db: 2 sources, 1 block of "), std::string::npos) << repair.out;
  EXPECT_NE(repair.out.find(irssi ? "lost: a block of the source 2 \"chan-2019-03-09.log\" (2019-03-09, 2 events): it "
                                    "does not match its check\n"
                                  : "lost: a block of the source 1 \"chan.weechatlog\" (2019-03-04 to 2019-03-05, 3 "
                                    "events): it does not match its check\n"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(read_file(dir / "chan.db"), damaged) << "the repair changed the damaged archive";
  Result fixed_check = importer(dir, {"--check", "--archive", "fixed.db"});
  EXPECT_EQ(fixed_check.status, 0) << fixed_check.err;
  EXPECT_NE(fixed_check.out.find("every block verified"), std::string::npos);
  Result fixed = importer(dir, {"--archive", "fixed.db"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, sound);

  // The source that lost its block is read again from its file, whole.
  Result healed = importer(dir, {"--archive", "fixed.db", "chan.weechatlog", "chan-2019-03-09.log"});
  EXPECT_EQ(healed.status, 0) << healed.err;
  Result both = importer(dir, {"--archive", "both.db", "chan.weechatlog", "chan-2019-03-09.log"});
  EXPECT_EQ(healed.out, both.out);
  // The sound source is still taken for its file, which adds nothing.
  EXPECT_NE(importer(dir, {"--check", "--archive", "fixed.db"}).out.find(", 3 sources,"), std::string::npos);

  // A repair writes a new file only, never the archive or its journal.
  for (const char* out : {"fixed.db", "chan.db", "chan.db-journal", "./chan.db-wal"}) {
    Result refused = importer(dir, {"--archive", "chan.db", "--repair", out});
    EXPECT_EQ(refused.status, 1) << out;
    EXPECT_NE(refused.err.find(out), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(file_exists(dir / "chan.db-journal"));
  EXPECT_EQ(read_file(dir / "chan.db"), damaged);
}

// A file cut short (a full disk, a bad copy), which SQLite refuses whole:
// cut after the blocks' table, every block is saved through no index; cut
// before it, the sources stay, no longer taken for their files, and the
// files given again bring their events back.
TEST(ArchiveDamage, ACutFileIsRepairedFromWhatItStillHolds) {
  struct Cut {
    int pages;  // of the file after the blocks' table's first page
    const char* report;
  } const cuts[] = {
      {0, "nothing lost\n"},
      {-1,
       "lost: 3 events of the source 1 \"chan.weechatlog\" (2019-03-04 to 2019-03-05), in blocks that the "
       "damaged file no longer gives"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.pages);
    TempDir dir;
    two_sources(dir, "chan.db");
    const std::string both = importer(dir, {"--archive", "both.db", "chan.weechatlog", "chan-2019-03-09.log"}).out;
    sqlite3* db = nullptr;
    sqlite3_stmt* root = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "chan.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'blocks'", -1, &root, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(root), SQLITE_ROW);
    const off_t bytes = (sqlite3_column_int64(root, 0) + cut.pages) * off_t{4096};
    sqlite3_finalize(root);
    sqlite3_close(db);
    ASSERT_EQ(::truncate((dir / "chan.db").c_str(), bytes), 0);
    EXPECT_EQ(importer(dir, {"--check", "--archive", "chan.db"}).status, 1);
    Result repair = importer(dir, {"--archive", "chan.db", "--repair", "fixed.db"});
    ASSERT_EQ(repair.status, 0) << repair.err;
    EXPECT_NE(repair.out.find(cut.report), std::string::npos) << repair.out;
    EXPECT_EQ(importer(dir, {"--check", "--archive", "fixed.db"}).status, 0);
    Result healed = importer(dir, {"--archive", "fixed.db", "chan.weechatlog", "chan-2019-03-09.log"});
    EXPECT_EQ(healed.out, both);
  }
}

// A broken link in the chain of SQLite's pages that holds one block: that
// block is lost, named, and the blocks stored after it are kept.
TEST(ArchiveDamage, ARowSQLiteCannotReadLosesItsBlockAlone) {
  TempDir dir;
  std::string cmd =
      std::string(LOQUAX_GENLOG) + " --size 3M --seed 2 --layout weechat > '" + (dir / "big.weechatlog") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  write_file(dir / "chan.weechatlog", kWeechat);
  ASSERT_EQ(importer(dir, {"--archive", "chan.db", "--export", "none", "big.weechatlog", "chan.weechatlog"}).status, 0);
  const std::string whole = importer(dir, {"--archive", "chan.db"}).out;
  // The middle of the first large block's bytes lies on one of its
  // overflow pages, whose first four bytes number the next one.
  std::string blob;
  {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "chan.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_prepare_v2(db, "SELECT data FROM blocks WHERE length(data) > 65536 ORDER BY rowid LIMIT 1", -1, &s,
                       nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) {
      blob.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  ASSERT_FALSE(blob.empty());
  std::string bytes = read_file(dir / "chan.db");
  size_t at = bytes.find(blob.substr(blob.size() / 2, 64));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at / 4096 * 4096, 4, "\xFF\xFF\xFF\xFF");
  write_file(dir / "chan.db", bytes);

  Result check = importer(dir, {"--check", "--archive", "chan.db"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << check.err;
  Result repair = importer(dir, {"--archive", "chan.db", "--repair", "fixed.db"});
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_NE(repair.out.find("\nlost: a block of the source 1 \"big.weechatlog\" ("), std::string::npos) << repair.out;
  EXPECT_NE(repair.out.find("): the file's structure is damaged there ("), std::string::npos) << repair.out;
  EXPECT_EQ(std::count(repair.out.begin(), repair.out.end(), '\n'), 3) << repair.out;
  Result fixed = importer(dir, {"--check", "--archive", "fixed.db"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_NE(fixed.out.find("  [2] chan.weechatlog: weechat, 3 lines, 3 events"), std::string::npos) << fixed.out;
  Result healed = importer(dir, {"--archive", "fixed.db", "big.weechatlog", "chan.weechatlog"});
  EXPECT_EQ(healed.out, whole);
}

TEST(ArchiveForget, ASourceGoesAndComesBackOnlyWhenGivenAgain) {
  TempDir dir;
  two_sources(dir, "chan.db");
  Result bad = importer(dir, {"--archive", "chan.db", "--forget", "3"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--forget 3: the archive has no source of that id or name"), std::string::npos) << bad.err;

  Result forget = importer(dir, {"--archive", "chan.db", "--forget", "chan.weechatlog"});
  ASSERT_EQ(forget.status, 0) << forget.err;
  EXPECT_EQ(forget.out, "forgot the source 1 \"chan.weechatlog\": 3 events in 1 block\n");
  const std::string other = alone(dir, "chan-2019-03-09.log");
  EXPECT_EQ(importer(dir, {"--archive", "chan.db"}).out, other);
  EXPECT_NE(importer(dir, {"--check", "--archive", "chan.db"}).out.find(", 1 source, 2 events in 1 blocks"),
            std::string::npos);

  Result again = importer(dir, {"--archive", "chan.db", "chan-2019-03-09.log"});
  EXPECT_EQ(again.out, other) << "the source kept was added again";
  Result back = importer(dir, {"--archive", "chan.db", "chan.weechatlog"});
  Result both = importer(dir, {"--archive", "both.db", "chan.weechatlog", "chan-2019-03-09.log"});
  EXPECT_EQ(back.out, both.out);
  // Under a new id: the one forgotten names no other source.
  Result check = importer(dir, {"--check", "--archive", "chan.db"});
  EXPECT_NE(check.out.find("  [3] chan.weechatlog: "), std::string::npos) << check.out;
  Result by_id = importer(dir, {"--archive", "chan.db", "--forget", "3", "--forget", "2"});
  EXPECT_EQ(by_id.status, 0) << by_id.err;
  EXPECT_NE(importer(dir, {"--check", "--archive", "chan.db"}).out.find(", 0 sources, 0 events in 0 blocks"),
            std::string::npos);
}

// A process that holds the archive's write transaction, as a run that
// imports does: first as while it adds blocks (other runs may still read),
// then as while it commits (they wait for it).
class Writer {
 public:
  explicit Writer(const std::string& path) {
    if (::pipe(go_) != 0 || ::pipe(ready_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ != 0) return;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 60000);
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
      if (sqlite3_exec(db, begin, nullptr, nullptr, nullptr) != SQLITE_OK ||
          sqlite3_exec(db, "UPDATE meta SET value = value", nullptr, nullptr, nullptr) != SQLITE_OK) {
        ::_exit(1);
      }
      char c = 0;
      if (::write(ready_[1], &c, 1) != 1 || ::read(go_[0], &c, 1) != 1) ::_exit(1);
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(1);
    }
    sqlite3_close(db);
    ::_exit(0);
  }
  // Waits until the transaction is held.
  bool holding() {
    char c;
    return ::read(ready_[0], &c, 1) == 1;
  }
  void commit() {
    char c = 0;
    EXPECT_EQ(::write(go_[1], &c, 1), 1);
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int go_[2], ready_[2];
  pid_t pid_;
};

void expect_clean_copy(const TempDir& dir, const std::string& backup, const std::string& log) {
  Result check = importer(dir, {"--check", "--archive", backup});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("every block verified"), std::string::npos) << check.out;
  EXPECT_EQ(importer(dir, {"--archive", backup}).out, log);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".new") || name == backup + "-journal") << name << " left behind";
  }
}

TEST(ArchiveBackup, TakenWhileAnotherRunHoldsTheArchive) {
  TempDir dir;
  two_sources(dir, "chan.db");
  const std::string log = importer(dir, {"--archive", "chan.db"}).out;
  write_file(dir / "backup.db", "an older backup\n");
  Writer writer(dir / "chan.db");
  ASSERT_TRUE(writer.holding());
  Result backup = importer(dir, {"--archive", "chan.db", "--backup", "backup.db"});
  EXPECT_EQ(backup.status, 0) << backup.err;
  expect_clean_copy(dir, "backup.db", log);

  writer.commit();
  ASSERT_TRUE(writer.holding());  // now as while it commits: the backup waits
  Start start;
  start.program = "loquax-import";
  Running waiting({"--archive", "chan.db", "--backup", "again.db"}, dir.path(), "", {}, start);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  writer.commit();
  EXPECT_EQ(writer.wait(), 0);
  Result again = waiting.wait();
  EXPECT_EQ(again.status, 0) << again.err;
  expect_clean_copy(dir, "again.db", log);
}

// A backup of an archive that a real import of a large log writes
// meanwhile is the archive before that import or after it, whole.
TEST(ArchiveBackup, TakenDuringAnImport) {
  TempDir dir;
  two_sources(dir, "chan.db");
  const std::string before = importer(dir, {"--archive", "chan.db"}).out;
  std::string cmd =
      std::string(LOQUAX_GENLOG) + " --size 4M --seed 3 --layout weechat > '" + (dir / "big.weechatlog") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Start start;
  start.program = "loquax-import";
  Running import({"--archive", "chan.db", "--export", "none", "big.weechatlog"}, dir.path(), "", {}, start);
  Result backup = importer(dir, {"--archive", "chan.db", "--backup", "backup.db"});
  EXPECT_EQ(import.wait().status, 0);
  ASSERT_EQ(backup.status, 0) << backup.err;
  const std::string after = importer(dir, {"--archive", "chan.db"}).out;
  Result check = importer(dir, {"--check", "--archive", "backup.db"});
  EXPECT_EQ(check.status, 0) << check.err;
  std::string copied = importer(dir, {"--archive", "backup.db"}).out;
  EXPECT_TRUE(copied == before || copied == after);
}

// A damaged archive leaves the backup before it in place.
TEST(ArchiveBackup, OfADamagedArchiveWritesNothing) {
  TempDir dir;
  two_sources(dir, "chan.db");
  write_file(dir / "backup.db", "the backup before\n");
  flip_a_block_byte(dir / "chan.db");
  Result backup = importer(dir, {"--archive", "chan.db", "--backup", "backup.db"});
  EXPECT_EQ(backup.status, 1);
  EXPECT_NE(backup.err.find("the archive \"chan.db\" is damaged: a block of the source"), std::string::npos)
      << backup.err;
  EXPECT_NE(backup.err.find("; no backup written"), std::string::npos) << backup.err;
  EXPECT_EQ(read_file(dir / "backup.db"), "the backup before\n");
  Result refused = importer(dir, {"--archive", "chan.db", "--backup", "chan.db-journal"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(file_exists(dir / "chan.db-journal"));
}

}  // namespace
}  // namespace loquax::test
