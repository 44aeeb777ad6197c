// Fuzzes the configuration interpreter: the input is a script, executed in a
// private working directory whose fixtures (a log, a photo list, header and
// footer files) its lines may name; scripts that name a path outside it are
// passed over.
#include "target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return loquax::fuzz::run_one(loquax::fuzz::run_config, data, size);
}
