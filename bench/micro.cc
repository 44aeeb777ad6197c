// Microbenchmarks of the hot functions, for comparing two versions of one of
// them side by side. Run: build/bench/loquax_micro --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/line_parser.h"
#include "analysis/words.h"
#include "report/writer.h"
#include "store/store.h"

namespace loquax {
namespace {

// A fixed mix of log lines of every kind, varied by a cheap counter, each
// padded as the line reader gives them.
std::vector<PaddedString> sample_lines(size_t count) {
  const char* texts[] = {"see you later :)", "anyone tried the new release yet?", "http://example.org/a",
                         "the build is broken again!", "ok", "Quite a long message with several words in it"};
  std::vector<PaddedString> lines;
  for (size_t i = 0; i < count; ++i) {
    // 7919 shares no factor with 2000, so the first 2000 lines carry 2000 different numbers in
    // scattered order (0, 1919, 1838, ...) before the sequence repeats.
    std::string nick = "nick" + std::to_string(i * 7919 % 2000);
    // Runs from 10 to 23, so the hour has two digits on every line.
    std::string hh = std::to_string(10 + i % 14);
    // Of every ten lines, one is an action, one a join, one a mode change and seven are messages.
    switch (i % 10) {
      case 0: lines.emplace_back(hh + ":00  * " + nick + " waves " + texts[i % 6]); break;
      case 1: lines.emplace_back(hh + ":01 -!- " + nick + " [~u@host] has joined #chan"); break;
      case 2: lines.emplace_back(hh + ":02 -!- mode/#chan [+o " + nick + "] by op"); break;
      default: lines.emplace_back(hh + ":03 <@" + nick + "> " + texts[i % 6] + " " + std::to_string(i)); break;
    }
  }
  return lines;
}

// The store outlives the iterations: the first pass over the 4096 lines fills the word index,
// later passes count words already in it. Whole lines are passed, time and nick included.
void BM_findwords(benchmark::State& state) {
  auto store = std::make_unique<Store>();
  std::vector<PaddedString> lines = sample_lines(4096);
  size_t bytes = 0, i = 0;
  for (auto _ : state) {
    PaddedView l = lines[i++ % lines.size()];
    benchmark::DoNotOptimize(findwords(*store, l));
    bytes += l.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_findwords);

// The table is filled before the timed loop, so that loop looks up only nicks that already have a
// record.
void BM_dichotomic(benchmark::State& state) {
  UserTable users;
  std::vector<std::string> nicks;
  for (int64_t i = 0; i < state.range(0); ++i) nicks.push_back("nick" + std::to_string(i * 7919));
  for (const auto& n : nicks) users.dichotomic(n, false);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(users.dichotomic(nicks[i++ % nicks.size()], false));
}
// Two table sizes, a hundredfold apart, show how the lookup's cost grows with the number of users.
BENCHMARK(BM_dichotomic)->Arg(2000)->Arg(200000);

void BM_parse_line(benchmark::State& state) {
  auto store = std::make_unique<Store>();
  store->top_words = 0;
  std::vector<PaddedString> lines = sample_lines(4096);
  RunTracker run;
  size_t bytes = 0, i = 0;
  for (auto _ : state) {
    PaddedView l = lines[i++ % lines.size()];
    parse_line(*store, l, run);
    bytes += l.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_parse_line);

void BM_printhtml(benchmark::State& state) {
  PageWriter out;
  out.open("/dev/null");
  // The literal is split because a hex escape takes every hex digit after it: unsplit, it would
  // swallow "04c" too.
  std::string text = "a quote with <markup> & some \x03" "04colour codes in it, as logs have them";
  for (auto _ : state) printhtml(out, text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  out.close();
}
BENCHMARK(BM_printhtml);

}  // namespace
}  // namespace loquax

// Defines main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
