// The page of a large generated log, with chance and the clock fixed, must
// stay the same byte for byte whatever the parser and the indexes do to be
// fast (the expected pages are those that the first, plain implementation
// wrote). LOQUAX_UPDATE_CASES=1 rewrites the expected page. Read in pieces on
// several threads, the log gives the same page but for the random picks,
// which chance decides there in other draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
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
  PageCharset charset = kCharsetLanguage;
  Links links = kLinksHttp;
  bool in_pieces = false;
};

// The page with its random picks masked: the quotes of the ranking, the
// topics and the URLs.
std::string without_random_picks(const std::string& page) {
  static const std::regex quote("<td>\"[^<\n]*\"</td></tr>");
  static const std::regex samples("(<div id=\"loquax_rand(topics|urls)\">)[^]*?(</div>)");
  return std::regex_replace(std::regex_replace(page, quote, "<td>@QUOTE@</td></tr>"), samples, "$1@SAMPLES@$3");
}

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
  auto s = test::fixed_store();
  s->quarter = g.quarter;
  s->top_words = g.top_words;
  s->ranking = g.ranking;
  s->charset = g.charset;
  s->links = g.links;
  PieceOptions pieces;
  pieces.threads = 4;
  pieces.min_size = 0;
  pieces.piece_size = 100 << 10;
  for (int file = 0; file < 2; ++file) {
    if (g.in_pieces) parse_log(*s, dir / "chan.log", pieces);
    else parse_log(*s, dir / "chan.log");
  }
  report(*s, dir / "page.html");
  std::string page = test::read_file(dir / "page.html");
  std::string golden = std::string(LOQUAX_GOLDEN) + "/" + g.name + ".html";
  if (std::getenv("LOQUAX_UPDATE_CASES") != nullptr) {
    if (!g.in_pieces) test::write_file(golden, page);
    return;
  }
  std::string want = test::read_file(golden);
  if (g.in_pieces) {
    page = without_random_picks(page);
    want = without_random_picks(want);
  }
  EXPECT_TRUE(page == want) << "the page of " << g.name << " changed; " << first_difference(page, want);
}

const Generated kLogs[] = {
    {"generated_lines", "--seed 7 --size 3M --nicks 3000", 0, 1, kRankLines},
    {"generated_words_quarter", "--seed 8 --size 2M --nicks 20000 --words 200000", 1, 1, kRankWords},
    {"generated_letters_no_words", "--seed 9 --size 1M", 0, 0, kRankLetters},
    // A page of today's settings, whose expected page this program wrote.
    {"generated_utf8_links_anywhere", "--seed 10 --size 2M --utf8", 0, 1, kRankLetters, kCharsetUtf8,
     kLinksAnywhere}};

std::vector<Generated> read_in_pieces() {
  std::vector<Generated> logs(std::begin(kLogs), std::end(kLogs));
  for (Generated& g : logs) g.in_pieces = true;
  return logs;
}

std::string log_name(const ::testing::TestParamInfo<Generated>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Logs, GeneratedPage, ::testing::ValuesIn(kLogs), log_name);
INSTANTIATE_TEST_SUITE_P(LogsInPieces, GeneratedPage, ::testing::ValuesIn(read_in_pieces()), log_name);

}  // namespace
}  // namespace loquax
