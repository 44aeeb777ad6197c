// The page of a large generated log, with chance and the clock fixed, must
// stay the same byte for byte whatever the parser and the indexes do to be
// fast. LOQUAX_UPDATE_CASES=1 rewrites the expected page.
#include <gtest/gtest.h>

#include <algorithm>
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

// Where two pages part: the number of the first line that differs and that
// line of each, at most 200 bytes of it.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t at = 0, line = 1;
  for (; at < got.size() && at < want.size() && got[at] == want[at]; ++at) line += got[at] == '\n';
  size_t end_before = at == 0 ? std::string::npos : got.rfind('\n', at - 1);  // the same in both
  size_t start = end_before == std::string::npos ? 0 : end_before + 1;
  auto line_of = [start](const std::string& page) {
    if (start >= page.size()) return std::string("(the page ends)");
    return page.substr(start, std::min<size_t>(page.find('\n', start) - start, 200));
  };
  return "line " + std::to_string(line) + " is\n  " + line_of(got) + "\nwhere the expected page has\n  " +
         line_of(want);
}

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
  std::string want = test::read_file(golden);
  EXPECT_TRUE(page == want) << "the page of " << g.name << " changed; " << first_difference(page, want);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, GeneratedPage,
    ::testing::Values(Generated{"generated_lines", "--seed 7 --size 3M --nicks 3000", 0, 1, kRankLines},
                      Generated{"generated_words_quarter", "--seed 8 --size 2M --nicks 20000 --words 200000", 1, 1, kRankWords},
                      Generated{"generated_letters_no_words", "--seed 9 --size 1M", 0, 0, kRankLetters}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loquax
