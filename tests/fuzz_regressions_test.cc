// Replays the inputs the fuzz targets keep, the crashes they found
// (fuzz/regressions/<target>/) and their seeds (fuzz/corpus/<target>/),
// through the very code and checks the targets run: every input must run to
// its end, a fatal error included, with every rule of the checks holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz/harness.h"
#include "../fuzz/import_harness.h"

// The build may say where the regressions are; else they lie beside this
// file's directory.
#ifdef LOQUAX_FUZZ_REGRESSIONS
#define LOQUAX_FUZZ_REGRESSIONS_DIR std::filesystem::path(LOQUAX_FUZZ_REGRESSIONS)
#else
#define LOQUAX_FUZZ_REGRESSIONS_DIR \
  (std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "regressions")
#endif

namespace loquax::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  const fs::path regressions = LOQUAX_FUZZ_REGRESSIONS_DIR;
  std::vector<fs::path> files;
  for (const fs::path& dir : {regressions / target, regressions.parent_path() / "corpus" / target}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

template <typename Run>
void replay(const std::string& target, Run run) {
  std::vector<fs::path> files = inputs_of(target);
  ASSERT_FALSE(files.empty()) << "no inputs for " << target << " beside "
                              << LOQUAX_FUZZ_REGRESSIONS_DIR;
  Sandbox box;
  for (const fs::path& file : files) {
    std::string bytes = read_file(file.string());
    std::string broken = run(box, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(broken, "") << file;
  }
}

TEST(FuzzRegressions, ConfigurationScripts) { replay("config", run_config); }

TEST(FuzzRegressions, LogsAndPages) { replay("log_page", run_log_page); }

TEST(FuzzRegressions, PhotoLists) { replay("photo", run_photo); }

TEST(FuzzRegressions, LineReader) { replay("line_reader", run_line_reader); }

TEST(FuzzRegressions, WordIndexAndUserTable) { replay("index", run_index); }

TEST(FuzzRegressions, ImporterReadersAndWriter) {
  replay("import", [](const Sandbox& box, const uint8_t* data, size_t size) {
    return run_import(data, size, box.file("export"));
  });
}

}  // namespace
}  // namespace loquax::fuzz
