#include "base/file_replacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report/writer.h"
#include "support/faulty_calls.h"
#include "support/fixture.h"

namespace fs = std::filesystem;

namespace loquax {
namespace {

bool write_page(const std::string& path, const std::string& bytes) {
  PageWriter out;
  if (!out.open(path)) return false;
  out.put(bytes);
  return out.close();
}

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileReplacement, ReplacesARegularPageWholeWithItsPermissionBits) {
  test::TempDir dir;
  std::string page = dir / "index.html";
  test::write_file(page, "old page, longer than the new one\n");
  ::chmod(page.c_str(), 0640);
  ino_t before = stat_of(page).st_ino;
  ASSERT_TRUE(write_page(page, "new\n"));
  EXPECT_EQ(test::read_file(page), "new\n");
  struct stat st = stat_of(page);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(st.st_ino, before) << "written in place";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.html"});
}

TEST(FileReplacement, NewPageGetsTheModeTheUmaskLeaves) {
  test::TempDir dir;
  mode_t saved = ::umask(027);
  bool written = write_page(dir / "index.html", "new\n");
  ::umask(saved);
  ASSERT_TRUE(written);
  EXPECT_EQ(stat_of(dir / "index.html").st_mode & 07777, 0640u);
}

TEST(FileReplacement, SymbolicLinksAreFollowedToTheFileTheyName) {
  test::TempDir dir;
  fs::create_directory(dir / "site");
  test::write_file(dir / "site/stats.html", "old\n");
  fs::create_symlink("site/stats.html", dir / "link.html");
  fs::create_symlink("link.html", dir / "chain.html");
  fs::create_symlink("site/new.html", dir / "dangling.html");
  ASSERT_TRUE(write_page(dir / "chain.html", "through two links\n"));
  ASSERT_TRUE(write_page(dir / "dangling.html", "a page the link names\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain.html"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.html"));
  EXPECT_EQ(test::read_file(dir / "site/stats.html"), "through two links\n");
  EXPECT_EQ(test::read_file(dir / "site/new.html"), "a page the link names\n");
  EXPECT_EQ(names_in(dir / "site"), (std::vector<std::string>{"new.html", "stats.html"}));
}

TEST(FileReplacement, AnUnfinishedPageLeavesTheOldOne) {
  test::TempDir dir;
  test::write_file(dir / "index.html", "old\n");
  {
    PageWriter out;
    ASSERT_TRUE(out.open(dir / "index.html"));
    out.put(std::string(200000, 'x'));  // some of it reaches the new file
  }  // given up, as a fatal error gives it up
  EXPECT_EQ(test::read_file(dir / "index.html"), "old\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.html"});
  {
    PageWriter out;
    ASSERT_TRUE(out.open(dir / "fresh.html"));
    out.put("never finished");
  }
  EXPECT_FALSE(fs::exists(dir / "fresh.html"));
}

TEST(FileReplacement, ADirectoryThatRefusesNewFilesGetsThePageInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root creates files whatever the directory's permissions";
  test::TempDir dir;
  fs::create_directory(dir / "site");
  test::write_file(dir / "site/index.html", "old page\n");
  ino_t before = stat_of(dir / "site/index.html").st_ino;
  ::chmod((dir / "site").c_str(), 0555);
  bool written = write_page(dir / "site/index.html", "new\n");
  bool refused = write_page(dir / "site/other.html", "new\n");
  ::chmod((dir / "site").c_str(), 0755);
  EXPECT_TRUE(written);
  EXPECT_FALSE(refused) << "no page to write in place, and no room for a new one";
  EXPECT_EQ(test::read_file(dir / "site/index.html"), "new\n");
  EXPECT_EQ(stat_of(dir / "site/index.html").st_ino, before);
}

TEST(FileReplacement, APageThatMayNotBeWrittenIsRefusedAsBefore) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes files whatever their permissions";
  test::TempDir dir;
  test::write_file(dir / "index.html", "old\n");
  ::chmod((dir / "index.html").c_str(), 0444);
  EXPECT_FALSE(write_page(dir / "index.html", "new\n"));
  EXPECT_EQ(test::read_file(dir / "index.html"), "old\n");
}

TEST(FileReplacement, AFifoIsWrittenInPlace) {
  test::TempDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = test::read_file(fifo); });
  bool written = write_page(fifo, "through the pipe\n");
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(got, "through the pipe\n");
  EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(FileReplacement, StandardOutputIsWrittenInPlaceEvenWhenItIsAFile) {
  test::TempDir dir;
  std::string capture = dir / "out";
  test::write_file(capture, "");
  ino_t before = stat_of(capture).st_ino;
  std::fflush(stdout);
  int saved = ::dup(1);
  int fd = ::open(capture.c_str(), O_WRONLY);
  ::dup2(fd, 1);
  ::close(fd);
  bool to_stdout = write_page("/dev/stdout", "on standard output\n");
  bool to_fd = write_page("/dev/fd/1", "and again\n");
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_TRUE(to_stdout);
  EXPECT_TRUE(to_fd);
  EXPECT_EQ(test::read_file(capture), "and again\n");  // each truncates, as a page written in place is
  EXPECT_EQ(stat_of(capture).st_ino, before);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(FileReplacement, DevFullStillFailsTheClose) {
  PageWriter out;
  ASSERT_TRUE(out.open("/dev/full"));
  out.put("lost\n");
  EXPECT_FALSE(out.close());
}

// A rename outlasts a power cut only once its directory is flushed too:
// after the rename, or the page reported written may be lost.
TEST(FileReplacement, TheDirectoryIsFlushedAfterTheRename) {
  test::TempDir dir;
  std::string page = dir / "index.html";
  test::write_file(page, "old\n");
  ino_t directory = stat_of(dir.path()).st_ino;
  std::string seen = "(directory never flushed)";
  test::FaultyCalls calls;
  calls.sync_fails = [&](int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == directory) seen = test::read_file(page);
    return 0;
  };
  ASSERT_TRUE(write_page(page, "new\n"));
  EXPECT_EQ(seen, "new\n");
}

