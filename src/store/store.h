// The statistics store: every setting the configuration script writes and
// every accumulator the parsers fill and the report reads, in one object
// that each action receives by reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "store/random.h"
#include "store/read_files.h"
#include "store/text.h"
#include "store/users.h"
#include "store/word_index.h"

namespace loquax {

inline constexpr int kPeriods = 4;       // 0-5 h, 6-11 h, 12-17 h, 18-23 h
inline constexpr int kLastDays = 31;     // slot 0 is the current day
inline constexpr int kHourSlots = 96;    // 24 hours, or 96 quarter hours
inline constexpr int kTopWords = 20;
inline constexpr int kSamples = 5;       // kept topics and kept URLs

// One day of `lastdays`.
struct daystat {
  int32_t total = 0;
  int32_t periods[kPeriods] = {};
};

// One kept topic change.
struct topic {
  Text<kNickMax> nick;
  Text<kSampleMax> text;
};

// One kept URL: the address up to its first blank, and its first 100 bytes.
struct url {
  Text<kNickMax> nick;
  Text<kLineMax> url;
  Text<kSampleMax> text;
};

// One ranked word; nb 0 marks an empty slot.
struct topword {
  int32_t nb = 0;
  Text<kLineMax> word;
};

inline constexpr const char* kDefaultThemes =
    "default,biseau,blue,dark,damier,grayscale,marigold,nordvik,retrograph,"
    "duskline,orvane";

// Values of `debug`: what goes to the console.
enum Debug : int32_t {
  kDebugNone = 0,     // nothing
  kDebugNormal = 1,   // progress and per-line diagnostics
  kDebugVerbose = 2,  // also a line for most configuration lines
};

// Values of `ranking`: what ranks the most active people.
enum Ranking : int32_t { kRankLines = 0, kRankWords = 1, kRankLetters = 2 };

struct PieceNotes;

struct Store {
  // Settings, with the values they have when the program starts.
  int32_t photo_size = 60;
  int32_t top_words = 1;
  std::string footer = "none";
  std::string header = "none";
  int32_t logo = 1;
  int32_t w3c_link = 1;
  std::string theme = kDefaultThemes;
  std::string maintainer = "set_maintainer_in_config_file";
  std::string channel = "set_channel_in_config_file";
  Debug debug = kDebugNormal;
  int32_t quarter = 0;
  Ranking ranking = kRankLines;
  int32_t refresh_time = 0;
  int32_t language = 0;
  // Prefetch hints for the nick lookups of a big user table; off, the same
  // work is done without them (and must give the same store).
  bool hints = true;

  // Accumulators of the current report period.
  int32_t lines = 0;
  int32_t totallines = 0;
  int32_t days = 0;
  time_t debut = 0;
  daystat lastdays[kLastDays];
  int32_t hours[kHourSlots] = {};
  UserTable users;  // holds `maxusers` and `nbusers`
  WordIndex words;
  topword topwords[kTopWords];
  topic topics[kSamples];
  int32_t nbtopics = 0;
  url urls[kSamples];
  int32_t nburls = 0;

  // Starts a new report period: the accumulators above go back to zero,
  // the user table and the word index empty, and `debut` becomes the time
  // of the clock. `lastdays` goes on across pages; the settings, the texts
  // of the samples and of `topwords` (their counts keep them off the next
  // page), `read_files` and the generator carry on.
  void new_period();

  // Every file read since the start, kept across report periods: no page
  // may be written over one.
  ReadFiles read_files;

  // Set while the store takes one piece of a log read in parallel: the
  // parser notes there what only the merge in file order can settle.
  PieceNotes* piece = nullptr;

  // Time and chance, replaceable so that tests can fix them.
  time_t (*clock)() = [] { return std::time(nullptr); };
  Random rng;
};

}  // namespace loquax
