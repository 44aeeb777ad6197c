// The output of a run with --archive against the archive itself: never
// written over it or the files SQLite keeps beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::test {
namespace {

Result run_importer(const std::string& dir, const std::vector<std::string>& args) {
  Start start;
  start.program = "loquax-import";
  return run_loquax(args, dir, "", {}, start);
}

// Whatever name reaches the archive, its journal or a side file that does
// not exist yet, the run is refused before anything is written: the
// archive stays byte for byte and no side file is left.
TEST(ArchiveOutput, OverTheArchiveOrASideFileIsRefused) {
  TempDir dir;
  write_file(dir / "chan.log", "[10:00:00] <alice> hello\n");
  ASSERT_EQ(run_importer(dir.path(), {"--archive", "chan.db", "--export", "none", "chan.log"}).status, 0);
  const std::string before = read_file(dir / "chan.db");
  ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0700), 0);
  ASSERT_EQ(::link((dir / "chan.db").c_str(), (dir / "hard.db").c_str()), 0);
  ASSERT_EQ(::symlink("chan.db", (dir / "link.db").c_str()), 0);
  const std::string over = "over the archive \"chan.db\"";
  const std::string beside = "\", a file SQLite keeps beside the archive \"chan.db\"";
  struct Row {
    std::string archive, output, refusal;
  } rows[] = {
      {"chan.db", "chan.db", over},
      {"chan.db", "logs/../chan.db", over},
      {"chan.db", "hard.db", over},
      {"link.db", "chan.db", "over the archive \"link.db\""},
      {"chan.db", "chan.db-journal", "over \"chan.db-journal" + beside},
      {"chan.db", "logs/../chan.db-wal", "over \"chan.db-wal" + beside},
      {"chan.db", "chan.db-shm", "over \"chan.db-shm" + beside},
  };
  for (const Row& row : rows) {
    for (const char* format : {"loquax", "jsonl"}) {
      std::vector<std::string> args = {"--archive", row.archive, "-o", row.output, "chan.log"};
      if (std::string(format) == "jsonl") args.insert(args.begin(), {"--export", "jsonl"});
      Result r = run_importer(dir.path(), args);
      SCOPED_TRACE(row.output + " " + format);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "loquax-import: cannot write \"" + row.output + "\" " + row.refusal + "\n");
      EXPECT_EQ(read_file(dir / "chan.db"), before);
      for (const char* side : {"chan.db-journal", "chan.db-wal", "chan.db-shm"}) EXPECT_FALSE(file_exists(dir / side));
    }
  }
  // An archive reached through a link keeps its side files beside the file linked to.
  Result linked = run_importer(dir.path(), {"--archive", "link.db", "-o", "chan.db-wal", "chan.log"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("chan.db-wal\", a file SQLite keeps beside the archive \"link.db\""), std::string::npos)
      << linked.err;
  // Standard output appended to the archive (`>> chan.db`).
  std::string command =
      "cd '" + dir.path() + "' && '" LOQUAX_IMPORT_BINARY "' --archive chan.db chan.log >> chan.db 2> err";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_EQ(read_file(dir / "err"), "loquax-import: cannot write \"standard output\" over the archive \"chan.db\"\n");
  EXPECT_EQ(read_file(dir / "chan.db"), before);
}

}  // namespace
}  // namespace loquax::test
