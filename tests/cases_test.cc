// Example-file tests: each folder under tests/cases is one run of the built
// program, compared byte for byte with what it must print and write.
//
// A case folder holds the inputs (copied into a fresh working directory) and
// expected/ with `status`, `stdout`, `stderr` (absent means empty) and every
// file the run must write. Optional inputs:
//   args     the arguments, one per line (default: none)
//   program  the program to run, loquax-import say (default: loquax)
//   stdin    what the program reads on standard input (default: nothing)
//   setup    a shell script run in the working directory first, with
//            LOQUAX_IMPORT naming loquax-import for runs before the case's
//   unchecked  the names of files (one a line) that the run may write or
//            change but that are not compared (an archive, say)
//   nohome   present: HOME is unset (otherwise HOME is the folder home/)
//   partial  present: the run leaves a page unfinished on purpose, so pages
//            are not checked as XML
//   needs-non-root  present: the case takes read permission away, which
//            does not stop root, so it is skipped when run as root
//   open-files  a number: the descriptors the run may hold open (run in
//            order only, and skipped under LOQUAX_RUN_UNDER, whose checker
//            needs some of its own)
//   file-size  a number: the bytes a file the run writes may reach; a write
//            past them fails with EFBIG (ulimit -f)
// In pages the date line and the elapsed seconds are masked; in every text
// the working directory reads as @DIR@. LOQUAX_UPDATE_CASES=1 rewrites
// expected/ from the actual run. LOQUAX_TEST_CASES names another folder of
// cases (a copy that another user can read, say).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace fs = std::filesystem;

namespace loquax::test {
namespace {

fs::path cases_dir() {
  const char* dir = std::getenv("LOQUAX_TEST_CASES");
  return dir != nullptr ? dir : LOQUAX_CASES;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(cases_dir())) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t i = 0; (i = s.find(from, i)) != std::string::npos; i += to.size()) {
    s.replace(i, from.size(), to);
  }
  return s;
}

// The date line of the header block and the third number of the timing line.
std::string mask_page(const std::string& page) {
  static const std::regex date("(<div id=\"loquax_header\">\n<h1>[^\n]*</h1>\n<p>\n)[^\n]*\n");
  static const std::regex seconds("(<div id=\"loquax_footer\">\n<p>[^0-9\n]*[0-9]+[^0-9\n]+[0-9]+[^0-9\n]+)[0-9]+");
  std::string s = std::regex_replace(page, date, "$1@DATE@\n");
  return std::regex_replace(s, seconds, "$1@SECONDS@");
}

bool is_page(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
}

// The charset the page declares, or "" when it declares none.
std::string declared_charset(const std::string& page) {
  static const std::regex charset("charset=([A-Za-z0-9-]+)");
  std::smatch m;
  return std::regex_search(page, m, charset) ? m[1].str() : "";
}

// A page must be well-formed XML; a page with the built-in head must also
// be valid XHTML 1.0 Strict.
void check_xml(const std::string& path, const std::string& page) {
  std::string charset = declared_charset(page);
  if (charset.empty() || page.rfind("<!DOCTYPE", 0) != 0) return;
  std::string dtd = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml1-20020801/xhtml1-strict.dtd";
  std::string cmd = "iconv -f " + charset + " -t UTF-8 '" + path + "' > '" + path + ".utf8' && xmllint --noout ";
  if (fs::exists(dtd)) cmd += "--dtdvalid " + dtd + " ";
  cmd += "'" + path + ".utf8' 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << path << " is not valid XHTML (" << cmd << ")";
  fs::remove(path + ".utf8");
}

// The files a folder names that steer the run rather than being its inputs.
bool is_control_file(const std::string& name) {
  for (const char* control : {"expected", "args", "setup", "nohome", "partial", "needs-non-root", "file-size",
                              "open-files", "program", "stdin", "unchecked"}) {
    if (name == control) return true;
  }
  return false;
}

// Copies the inputs of the case at source into work, with an empty home/
// beside them; returns the names of all, relative to work.
std::set<std::string> copy_inputs(const fs::path& source, const TempDir& work) {
  for (const auto& entry : fs::directory_iterator(source)) {
    std::string name = entry.path().filename().string();
    if (!is_control_file(name)) fs::copy(entry.path(), work / name, fs::copy_options::recursive);
  }
  fs::create_directories(work / "home");
  std::set<std::string> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    inputs.insert(fs::relative(entry.path(), work.path()).string());
  }
  return inputs;
}

// The lines of the case's args file, @DIR@ standing for dir.
std::vector<std::string> case_args(const fs::path& source, const std::string& dir) {
  std::vector<std::string> args;
  if (!fs::exists(source / "args")) return args;
  std::string all = read_file(source / "args");
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(replace_all(all.substr(start, end - start), "@DIR@", dir));
    start = end + 1;
  }
  return args;
}

