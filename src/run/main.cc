// loquax: statistics pages for an IRC channel, driven by a configuration
// script.
#include <cstdio>
#include <memory>

#include "report/page.h"
#include "run/config.h"
#include "store/fatal.h"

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
    std::fflush(stdout);
    std::fputs(e.message.c_str(), stderr);
    return 1;
  }
}
