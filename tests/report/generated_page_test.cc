// The page of a large generated log, with chance and the clock fixed, must
// stay the same byte for byte whatever the parser and the indexes do to be
// fast. LOQUAX_UPDATE_CASES=1 rewrites the expected page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "analysis/parse_log.h"
#include "run/config.h"
#include "support/fixture.h"

namespace loquax {
namespace {

struct Generated {
  const char* name;
  const char* genlog_args;
  int32_t quarter, top_words;
  Ranking ranking;
};

class GeneratedPage : public ::testing::TestWithParam<Generated> {};

TEST_P(GeneratedPage, IsTheExpectedPage) {
  const Generated& g = GetParam();
  test::TempDir dir;
  std::string cmd = std::string(LOQUAX_GENLOG) + " " + g.genlog_args + " > '" + (dir / "chan.log") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto s = std::make_unique<Store>();
  s->clock = [] { return time_t{0}; };
  s->debut = 0;
  s->rng.seed(20261222);
  s->debug = kDebugNone;
  s->channel = "#bench";
  s->maintainer = "tests";
  s->quarter = g.quarter;
  s->top_words = g.top_words;
  s->ranking = g.ranking;
  parse_log(*s, dir / "chan.log");
  parse_log(*s, dir / "chan.log");
  report(*s, dir / "page.html");
  std::string page = test::read_file(dir / "page.html");
  std::string golden = std::string(LOQUAX_GOLDEN) + "/" + g.name + ".html";
  if (std::getenv("LOQUAX_UPDATE_CASES") != nullptr) {
    test::write_file(golden, page);
    return;
  }
  EXPECT_TRUE(page == test::read_file(golden)) << "the page of " << g.name << " changed";
}

INSTANTIATE_TEST_SUITE_P(
    Logs, GeneratedPage,
    ::testing::Values(Generated{"generated_lines", "--seed 7 --size 3M --nicks 3000", 0, 1, kRankLines},
                      Generated{"generated_words_quarter", "--seed 8 --size 2M --nicks 20000 --words 200000", 1, 1, kRankWords},
                      Generated{"generated_letters_no_words", "--seed 9 --size 1M", 0, 0, kRankLetters}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loquax