// Names and contents, as the run gave them or as expected/ holds them.
using Files = std::vector<std::pair<std::string, std::string>>;

// The status, the two outputs and every file of work that is no input, with
// work read as @DIR@; pages are checked as XML (unless the case leaves one
// unfinished) and masked.
Files actual_files(const Result& r, const TempDir& work, const std::set<std::string>& inputs, bool whole_pages,
                   const std::set<std::string>& unchecked) {
  auto clean = [&](const std::string& s) { return replace_all(s, work.path(), "@DIR@"); };
  Files actual = {{"status", std::to_string(r.status) + "\n"}, {"stdout", clean(r.out)}, {"stderr", clean(r.err)}};
  for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
    std::string rel = fs::relative(entry.path(), work.path()).string();
    if (!entry.is_regular_file() || inputs.count(rel) != 0 || unchecked.count(rel) != 0) continue;
    std::string bytes = read_file(entry.path());
    if (is_page(rel)) {
      if (whole_pages) check_xml(entry.path(), bytes);
      bytes = mask_page(bytes);
    }
    actual.emplace_back(rel, clean(bytes));
  }
  return actual;
}

void rewrite_expected(const fs::path& expected, const Files& actual) {
  fs::remove_all(expected);
  for (const auto& [name, bytes] : actual) {
    if ((name == "stdout" || name == "stderr") && bytes.empty()) continue;
    fs::create_directories((expected / name).parent_path());
    write_file(expected / name, bytes);
  }
}

// Every file written is expected with these bytes, and every expected file
// is written (but those of unread, not compared).
void expect_files(const fs::path& expected, const Files& actual, const std::set<std::string>& unread = {}) {
  std::set<std::string> seen = unread;
  for (const auto& [name, bytes] : actual) {
    seen.insert(name);
    std::string want = fs::exists(expected / name) ? read_file(expected / name) : "";
    if (name != "stdout" && name != "stderr" && name != "status") {
      EXPECT_TRUE(fs::exists(expected / name)) << "unexpected file written: " << name;
    }
    EXPECT_EQ(want, bytes) << "in " << name;
  }
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    std::string rel = fs::relative(entry.path(), expected).string();
    if (entry.is_regular_file()) {
      EXPECT_TRUE(seen.count(rel) != 0) << "not written: " << rel;
    }
  }
}

// Every case runs once as it is and once with every log read in pieces of
// one line, on three threads: the output must be the same.
struct CaseRun {
  std::string name;
  bool in_pieces;
};

void PrintTo(const CaseRun& run, std::ostream* os) { *os << run.name << (run.in_pieces ? " in pieces" : ""); }

class Case : public ::testing::TestWithParam<CaseRun> {};

// Runs the case's setup in work; false when it failed.
bool run_setup(const fs::path& source, const TempDir& work) {
  if (!fs::exists(source / "setup")) return true;
  const char* program = std::getenv("LOQUAX_TEST_PROGRAM");
  std::string binary = program != nullptr ? program : LOQUAX_BINARY;
  std::string importer = binary.substr(0, binary.rfind('/')) + "/loquax-import";
  std::string cmd =
      "cd '" + work.path() + "' && TZ=UTC LOQUAX_IMPORT='" + importer + "' sh '" + (source / "setup").string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// The program, standard input and limits the case names.
Start case_start(const fs::path& source, Limits& limits) {
  if (fs::exists(source / "file-size")) limits.file_size = std::stoull(read_file(source / "file-size"));
  if (fs::exists(source / "open-files")) limits.open_files = std::stoull(read_file(source / "open-files"));
  Start start;
  if (fs::exists(source / "program")) {
    start.program = read_file(source / "program");
    start.program.erase(start.program.find_last_not_of('\n') + 1);
  }
  if (fs::exists(source / "stdin")) start.input = (source / "stdin").string();
  return start;
}

std::set<std::string> unchecked_files(const fs::path& source) {
  std::set<std::string> unchecked;
  if (!fs::exists(source / "unchecked")) return unchecked;
  std::string names = read_file(source / "unchecked");
  for (size_t at = 0, end; at < names.size(); at = end + 1) {
    end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    if (end > at) unchecked.insert(names.substr(at, end - at));
  }
  return unchecked;
}

TEST_P(Case, MatchesExpectedFiles) {
  fs::path source = cases_dir() / GetParam().name;
  if (fs::exists(source / "needs-non-root") && ::geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their permissions";
  }
  if (fs::exists(source / "open-files") && std::getenv("LOQUAX_RUN_UNDER") != nullptr) {
    GTEST_SKIP() << "the checker needs descriptors of its own";
  }
  TempDir work;
  std::set<std::string> inputs = copy_inputs(source, work);
  ASSERT_TRUE(run_setup(source, work)) << "setup failed";
  std::string home = fs::exists(source / "nohome") ? "" : work / "home";
  Limits limits;
  Start start = case_start(source, limits);
  if (GetParam().in_pieces) start.env = {"LOQUAX_THREADS=3", "LOQUAX_PIECE_SIZE=1"};
  Result r = run_loquax(case_args(source, work.path()), work.path(), home, limits, start);
  Files actual = actual_files(r, work, inputs, !fs::exists(source / "partial"), unchecked_files(source));
  if (std::getenv("LOQUAX_UPDATE_CASES") != nullptr) {
    if (!GetParam().in_pieces) rewrite_expected(source / "expected", actual);
    return;
  }
  expect_files(source / "expected", actual);
}

// Every case, or in pieces those of loquax, the program that reads logs,
// that have descriptors enough.
std::vector<CaseRun> case_runs(bool in_pieces) {
  std::vector<CaseRun> runs;
  for (const std::string& name : case_names()) {
    // A run short of descriptors is one of the reading in order: threads,
    // and the sanitizers' reports from them, need descriptors of their own.
    bool in_order = fs::exists(cases_dir() / name / "program") || fs::exists(cases_dir() / name / "open-files");
    if (!in_pieces || !in_order) runs.push_back({name, in_pieces});
  }
  return runs;
}

std::string test_name(const ::testing::TestParamInfo<CaseRun>& info) {
  std::string n = info.param.name;
  std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(c); }, '_');
  return n;
}

