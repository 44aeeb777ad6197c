// loquax: statistics pages for an IRC channel, driven by a configuration
// script.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/standard_descriptors.h"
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

int help(const char* program) {
  std::printf("Usage : %s [/path/to/file.conf]\n"
              "Runs the configuration script, which reads IRC logs and writes statistics pages.\n"
              "Without an argument the script is $HOME/.loquax, or else loquax.conf in the\n"
              "current directory. See loquax(1).\n"
              "  --help     print this help and exit\n"
              "  --version  print the version and exit\n",
              program);
  return 0;
}

// One heap for every thread: those that read a big log in pieces map their
// tables on their own and allocate little else, and a heap of 64 MiB of
// address space for each of them would make a limit on it (ulimit -v)
// refuse runs that fit in order.
void one_heap() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  loquax::hold_standard_descriptors();
  loquax::file_size_limit_as_error();
  one_heap();
  try {
    auto store = std::make_unique<loquax::Store>();
    store->debut = store->clock();
    store->rng.seed(static_cast<uint64_t>(store->debut));
    if (argc > 2) {
      std::fprintf(stderr, "Usage : %s [/path/to/file.conf]\n", argv[0]);
      std::fprintf(stderr, "Version : loquax %s\n", loquax::kVersion);
      return 1;
    }
    // The two options every tool answers; a script of either name is
    // named as ./--help.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return help(argv[0]);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("loquax %s\n", loquax::kVersion);
      return 0;
    }
    loquax::parse_config(*store, argc == 2 ? argv[1] : nullptr);
    return 0;
  } catch (const loquax::fatal_error& e) {
    return give_up(e.message.c_str());
  } catch (const std::bad_alloc&) {
    return give_up(loquax::kNoMemory);  // refused where no part catches it with a message of its own
  }
}
