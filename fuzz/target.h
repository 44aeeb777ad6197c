// The frame of every fuzz target: the program's own console output goes to
// /dev/null (unless LOQUAX_FUZZ_VERBOSE is set), each process works in one
// private sandbox, and a broken rule ends the run with abort() so that the
// fuzzer keeps the input.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/parse_log.h"
#include "analysis/photos.h"
#include "analysis/words.h"
#include "report/catalogue.h"
#include "report/page.h"
#include "run/config.h"
#include "store/fatal.h"
#include "store/line_reader.h"
#include "store/store.h"

// The checks are not instrumented: the fuzzer should steer by the paths of
// the program, not by those of the checks.
// Everything they include comes first, outside the region.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "harness.h"
#pragma clang attribute pop

namespace loquax::fuzz {

// The stream the fuzzer and the failure messages write to.
inline FILE*& console() {
  static FILE* stream = stderr;
  return stream;
}

inline Sandbox& sandbox() {
  static Sandbox box;  // removed with its files when the process exits
  return box;
}

// Only the program's streams are redirected, not descriptors 1 and 2: the
// fuzzer keeps writing its statistics (which -fork and -jobs read back) and
// the sanitizers their reports to descriptor 2.
inline void start() {
  console() = stderr;
  if (std::getenv("LOQUAX_FUZZ_VERBOSE") == nullptr) {
    FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr) {
      stdout = null;
      stderr = null;
    }
  }
  sandbox();
}

template <typename Run>
int run_one(Run run, const uint8_t* data, size_t size) {
  std::string broken = run(sandbox(), data, size);
  if (!broken.empty()) {
    std::fprintf(console(), "broken rule: %s\n", broken.c_str());
    std::fflush(console());
    std::abort();
  }
  return 0;
}

}  // namespace loquax::fuzz
