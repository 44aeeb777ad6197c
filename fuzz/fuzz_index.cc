// Fuzzes the word index and the user table: byte 0 chooses how many copies
// of the text are counted, the rest is the text; counts, top words and the
// order of the users must match plain models.
#include "target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return loquax::fuzz::run_one(loquax::fuzz::run_index, data, size);
}
