// Runs of both programs stopped by a signal while a new file stands beside
// the one they replace: what they leave, and what a later run removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"

namespace fs = std::filesystem;

namespace loquax {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the run's new file for name stands in dir.
bool new_file_appears(const std::string& dir, const std::string& name) {
  for (int tries = 0; tries < 2000; ++tries) {
    for (const std::string& n : names_in(dir)) {
      if (n.starts_with("." + name + ".")) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A run of loquax held at a known point: its new page is open and it waits
// to read a footer that is a FIFO no one writes.
struct HeldPage {
  test::TempDir dir;
  std::unique_ptr<test::Running> run;
  HeldPage() {
    test::write_file(dir / "chan.log", "12:00 <alice> hello there\n");
    test::write_file(dir / "index.html", "old page\n");
    EXPECT_EQ(::mkfifo((dir / "footer").c_str(), 0600), 0);
    test::write_file(dir / "conf", "debug : none\ninput : chan.log\nfooter : footer\noutput : index.html\n");
    run = std::make_unique<test::Running>(std::vector<std::string>{"conf"}, dir.path(), dir.path(), test::Limits{});
    EXPECT_TRUE(new_file_appears(dir.path(), "index.html"));
  }
};

TEST(StoppedRuns, LoquaxRemovesItsNewPageOnTermIntAndHup) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    HeldPage held;
    ::kill(held.run->pid(), sig);
    EXPECT_EQ(held.run->wait().status, 128 + sig);
    EXPECT_EQ(test::read_file(held.dir / "index.html"), "old page\n");
    EXPECT_EQ(names_in(held.dir.path()), (std::vector<std::string>{"chan.log", "conf", "footer", "index.html"}));
  }
}

// SIGKILL cannot be caught: its new page stays until the next run writes
// that page.
TEST(StoppedRuns, ANewPageThatSigkillLeftIsRemovedByTheNextRun) {
  HeldPage held;
  ::kill(held.run->pid(), SIGKILL);
  EXPECT_EQ(held.run->wait().status, 128 + SIGKILL);
  EXPECT_EQ(names_in(held.dir.path()).size(), 5u) << "the new page is left";
  test::write_file(held.dir / "conf", "debug : none\ninput : chan.log\noutput : index.html\n");
  EXPECT_EQ(test::run_loquax({"conf"}, held.dir.path(), held.dir.path()).status, 0);
  EXPECT_EQ(names_in(held.dir.path()), (std::vector<std::string>{"chan.log", "conf", "footer", "index.html"}));
}

// loquax-import held with its new log open, reading more of a FIFO.
TEST(StoppedRuns, LoquaxImportRemovesItsNewLogOnTerm) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
  test::write_file(dir / "out.log", "old log\n");
  test::Start start;
  start.program = "loquax-import";
  start.input = dir / "in";
  test::Running run({"-f", "irssi", "-o", "out.log"}, dir.path(), dir.path(), {}, start);
  int fifo = ::open((dir / "in").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  std::string lines;
  for (int i = 0; i < 1500; ++i) lines += "12:00 <alice> hello there\n";
  ASSERT_EQ(::write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_TRUE(new_file_appears(dir.path(), "out.log"));
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait().status, 128 + SIGTERM);
  ::close(fifo);
  EXPECT_EQ(test::read_file(dir / "out.log"), "old log\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in", "out.log"}));
}

}  // namespace
}  // namespace loquax
