// Fuzzes the importer's format readers and its writer: byte 0 chooses the
// format, the zones and the charset, the rest is a log; every line written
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
  auto run = [](const loquax::fuzz::Sandbox&, const uint8_t* d, size_t n) {
    return loquax::fuzz::run_import(d, n);
  };
  return loquax::fuzz::run_one(run, data, size);
}