TEST(FileReplacement, AFailedFlushOfTheDirectoryIsReported) {
  test::TempDir dir;
  test::FaultyCalls calls;
  calls.sync_fails = [](int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? EIO : 0;
  };
  EXPECT_FALSE(write_page(dir / "index.html", "new\n"));
}

bool exclusive_create(int flags) { return (flags & O_EXCL) != 0; }

// A new file refused for a full disk of inodes or a quota leaves the old
// file as it was; only a directory that refuses new files has it written in
// place, and then only once the new bytes are all there.
TEST(FileReplacement, OnlyADirectoryThatRefusesNewFilesHasTheFileWrittenInPlace) {
  struct Case {
    int error;
    bool in_place;
  };
  for (Case c : {Case{ENOSPC, false}, Case{EDQUOT, false}, Case{EIO, false}, Case{EACCES, true},
                 Case{EPERM, true}, Case{EROFS, true}}) {
    SCOPED_TRACE(std::strerror(c.error));
    test::TempDir dir;
    std::string page = dir / "index.html";
    test::write_file(page, "old page\n");
    ino_t before = stat_of(page).st_ino;
    test::FaultyCalls calls;
    calls.open_fails = [&](const std::string&, int flags) { return exclusive_create(flags) ? c.error : 0; };
    FileReplacement file;
    bool opened = file.open(page);
    EXPECT_EQ(opened, c.in_place);
    if (!opened) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(test::read_file(page), "old page\n") << "touched before anything was written";
    if (opened) {
      ASSERT_EQ(::write(file.fd(), "new\n", 4), 4);
      EXPECT_EQ(test::read_file(page), "old page\n");
      EXPECT_TRUE(file.commit());
      EXPECT_EQ(test::read_file(page), "new\n");
      EXPECT_EQ(stat_of(page).st_ino, before);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.html"});
  }
}

// Written in place, a page given up after part of it was written (a header
// that cannot be opened, a log that cannot be read) is the old page still,
// and a page that overlaps another's writing is one of them whole.
TEST(FileReplacement, InPlaceAFailureLeavesTheOldFileAndOverlapsLeaveOneWhole) {
  test::TempDir dir;
  std::string page = dir / "index.html";
  test::write_file(page, "old page\n");
  test::FaultyCalls calls;
  calls.open_fails = [](const std::string&, int flags) { return exclusive_create(flags) ? EROFS : 0; };
  {
    PageWriter out;
    ASSERT_TRUE(out.open(page));
    out.put(std::string(200000, 'x'));
  }
  EXPECT_EQ(test::read_file(page), "old page\n");
  std::string longer(300000, 'a'), shorter(1000, 'b');
  FileReplacement first, second;
  ASSERT_TRUE(first.open(page));
  ASSERT_EQ(::write(first.fd(), longer.data(), longer.size()), static_cast<ssize_t>(longer.size()));
  ASSERT_TRUE(second.open(page));
  ASSERT_EQ(::write(second.fd(), shorter.data(), shorter.size()), static_cast<ssize_t>(shorter.size()));
  ASSERT_TRUE(second.commit());
  EXPECT_EQ(test::read_file(page), shorter);
  ASSERT_TRUE(first.commit());
  EXPECT_EQ(test::read_file(page), longer);
}

// Commits in place at the same moment take turns: each leaves a whole file.
TEST(FileReplacement, InPlaceCommitsAtOnceTakeTurns) {
  test::TempDir dir;
  std::string page = dir / "index.html";
  test::write_file(page, "");
  test::FaultyCalls calls;
  calls.open_fails = [](const std::string&, int flags) { return exclusive_create(flags) ? EACCES : 0; };
  const std::string bytes[2] = {std::string(4 << 20, 'a'), std::string(3 << 20, 'b')};
  for (int round = 0; round < 10; ++round) {
    std::barrier both_open(2);
    std::vector<std::thread> runs;
    for (const std::string& b : bytes) {
      runs.emplace_back([&page, &b, &both_open] {
        FileReplacement file;
        bool opened = file.open(page);
        both_open.arrive_and_wait();
        ASSERT_TRUE(opened);
        ASSERT_EQ(::write(file.fd(), b.data(), b.size()), static_cast<ssize_t>(b.size()));
        EXPECT_TRUE(file.commit());
      });
    }
    for (auto& t : runs) t.join();
    std::string left = test::read_file(page);
    EXPECT_TRUE(left == bytes[0] || left == bytes[1]) << "round " << round << ": " << left.size() << " bytes";
  }
}

// The process a pid named once, now gone.
pid_t a_dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// New files that runs killed outright left beside the file it writes are
// removed, and only they: not another file's, not a live process's, not a
// name of another pattern. Names of a dead process that held this one's
// pid never push the file to be written in place.
TEST(FileReplacement, NewFilesOfProcessesGoneAreRemovedAndNeverForceWritingInPlace) {
  test::TempDir dir;
  std::string page = dir / "index.html";
  test::write_file(page, "old\n");
  ino_t before = stat_of(page).st_ino;
  std::string dead = std::to_string(a_dead_pid()), own = std::to_string(::getpid());
  std::vector<std::string> kept = {".index.html." + std::to_string(::getppid()) + "-0",  // a live writer's
                                   ".other.html." + dead + "-0", ".index.html." + dead + "-x",
                                   ".index.html." + dead, "index.html." + dead + "-0"};
  for (const std::string& name : kept) test::write_file(dir / name, "kept\n");
  test::write_file(dir / (".index.html." + dead + "-7"), "left behind\n");
  for (int n = 0; n < 100; ++n) test::write_file(dir / (".index.html." + own + "-" + std::to_string(n)), "");
  ASSERT_TRUE(write_page(page, "new\n"));
  EXPECT_NE(stat_of(page).st_ino, before) << "written in place";
  kept.push_back("index.html");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
}

// Overlapping runs from cron writing one page: every page left is one run's
// page, whole, never one page with the tail of the other.
TEST(FileReplacement, ConcurrentRunsLeaveAWholePage) {
  test::TempDir dir;
  // Logs that take as long to read and to report, for pages of different
  // lengths: many distinct nicks make the page slow to write.
  std::string many, few;
  for (int i = 0; i < 30000; ++i) {
    many += "12:00 <a_rather_long_nick_" + std::to_string(i) + "> a line of several words\n";
    few += "12:00 <n" + std::to_string(i) + "> a line of several words\n";
  }
  test::write_file(dir / "many.log", many);
  test::write_file(dir / "few.log", few);
  for (const char* log : {"many", "few"}) {
    test::write_file(dir / (std::string(log) + ".conf"),
                     std::string("debug : none\ninput : ") + log + ".log\noutput : index.html\n");
  }
  constexpr int kPairs = 20;
  for (int pair = 0; pair < kPairs; ++pair) {
    test::Running a({"many.conf"}, dir.path(), dir.path(), {});
    test::Running b({"few.conf"}, dir.path(), dir.path(), {});
    EXPECT_EQ(a.wait().status, 0);
    EXPECT_EQ(b.wait().status, 0);
    std::string page = test::read_file(dir / "index.html");
    size_t end = page.find("</html>\n");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html") && end == page.size() - 8)
        << "pair " << pair << ": a page of " << page.size() << " bytes, </html> at " << end;
  }
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"few.conf", "few.log", "index.html", "many.conf", "many.log"}));
}

}  // namespace
}  // namespace loquax
