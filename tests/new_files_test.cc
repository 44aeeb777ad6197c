// The modes a new file of either program has from its birth: a preloaded
// library notes the mode of every file created, and after every change of
// its mode or owner, so that a moment in which a private log's new copy
// could be opened by others shows in the notes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::test {
namespace {

struct Step {
  std::string call;  // open, fchmod or fchown
  unsigned mode;
  std::string file;
};

std::vector<Step> steps_in(const std::string& notes) {
  std::vector<Step> steps;
  for (size_t at = 0, end; at < notes.size(); at = end + 1) {
    end = notes.find('\n', at);
    std::string line = notes.substr(at, end - at);
    size_t a = line.find(' '), b = line.find(' ', a + 1);
    steps.push_back({line.substr(0, a), static_cast<unsigned>(std::stoul(line.substr(a + 1, b - a - 1), nullptr, 8)),
                     line.substr(b + 1)});
  }
  return steps;
}

struct Output {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::string file;    // the output whose modes are watched
  unsigned old_mode;   // of a file there before the run, 0 for none
  unsigned mode;       // it ends with
  unsigned archive;    // the mode of the archive chan.db made before the run, 0 for none
  mode_t umask = 022;  // of the run
};

const char kLog[] = "--- Log opened Mon Mar 04 10:00:00 2019\n10:00 <alice> hello\n10:01 <bob> hi there\n";
const std::vector<std::string> kAdd = {"--archive", "chan.db", "--export", "none", "chan.log"};

// Each kind of file the programs write, over a file of mode 0600 or from
// an archive of mode 0600: the new file and every file beside it (a
// journal) never has a bit the final file lacks, and is born with its
// final mode.
TEST(NewFiles, AreBornWithTheirFinalMode) {
  const Output outputs[] = {
      {"page", "loquax", {"conf"}, "index.html", 0600, 0600, 0},
      {"new page", "loquax", {"conf"}, "index.html", 0, 0644, 0},
      {"log", "loquax-import", {"-o", "out.log", "chan.log"}, "out.log", 0600, 0600, 0},
      {"export", "loquax-import", {"--export", "jsonl", "-o", "out.jsonl", "chan.log"}, "out.jsonl", 0600, 0600, 0},
      {"new archive", "loquax-import", kAdd, "chan.db", 0, 0644, 0},
      {"new archive, umask 002", "loquax-import", kAdd, "chan.db", 0, 0664, 0, 002},
      {"archive", "loquax-import", kAdd, "chan.db", 0, 0600, 0600},
      {"backup", "loquax-import", {"--archive", "chan.db", "--backup", "copy.db"}, "copy.db", 0, 0600, 0600},
      {"repair", "loquax-import", {"--archive", "chan.db", "--repair", "fixed.db"}, "fixed.db", 0, 0600, 0600},
  };
  mode_t umask_before = ::umask(022);
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.what);
    TempDir dir, notes;
    write_file(dir / "chan.log", kLog);
    write_file(dir / "conf", "input : chan.log\noutput : index.html\n");
    Start start;
    start.program = o.program;
    if (o.archive != 0) {
      ASSERT_EQ(run_loquax(kAdd, dir.path(), "", {}, start).status, 0);
      ASSERT_EQ(::chmod((dir / "chan.db").c_str(), o.archive), 0);
      write_file(dir / "chan.log", std::string(kLog) + "10:02 <alice> more\n");
    }
    if (o.old_mode != 0) {
      write_file(dir / o.file, "the old file\n");
      ASSERT_EQ(::chmod((dir / o.file).c_str(), o.old_mode), 0);
    }
    start.env = {"LD_PRELOAD=" LOQUAX_MODE_SHIM, "LOQUAX_MODE_LOG=" + (notes / "steps"),
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
    ::umask(o.umask);
    Result r = run_loquax(o.args, dir.path(), "", {}, start);
    ::umask(022);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(::stat((dir / o.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, o.mode);
    ASSERT_TRUE(file_exists(notes / "steps")) << "the preloaded library noted nothing";
    bool born = false;
    for (const Step& s : steps_in(read_file(notes / "steps"))) {
      if (s.file.find(o.file) == std::string::npos) continue;
      EXPECT_EQ(s.mode & ~o.mode, 0u) << s.call << " " << std::oct << s.mode << " " << s.file;
      if (s.call == "open" && s.file.find("journal") == std::string::npos) {
        EXPECT_EQ(s.mode, o.mode) << "born as " << std::oct << s.mode << ": " << s.file;
        born = true;
      }
    }
    EXPECT_TRUE(born || (o.archive != 0 && o.file == "chan.db")) << "no new file was noted";
  }
  ::umask(umask_before);
}

}  // namespace
}  // namespace loquax::test
