// Fuzzes the photo list reader: byte 0 chooses the settings, the rest is a
// photo list; every user must get exactly the picture the list gives it, and
// a page with pictures must be well-formed.
#include "target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return loquax::fuzz::run_one(loquax::fuzz::run_photo, data, size);
}