INSTANTIATE_TEST_SUITE_P(Examples, Case, ::testing::ValuesIn(case_runs(false)), test_name);
INSTANTIATE_TEST_SUITE_P(ExamplesInPieces, Case, ::testing::ValuesIn(case_runs(true)), test_name);

// Every case of loquax-import's plain import again through an archive:
// into a fresh one, then once more into the same one, each run printing and
// writing what the case expects of the plain import, with its status. The
// second run reads every file again but adds nothing, so it does not warn
// again of the lines the first left out: its standard error is not compared.
class ThroughTheArchive : public ::testing::TestWithParam<std::string> {};

// Cases of the plain import that mean something else through an archive.
const std::map<std::string, std::string> kNotThroughAnArchive = {
    {"import_standard_input_without_arguments", "--archive without a file writes the archive alone"},
    {"import_fold_suffixes_from_standard_input", "--archive without a file writes the archive alone"},
};

TEST_P(ThroughTheArchive, WritesWhatThePlainImportWrites) {
  fs::path source = cases_dir() / GetParam();
  if (auto why = kNotThroughAnArchive.find(GetParam()); why != kNotThroughAnArchive.end()) GTEST_SKIP() << why->second;
  if (fs::exists(source / "needs-non-root") && ::geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their permissions";
  }
  if (fs::exists(source / "open-files") && std::getenv("LOQUAX_RUN_UNDER") != nullptr) {
    GTEST_SKIP() << "the checker needs descriptors of its own";
  }
  TempDir work, store;
  std::set<std::string> inputs = copy_inputs(source, work);
  ASSERT_TRUE(run_setup(source, work)) << "setup failed";
  Limits limits;
  Start start = case_start(source, limits);
  std::vector<std::string> args = case_args(source, work.path());
  args.insert(args.begin(), {"--archive", store / "chan.db"});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Result r = run_loquax(args, work.path(), work / "home", limits, start);
    Files actual = actual_files(r, work, inputs, true, unchecked_files(source));
    if (run == 2) std::erase_if(actual, [](const auto& file) { return file.first == "stderr"; });
    expect_files(source / "expected", actual, {"stderr"});
  }
}

// The cases of the plain import: loquax-import's, with no option that names
// an archive or checks.
std::vector<std::string> plain_import_cases() {
  std::vector<std::string> names;
  for (const std::string& name : case_names()) {
    fs::path source = cases_dir() / name;
    if (!fs::exists(source / "program") || read_file(source / "program").find("loquax-import") != 0) continue;
    std::vector<std::string> args = case_args(source, "");
    bool plain = std::none_of(args.begin(), args.end(), [](const std::string& a) {
      return a == "--archive" || a == "--export" || a == "--check";
    });
    if (plain) names.push_back(name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(ImportCases, ThroughTheArchive, ::testing::ValuesIn(plain_import_cases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           std::replace_if(
                               n.begin(), n.end(), [](char c) { return !isalnum(c); }, '_');
                           return n;
                         });

}  // namespace
}  // namespace loquax::test
