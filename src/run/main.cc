// loquax: statistics pages for an IRC channel, driven by a configuration
// script.
#include <cstdio>
#include <memory>
#include <new>

#include "report/page.h"
#include "run/config.h"
#include "store/fatal.h"

namespace {

// The one way out of a failed run: its message, after the progress shown.
int give_up(const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto store = std::make_unique<loquax::Store>();
    store->debut = store->clock();
    store->rng.seed(static_cast<uint64_t>(store->debut));
    if (argc > 2) {
      std::fprintf(stderr, "Usage : %s [/path/to/file.conf]\n", argv[0]);
      std::fprintf(stderr, "Version : loquax %s\n", loquax::kVersion);
      return 1;
    }
    loquax::parse_config(*store, argc == 2 ? argv[1] : nullptr);
    return 0;
  } catch (const loquax::fatal_error& e) {
    return give_up(e.message.c_str());
  } catch (const std::bad_alloc&) {
    return give_up(loquax::kNoMemory);  // refused where no part catches it with a message of its own
  }
}
