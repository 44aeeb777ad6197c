// The archive against a disk that fails and files that are not what they
// seem: a full disk or an I/O error at any write of an import, a block
// whose record declares more than any block holds, and FIFOs where SQLite
// keeps its files. Each ends the run with one line and status 1, the
// archive as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "import/archive.h"
#include "import/import.h"
#include "support/fixture.h"

namespace loquax::test {
namespace {

// SQLite's files through the VFS it had, but for writes a test makes
// fail: while the object lives, it is the default VFS of every database
// opened in this process.
class FaultyDisk {
 public:
  enum Fault {
    full,      // the at-th xWrite and every one after it fail with SQLITE_FULL: the disk stays full
    io_error,  // the at-th xWrite, xSync or xTruncate fails with an I/O error, once
  };

  FaultyDisk(Fault fault, int at) : fault_(fault), at_(at) {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "faulty";
    vfs_.pNext = nullptr;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.xOpen = open;
    active_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyDisk() {
    sqlite3_vfs_unregister(&vfs_);
    active_ = nullptr;
  }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // Whether a call was made to fail.
  bool fired() const { return fired_; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the file of the VFS below, right after this
  };

  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // SQLITE_OK, or the error the call of that kind fails with.
  static int fault(bool write, int io_code) {
    FaultyDisk& d = *active_;
    if (d.fault_ == full && !write) return SQLITE_OK;
    int n = ++d.calls_;
    if (d.fault_ == full ? n < d.at_ : n != d.at_) return SQLITE_OK;
    d.fired_ = true;
    return d.fault_ == full ? SQLITE_FULL : io_code;
  }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    sqlite3_vfs* below = active_->real_;
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    int rc = below->xOpen(below, name, file->real, flags, out);
    f->pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
    return rc;
  }

