// Fuzzes the importer's format readers, its readers of chat exports (JSON
// and CSV) and its writer: byte 0 chooses the format or the export, the
// zones and the charset, the rest is a log or an export; every line written
// must be one that loquax reads as the event it stands for.
#include "target.h"

// The checks are not instrumented, as in target.h.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "import_harness.h"
#pragma clang attribute pop

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto run = [](const loquax::fuzz::Sandbox& box, const uint8_t* d, size_t n) {
    return loquax::fuzz::run_import(d, n, box.file("export"));
  };
  return loquax::fuzz::run_one(run, data, size);
}
