// The program as a whole, where example folders cannot show it: under a
// tight address-space limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/fixture.h"

namespace loquax {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOQUAX_TEST_ADDRESS_SANITIZER 1
#endif
#endif

// Every limit between the least that lets the program start and what the
// run needs: each run ends with status 0, or with status 1 and one line
// that says memory is short; the page is then the old one, whole, and
// nothing is left beside it.
TEST(Main, MemoryRefusedAnywhereEndsWithOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(LOQUAX_TEST_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address checker needs more address space than any limit here";
#endif
  if (std::getenv("LOQUAX_RUN_UNDER") != nullptr) GTEST_SKIP() << "the limit would hold the checker";
  test::TempDir dir;
  // Enough nicks and words that the user table and the word index grow.
  std::string log;
  for (int i = 0; i < 20000; ++i) {
    log += "12:00 <nick" + std::to_string(i % 3000) + "> words" + std::to_string(i) +
           "abc and a longer word numbered" + std::to_string(i) + "abcdefghijklmnop\n";
  }
  test::write_file(dir / "chan.log", log);
  test::write_file(dir / "photos", "nick1 nick1.png\n");
  test::write_file(dir / "conf", "debug : none\nphotofile : photos\ninput : chan.log\noutput : index.html\n");
  const std::string old_page = "<p>the page of the last good run</p>\n";
  const std::set<std::string> messages = {"unable to malloc memory\n",
                                          "too many users : unable to realloc memory\n",
                                          "findwords(): malloc failure\n"};

  // Below the least that lets the program report a bad command line, the C
  // library and the C++ run time cannot even set themselves up.
  constexpr uint64_t kStep = 64 << 10;
  uint64_t limit = 1 << 20;
  for (;; limit += kStep) {
    ASSERT_LT(limit, uint64_t{1} << 30) << "the program never started";
    test::Result r = test::run_loquax({"a", "b"}, dir.path(), dir.path(), {.address_space = limit});
    if (r.status == 1 && r.err.starts_with("Usage : ")) break;
  }
  int refused = 0;
  for (;; limit += kStep) {
    ASSERT_LT(limit, uint64_t{1} << 30) << "the run never succeeded";
    test::write_file(dir / "index.html", old_page);
    test::Result r = test::run_loquax({"conf"}, dir.path(), dir.path(), {.address_space = limit});
    std::string page = test::read_file(dir / "index.html");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4) << "left beside the page";
    if (r.status == 0) {
      EXPECT_TRUE(page.ends_with("</html>\n")) << limit;
      break;
    }
    ++refused;
    EXPECT_EQ(r.status, 1) << "with " << limit << " bytes: " << r.err;
    EXPECT_EQ(messages.count(r.err), 1u) << "with " << limit << " bytes: " << r.err;
    EXPECT_EQ(page, old_page) << limit;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace loquax
