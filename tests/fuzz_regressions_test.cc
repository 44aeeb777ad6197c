// Replays the inputs the fuzz targets keep, the crashes they found
// (fuzz/regressions/<target>/) and their seeds (fuzz/corpus/<target>/),
// through the very code and checks the targets run: every input must run to
// its end, a fatal error included, with every rule of the checks holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz/block_harness.h"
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

TEST(FuzzRegressions, ArchiveBlocks) {
  replay("block", [](const Sandbox&, const uint8_t* data, size_t size) { return run_block(data, size); });
}

TEST(FuzzRegressions, ImporterReadersAndWriter) {
  replay("import", [](const Sandbox& box, const uint8_t* data, size_t size) {
    return run_import(data, size, box.file("export"));
  });
}

// The name that a seed of the importer's target is read by: a seed is
// named after its reader, a format's or (after "export_") an export's name
// with '_' for '-', then "_detected" when detection must find that reader
// rather than the seed's first byte naming it, then what else it tries.
struct SeedName {
  std::string reader;
  bool exported = false;
  bool detected = false;
};

SeedName seed_name(std::string name) {
  SeedName seed;
  seed.exported = name.starts_with("export_");
  if (seed.exported) name.erase(0, 7);
  std::vector<std::string> names;
  if (seed.exported) {
    for (const import::ExportFormat& f : import::exports()) names.emplace_back(f.name);
  } else {
    for (const import::Format* f : import::formats()) names.emplace_back(f->name);
  }
  for (const std::string& reader : names) {
    std::string underscored = reader;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    bool whole = name.starts_with(underscored) && (name.size() == underscored.size() || name[underscored.size()] == '_');
    if (whole && reader.size() > seed.reader.size()) seed.reader = reader;
  }
  seed.detected = name.find("_detected") != std::string::npos;
  return seed;
}

// The first byte of a seed chooses its reader by its place in the tables of
// formats and exports, so that a format put into the table moves the
// readers after it: each seed must still reach the reader it is named
// after, forced or detected as its name says.
TEST(FuzzSeeds, ImporterSeedsReachTheReadersTheyAreNamedAfter) {
  Sandbox box;
  std::error_code ec;
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(LOQUAX_FUZZ_REGRESSIONS_DIR.parent_path() / "corpus" / "import", ec)) {
    std::string file = entry.path().filename().string();
    SeedName seed = seed_name(file);
    ASSERT_FALSE(seed.reader.empty()) << file << ": a seed is named after its reader";
    std::string bytes = read_file(entry.path().string());
    ASSERT_FALSE(bytes.empty()) << file;
    importer::Choice choice = importer::choice_of(static_cast<uint8_t>(bytes[0]));
    std::string_view rest = std::string_view(bytes).substr(1);
    EXPECT_EQ(choice.exported, seed.exported) << file;
    EXPECT_EQ(choice.reader == 0, seed.detected) << file << ": its first byte " << (choice.reader == 0 ? "asks for detection" : "names a reader");
    std::string reached;
    if (choice.exported) {
      const import::ExportFormat* f = importer::export_format(choice, rest, box.file("export"));
      if (f != nullptr) reached = f->name;
    } else if (const import::Format* f = importer::log_format(choice, importer::split_lines(rest))) {
      reached = f->name;
    }
    EXPECT_EQ(reached, seed.reader) << file;
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds beside " << LOQUAX_FUZZ_REGRESSIONS_DIR;
}

}  // namespace
}  // namespace loquax::fuzz
