#include "support/fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/fatal.h"

namespace loquax::test {

std::unique_ptr<Store> fixed_store() {
  auto s = std::make_unique<Store>();
  s->clock = [] { return time_t{0}; };
  s->debut = 0;
  s->rng.seed(20261222);
  s->debug = kDebugNone;
  s->channel = "#bench";
  s->maintainer = "tests";
  return s;
}

std::string fatal_message(const std::function<void()>& run) {
  try {
    run();
  } catch (const fatal_error& e) {
    return e.message;
  }
  return "(no failure)";
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "loquax-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Some tests take permissions away; give them back so that all goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

Running::Running(const std::vector<std::string>& args, const std::string& dir,
                 const std::string& home, const Limits& limits, const Start& start) {
  // Output goes to files, so that a large standard error cannot block the
  // child while we wait for it.
  std::string out_path = capture_ / "stdout", err_path = capture_ / "stderr";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  int in = ::open(start.input.c_str(), O_RDONLY);
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (int fd : start.closed) ::close(fd);
  // As a terminal or cron would start it, whatever a shell running the
  // tests in the background ignores.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  if (home.empty()) ::unsetenv("HOME");
  else ::setenv("HOME", home.c_str(), 1);
  ::setenv("TZ", "UTC", 1);
  for (const std::string& setting : start.env) {
    size_t eq = setting.find('=');
    ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
  }
  if (limits.address_space != 0) {
    struct rlimit r = {limits.address_space, limits.address_space};
    if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(127);
  }
  if (limits.file_size != 0) {
    // SIGXFSZ as a shell's ulimit -f leaves it: the programs themselves
    // make a write past the limit fail with an error.
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit r = {limits.file_size, limits.file_size};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(127);
  }
  if (limits.open_files != 0) {
    // The limit counts from the lowest free descriptor: none of the test's.
    ::close_range(3, ~0U, 0);
    struct rlimit r = {limits.open_files, limits.open_files};
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(127);
  }
  // The program is found through PATH under its own name, so that it
  // names itself so even when a checker such as valgrind, given in
  // LOQUAX_RUN_UNDER, starts it.
  const char* program = std::getenv("LOQUAX_TEST_PROGRAM");
  std::string binary = program != nullptr ? program : LOQUAX_BINARY;
  std::string path = binary.substr(0, binary.rfind('/'));
  if (const char* p = std::getenv("PATH")) path += std::string(":") + p;
  ::setenv("PATH", path.c_str(), 1);
  std::vector<std::string> words;
  if (const char* under = std::getenv("LOQUAX_RUN_UNDER")) {
    std::istringstream split(under);
    for (std::string w; split >> w;) words.push_back(w);
  }
  words.push_back(start.program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

Result Running::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(capture_ / "stdout");
  r.err = read_file(capture_ / "stderr");
  return r;
}

Result run_loquax(const std::vector<std::string>& args, const std::string& dir,
                  const std::string& home, const Limits& limits, const Start& start) {
  return Running(args, dir, home, limits, start).wait();
}

}  // namespace loquax::test
