#include "base/file_replacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
