// Runs of both programs stopped by a signal while a new file stands beside
// the one they replace: what they leave, and what a later run removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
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

bool has_new_file(const std::string& dir, const std::string& name) {
  for (const std::string& n : names_in(dir)) {
    if (n.starts_with("." + name + ".")) return true;
  }
  return false;
}

// Whether the process has ended, left to wait() to collect.
bool has_ended(pid_t pid) {
  siginfo_t info = {};
  return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Polls ready() until it holds, or the run has ended, or two minutes have
// passed: a loaded machine running sanitized builds may take many seconds
// to start a run, and a wait with no end of its own would hang on a run
// that never gets there. Whether ready() held.
bool when_ready(const test::Running& run, const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!ready()) {
    if (has_ended(run.pid()) || std::chrono::steady_clock::now() > deadline) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A run of loquax held at a known point: its new page is open and it waits
// to read a footer that is a FIFO. The run is held once it has the FIFO
// open, which it opens after its new page: the FIFO's other end then opens
// without waiting, and is held open with nothing written, so that the run
// waits for bytes that never come (until the end is closed, after the run).
struct HeldPage {
  test::TempDir dir;
  std::unique_ptr<test::Running> run;
  int footer_writer = -1;
  HeldPage() {
    test::write_file(dir / "chan.log", "12:00 <alice> hello there\n");
    test::write_file(dir / "index.html", "old page\n");
    std::string footer = dir / "footer";
    EXPECT_EQ(::mkfifo(footer.c_str(), 0600), 0);
    test::write_file(dir / "conf", "debug : none\ninput : chan.log\nfooter : footer\noutput : index.html\n");
    run = std::make_unique<test::Running>(std::vector<std::string>{"conf"}, dir.path(), dir.path(), test::Limits{});
    EXPECT_TRUE(when_ready(*run, [&] {
      footer_writer = ::open(footer.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until the run opens it
      return footer_writer >= 0;
    }));
    EXPECT_TRUE(has_new_file(dir.path(), "index.html"));
  }
  ~HeldPage() {
    if (footer_writer >= 0) ::close(footer_writer);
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
  EXPECT_TRUE(when_ready(run, [&] { return has_new_file(dir.path(), "out.log"); }));
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.wait().status, 128 + SIGTERM);
  ::close(fifo);
  EXPECT_EQ(test::read_file(dir / "out.log"), "old log\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in", "out.log"}));
}

}  // namespace
}  // namespace loquax