  static constexpr sqlite3_io_methods kMethods = {
      1,
      [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
      [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), p, n, at); },
      [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
        int rc = fault(true, SQLITE_IOERR_WRITE);
        return rc != SQLITE_OK ? rc : real(f)->pMethods->xWrite(real(f), p, n, at);
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        int rc = fault(false, SQLITE_IOERR_TRUNCATE);
        return rc != SQLITE_OK ? rc : real(f)->pMethods->xTruncate(real(f), size);
      },
      // Counted but not made: no test needs the disk's sync, which costs
      // a shared machine's disk most of the test's time.
      [](sqlite3_file*, int) { return fault(false, SQLITE_IOERR_FSYNC); },
      [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
      [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
      [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
      [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
      [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
      [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
      nullptr,  // of version 2 on: no shared memory, no mapping
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };

  static inline FaultyDisk* active_ = nullptr;
  Fault fault_;
  int at_;
  std::atomic<int> calls_ = 0;
  std::atomic<bool> fired_ = false;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
};

// A run of loquax-import in this process, its standard output and error captured.
Result import(std::vector<std::string> args) {
  args.insert(args.begin(), "loquax-import");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result r;
  r.status = import::main_entry(static_cast<int>(args.size()), argv.data());
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Opens the database at path and reads it, as any run does first.
void rolled_back(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

bool one_line(const std::string& err) { return err.starts_with("loquax-import: ") && err.find('\n') == err.size() - 1; }

// Days of WeeChat's layout; each of the long log's two days is a block of
// its own, the first stored on a thread of the pool while the reading goes
// on, and both compress to a page or two.
std::string days(int first, int count, int lines, size_t length) {
  std::string log;
  for (int d = first; d < first + count; ++d) {
    for (int i = 0; i < lines; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2019-03-%02d %02d:%02d:%02d", d, i / 3600 % 24, i / 60 % 60, i % 60);
      log +=
          std::string(stamp) + "\t" + (i % 2 == 0 ? "alice" : "bob") + "\t" + std::string(length, 'a' + i % 7) + "\n";
    }
  }
  return log;
}

// Every write of an import failing in turn, as a full disk and as an I/O
// error: of a log of two blocks into an archive that holds a log (a block
// stored after the failure of the other was committed alone), and of a
// small log into a new archive, written out with -o, which stays as it
// was too.
TEST(ArchiveFaults, AFullDiskOrAnIOErrorAtAnyWriteLeavesTheArchiveAsItWas) {
  TempDir dir;
  const std::string db = dir / "chan.db", out = dir / "chan.log";
  write_file(dir / "small.weechatlog", days(1, 2, 20, 30));
  write_file(dir / "long.weechatlog", days(10, 2, 120, 9000));
  Result made = import({"--archive", db, "--export", "none", dir / "small.weechatlog"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = read_file(db);
  for (bool existing : {true, false}) {
    for (FaultyDisk::Fault fault : {FaultyDisk::full, FaultyDisk::io_error}) {
      bool fired = true;
      for (int at = 1; fired; ++at) {
        SCOPED_TRACE(std::string(existing ? "into the archive" : "into a new archive") +
                     (fault == FaultyDisk::full ? ", the disk full from write " : ", an I/O error at call ") +
                     std::to_string(at));
        std::remove(db.c_str());
        if (existing) write_file(db, before);
        write_file(out, "the log before\n");
        std::string log = dir / (existing ? "long.weechatlog" : "small.weechatlog");
        Result r;
        {
          FaultyDisk disk(fault, at);
          r = existing ? import({"--archive", db, "--export", "none", log}) : import({"--archive", db, "-o", out, log});
          fired = disk.fired();
        }
        if (!fired) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_GT(at, 3);
          break;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        // As the next run would, SQLite's first reading rolls back what a
        // failed rollback left in the journal.
        rolled_back(db);
        if (existing) {
          EXPECT_TRUE(read_file(db) == before) << "the archive changed";
        }
        EXPECT_EQ(read_file(out), "the log before\n");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          std::string name = entry.path().filename();
          EXPECT_TRUE(name.ends_with(".weechatlog") || name == "chan.log" || (existing && name == "chan.db"))
              << "a failed run left " << name;
        }
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// A run in dir of the built loquax-import, killed when it has not ended
// in 30 seconds (a run waiting on a FIFO would wait forever).
Result run_or_kill(const std::string& dir, const std::vector<std::string>& args) {
  Start start;
  start.program = "loquax-import";
  Running run(args, dir, "", {}, start);
  std::atomic<bool> ended = false;
  std::thread watch([&] {
    for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) ::kill(run.pid(), SIGKILL);
  });
  Result r = run.wait();
  ended = true;
  watch.join();
  return r;
}

// A FIFO as the archive or as a file SQLite keeps beside it is refused
// before SQLite opens it, by every kind of run.
TEST(ArchiveFaults, FifosWhereTheArchiveKeepsItsFilesAreRefused) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", days(1, 1, 3, 10));
  ASSERT_EQ(run_or_kill(dir.path(), {"--archive", "chan.db", "--export", "none", "chan.weechatlog"}).status, 0);
  ASSERT_EQ(::symlink("chan.db", (dir / "link.db").c_str()), 0);
  const std::string fifo = "\" is a FIFO, not a regular file\n";
  const struct {
    const char* fifo;
    std::vector<std::string> args;
    std::string err;  // the end of its standard error
  } cases[] = {
      {"fifo.db", {"--archive", "fifo.db"}, "cannot open the archive \"fifo.db\": it is a FIFO, not a regular file\n"},
      {"fifo.db", {"--archive", "fifo.db", "chan.weechatlog"}, "\"fifo.db\": it is a FIFO, not a regular file\n"},
      {"chan.db-journal",
       {"--check", "--archive", "chan.db"},
       "cannot open the archive \"chan.db\": its journal \"chan.db-journal" + fifo},
      {"chan.db-journal", {"--archive", "link.db"}, "/chan.db-journal" + fifo},  // beside the file linked to
      {"chan.db-wal", {"--archive", "chan.db"}, "its write-ahead log \"chan.db-wal" + fifo},
      {"chan.db-shm", {"--archive", "chan.db", "chan.weechatlog"}, "its shared-memory file \"chan.db-shm" + fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fifo) + " with " + c.args[0] + " " + c.args[1]);
    ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0600), 0);
    Result r = run_or_kill(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err) && r.err.ends_with(c.err)) << r.err;
    std::remove((dir / c.fifo).c_str());
  }
  EXPECT_EQ(run_or_kill(dir.path(), {"--check", "--archive", "link.db"}).status, 0);
}

// A block whose record declares 8 GiB once decompressed, its check made to
// match: damage, found before room is made for it.
TEST(ArchiveFaults, ABlockDeclaringMoreThanAnyBlockHoldsIsDamage) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", days(4, 1, 3, 10));
  Result made = import({"--archive", dir / "chan.db", "--export", "none", dir / "chan.weechatlog"});
  ASSERT_EQ(made.status, 0) << made.err;
  {
    import::Archive a;
    std::string error;
    ASSERT_TRUE(a.open(dir / "chan.db", true, error)) << error;
    import::BlockRecord b;
    b.source = a.sources().at(0).id;
    b.day = b.last = 17959;
    b.part = 1;
    b.events = 1;
    b.size = uint64_t{8} << 30;
    // A zstd frame's header declaring that size, and a block of one byte.
    b.data = std::string("\x28\xB5\x2F\xFD\xE0\0\0\0\0\x02\0\0\0\x0B\0\0a", 17);
    ASSERT_TRUE(a.add(b, error) && a.commit(error)) << error;
  }
  Start start;
  start.program = "loquax-import";
  for (std::vector<std::string> args : {std::vector<std::string>{"--check", "--archive", "chan.db"},
                                        {"--archive", "chan.db"},
                                        {"--archive", "chan.db", "--export", "jsonl"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Result r = run_loquax(args, dir.path(), "", {}, start);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(one_line(r.err) && r.err.find("is damaged") != std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace loquax::test
