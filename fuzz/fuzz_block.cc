// Fuzzes the decoding of the archive's blocks: bytes 0 to 3 give the
// block's record (its count of events and days), the rest its bytes.
#include "target.h"

// The checks are not instrumented, as in target.h.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "block_harness.h"
#pragma clang attribute pop

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto run = [](const loquax::fuzz::Sandbox&, const uint8_t* d, size_t n) { return loquax::fuzz::run_block(d, n); };
  return loquax::fuzz::run_one(run, data, size);
}
