// A log the archive holds, given again in another form (renamed, copied,
// gzipped, on standard input, rotated by logrotate), adds nothing, and a
// longer copy adds only its new lines: the file grows by no more than a
// page or two of SQLite's, every event is stored once, and the write-out
// is the plain import of the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace fs = std::filesystem;

namespace loquax::test {
namespace {

// Bytes a run that adds nothing may add to the archive: two pages.
constexpr uintmax_t kSlack = 2 * 4096;

class ArchiveCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string cmd = std::string(LOQUAX_GENLOG) + " --size 200K --seed 11 --layout weechat > '" + dir / "all" + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string all = read_file(dir / "all");
    for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
      lines_.push_back(all.substr(at, end - at + 1));
    }
    ASSERT_GT(lines_.size(), 2400u);
  }

  // The first n lines of the log.
  std::string first(size_t n) const {
    std::string s;
    for (size_t i = 0; i < n && i < lines_.size(); ++i) s += lines_[i];
    return s;
  }

  Result import(std::vector<std::string> args, const std::string& input = "/dev/null") const {
    Start start;
    start.program = "loquax-import";
    start.env = {"TZ=UTC"};
    start.input = input;
    return run_loquax(args, dir.path(), "", {}, start);
  }

  // Adds files to the archive, nothing written out.
  void add(std::vector<std::string> files, const std::string& input = "/dev/null") const {
    files.insert(files.begin(), {"--archive", "chan.db", "--export", "none"});
    Result r = import(files, input);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  uintmax_t size() const { return fs::file_size(dir / "chan.db"); }

  // The archive holds the first n lines of the log, each event once.
  void expect_holds(size_t n) const {
    write_file(dir / "expected.log", first(n));
    Result plain = import({"expected.log"});
    Result archived = import({"--archive", "chan.db"});
    ASSERT_EQ(archived.status, 0) << archived.err;
    EXPECT_EQ(archived.out, plain.out);
    Result check = import({"--check", "--archive", "chan.db"});
    static const std::regex counts(R"((\d+) events in \d+ blocks? of \d+ bytes, (\d+) events once merged)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check.out, m, counts)) << check.out;
    EXPECT_EQ(m[1].str(), m[2].str()) << "events stored twice: " << check.out;
  }

  // Gives path the bytes under a new inode, as rsync and cp --remove-destination do.
  void replace(const std::string& path, const std::string& bytes) const {
    write_file(dir / "tmp", bytes);
    fs::rename(dir / "tmp", dir / path);
  }

  void gzip(const std::string& from, const std::string& to) const {
    std::string cmd = "gzip -n -c '" + dir / from + "' > '" + dir / to + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  TempDir dir;
  std::vector<std::string> lines_;
};

// 600 lines: past the 256 that identify a source, within the 1000 that
// detection reads.
TEST_F(ArchiveCopies, TheSameLogInAnyFormAddsNothing) {
  write_file(dir / "chan.log", first(600));
  add({"chan.log"});
  const uintmax_t before = size();
  struct Way {
    const char* what;
    std::vector<std::string> files;
    std::string input;  // standard input's file
  };
  gzip("chan.log", "copy.log.gz");
  fs::rename(dir / "chan.log", dir / "chan.log.1");
  fs::copy_file(dir / "chan.log.1", dir / "copy.log");
  fs::copy_file(dir / "chan.log.1", dir / "piped");
  const Way ways[] = {
      {"gzipped", {"copy.log.gz"}, ""},
      {"renamed", {"chan.log.1"}, ""},
      {"on standard input", {"-"}, dir / "chan.log.1"},
      {"copied to a new inode", {"copy.log"}, ""},
      {"all at once", {"copy.log", "chan.log.1", "-", "copy.log.gz"}, dir / "piped"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    add(way.files, way.input.empty() ? "/dev/null" : way.input);
    EXPECT_LE(size(), before + kSlack);
  }
  expect_holds(600);
}

// A copy with more lines, under a new inode, gzipped or on standard input,
// adds its new lines alone; given again in another form, nothing, and nor
// do the older, shorter copies.
TEST_F(ArchiveCopies, ALongerCopyAddsOnlyItsNewLines) {
  write_file(dir / "chan.log", first(600));
  add({"chan.log"});
  replace("chan.log", first(900));
  add({"chan.log"});
  expect_holds(900);
  write_file(dir / "longer", first(1400));
  gzip("longer", "chan.log.1.gz");
  add({"chan.log.1.gz"});
  expect_holds(1400);
  write_file(dir / "longest", first(2400));
  add({"-"}, dir / "longest");
  expect_holds(2400);
  const uintmax_t before = size();
  gzip("longest", "chan.log.2.gz");
  replace("chan.log", first(2400));
  write_file(dir / "old.log", first(900));
  add({"chan.log.2.gz", "chan.log", "-", "chan.log.1.gz", "old.log"}, dir / "longest");
  EXPECT_LE(size(), before + kSlack);
  expect_holds(2400);
}

// The files of a rotation, as the shell lists chan.log*.
std::vector<std::string> rotated(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("chan.log")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// logrotate's ways of rotating chan.log while the client writes to it, in
// rounds of a cron run each: the archive, given chan.log* every time, ends
// holding every line once, though the oldest rotation is gone by then; a
// second run after a rotation adds nothing.
TEST_F(ArchiveCopies, LogrotateRoundsKeepTheLogAsWritten) {
  struct Rotation {
    const char* what;
    bool copytruncate, compress, delaycompress;
  };
  const Rotation rotations[] = {
      {"rename", false, false, false},
      {"rename, compress", false, true, false},
      {"rename, compress, delaycompress", false, true, true},
      {"copytruncate, compress, delaycompress", true, true, true},
      {"copytruncate", true, false, false},
  };
  const int kKept = 2;  // rotations kept, as logrotate's rotate 2
  for (const Rotation& how : rotations) {
    SCOPED_TRACE(how.what);
    for (const std::string& name : rotated(dir.path())) fs::remove(dir / name);
    fs::remove(dir / "chan.db");
    auto name = [&](int k) {
      std::string n = "chan.log." + std::to_string(k);
      return how.compress && !(how.delaycompress && k == 1) ? n + ".gz" : n;
    };
    auto rotate = [&]() {
      fs::remove(dir / name(kKept));
      for (int k = kKept - 1; k >= 1; --k) {
        if (fs::exists(dir / name(k))) fs::rename(dir / name(k), dir / name(k + 1));
      }
      // With delaycompress the file just moved to .2 is compressed now.
      std::string moved = "chan.log.2";
      if (how.compress && how.delaycompress && fs::exists(dir / moved)) {
        gzip(moved, moved + ".gz");
        fs::remove(dir / moved);
      }
      if (how.copytruncate) {
        fs::copy_file(dir / "chan.log", dir / "chan.log.1");
        fs::resize_file(dir / "chan.log", 0);
      } else {
        fs::rename(dir / "chan.log", dir / "chan.log.1");
        write_file(dir / "chan.log", "");
      }
      if (how.compress && !how.delaycompress) {
        gzip("chan.log.1", "chan.log.1.gz");
        fs::remove(dir / "chan.log.1");
      }
    };
    size_t written = 0;
    write_file(dir / "chan.log", "");
    for (int round = 0; round < 9; ++round) {
      // The client writes some lines; every third round logrotate runs
      // before cron's import.
      size_t more = 150 + 37 * (round % 3);
      std::string bytes;
      for (size_t i = written; i < written + more && i < lines_.size(); ++i) bytes += lines_[i];
      written = std::min(written + more, lines_.size());
      std::ofstream(dir / "chan.log", std::ios::app) << bytes;
      if (round % 3 != 2) {
        add(rotated(dir.path()));
        continue;
      }
      rotate();
      add(rotated(dir.path()));
      const uintmax_t before = size();
      add(rotated(dir.path()));
      EXPECT_LE(size(), before + kSlack) << "round " << round;
    }
    expect_holds(written);
  }
}

}  // namespace
}  // namespace loquax::test
