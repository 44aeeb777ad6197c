#include "base/thread_count.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

namespace loquax {
namespace {

// LOQUAX_THREADS is taken when it is a whole number from 1 to 1024, the
// cap notwithstanding; anything else leaves the processors, capped.
TEST(ThreadCount, TheVariableOrTheProcessorsCapped) {
  struct Case {
    const char* value;
    unsigned processors, cap, threads;
  } cases[] = {
      {nullptr, 4, 16, 4},
      {nullptr, 32, 8, 8},
      {nullptr, 0, 8, 1},
      {"0", 4, 16, 4},
      {"", 4, 16, 4},
      {"two", 4, 16, 4},
      {"3x", 4, 16, 4},
      {"-2", 4, 16, 4},
      {" 3", 4, 16, 4},
      {"1025", 4, 16, 4},
      {"99999999999999999999999", 4, 16, 4},
      {"3", 4, 16, 3},
      {"1", 32, 8, 1},
      {"12", 2, 8, 12},
      {"1024", 4, 16, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thread_count(c.value, c.processors, c.cap), c.threads)
        << (c.value ? c.value : "(unset)") << ", " << c.processors << " processors, cap " << c.cap;
  }
}

// Without the variable, a process held to one processor (taskset, a
// cgroup's cpuset) runs one thread, however many the machine has.
TEST(ThreadCount, TheProcessorsAreThoseTheProcessMayUse) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  ::unsetenv("LOQUAX_THREADS");
  unsigned limited = threads_from_environment(8);
  ::setenv("LOQUAX_THREADS", "5", 1);
  unsigned asked = threads_from_environment(8);
  ::unsetenv("LOQUAX_THREADS");
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(limited, 1u);
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(available_processors(), static_cast<unsigned>(CPU_COUNT(&all)));
}

TEST(ThreadCount, PieceSize) {
  struct Case {
    const char* value;
    uint64_t bytes;
  } cases[] = {{nullptr, 0},        {"0", 0},   {"1", 1},
               {"65536", 65536},    {"64K", 0}, {"1099511627776", uint64_t{1} << 40},
               {"1099511627777", 0}};
  for (const Case& c : cases) {
    if (c.value == nullptr) ::unsetenv("LOQUAX_PIECE_SIZE");
    else ::setenv("LOQUAX_PIECE_SIZE", c.value, 1);
    EXPECT_EQ(piece_size_from_environment(), c.bytes) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("LOQUAX_PIECE_SIZE");
}

}  // namespace
}  // namespace loquax
