// Helpers shared by the tests: private temporary directories, files, a
// store of fixed chance and time, and running the built program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace loquax::test {

// A store whose page depends on nothing but the logs it reads: its clock
// stands at 0, chance has a fixed seed, the console is quiet, the channel
// is "#bench" and the maintainer "tests".
std::unique_ptr<Store> fixed_store();

// The message of the fatal error that run ends in, or "(no failure)".
std::string fatal_message(const std::function<void()>& run);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct Result {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Limits a run is held to; 0 leaves a limit as it is.
struct Limits {
  uint64_t address_space = 0;  // bytes of address space (ulimit -v)
  uint64_t file_size = 0;      // bytes a written file may reach (ulimit -f)
  uint64_t open_files = 0;     // descriptors the run may hold open (ulimit -n)
};

// What a run starts besides its arguments: which program of the build, the
// file its standard input reads, and NAME=value settings added to its
// environment.
struct Start {
  std::string program = "loquax";  // or "loquax-import"
  std::string input = "/dev/null";
  std::vector<std::string> env;
  std::vector<int> closed;  // descriptors among 0-2 left closed, as 2>&- leaves standard error
};

// A run of the built program in progress.
class Running {
 public:
  Running(const std::vector<std::string>& args, const std::string& dir, const std::string& home,
          const Limits& limits, const Start& start = {});
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // Waits for the run to end; once only.
  Result wait();
  // The process, for a test to send signals to.
  pid_t pid() const { return pid_; }

 private:
  TempDir capture_;  // its standard output and error, as files
  pid_t pid_;
};

// Runs the built program with args in directory dir, HOME set to home (unset
// when home is empty), standard input closed; under the command that
// LOQUAX_RUN_UNDER names, if any (valgrind, say). The program is the one
// LOQUAX_TEST_PROGRAM names, else the one the build made; another program
// of start is the one beside it.
Result run_loquax(const std::vector<std::string>& args, const std::string& dir,
                  const std::string& home, const Limits& limits = {}, const Start& start = {});

}  // namespace loquax::test
