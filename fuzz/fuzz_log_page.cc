// Fuzzes the log parser and the page writer: byte 0 chooses the settings,
// the rest is a log; the store must keep its rules and the page must be
// well-formed XHTML.
#include "target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loquax::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return loquax::fuzz::run_one(loquax::fuzz::run_log_page, data, size);
}
