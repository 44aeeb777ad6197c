// Fuzzes the reader under every parser: byte 0 chooses lines or words and
// the block size; the pieces must be those a text-mode stream gives.
#include "target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return loquax::fuzz::run_one(loquax::fuzz::run_line_reader, data, size);
}
