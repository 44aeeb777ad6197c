// The statistics store: the settings, the counts of the current report
// period and its records (users, words, samples), and what goes on from one
// period to the next, in one object that each action receives by reference.
//
// Where a new field goes: a setting in Settings (store/settings.h), a count
// of the period in PeriodCounts (store/period_counts.h); both reach the
// threads that read a log in pieces by themselves. A record of each user
// goes in `user` (store/user_table.h), with its adding in add_user()
// (store/merge.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <string_view>

#include "store/emoji_index.h"
#include "store/period_counts.h"
#include "store/quote_window.h"
#include "store/random.h"
#include "store/read_files.h"
#include "store/settings.h"
#include "store/text.h"
#include "store/user_table.h"
#include "store/word_index.h"

namespace loquax {

inline constexpr int kPeriods = 4;       // 0-5 h, 6-11 h, 12-17 h, 18-23 h
inline constexpr int kLastDays = 31;     // slot 0 is the current day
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

struct PieceNotes;

// The settings and the counts of the period are parts of the store, their
// fields the store's own: store.debug, store.lines.
struct Store : Settings, PeriodCounts {
  Settings& settings() { return *this; }
  const Settings& settings() const { return *this; }
  PeriodCounts& counts() { return *this; }
  const PeriodCounts& counts() const { return *this; }

  // The records of the current report period besides its counts.
  time_t debut = 0;  // when the period started
  UserTable users;  // holds `maxusers` and `nbusers`
  WordIndex words;
  EmojiIndex emoji;  // under `top_emoji : yes`
  topword topwords[kTopWords];
  topic topics[kSamples];
  url urls[kSamples];
  // Under `quote_days`, the topic changes and URLs inside the window.
  int32_t window_topics = 0;
  int32_t window_urls = 0;

  // Starts a new report period: its counts start afresh, the user table and
  // the word index empty, and `debut` becomes the time of the clock. What
  // follows goes on across pages, and the settings; so do the texts of the
  // samples and of `topwords`, which their counts keep off the next page.
  void new_period();

  // Carried from one period to the next.
  daystat lastdays[kLastDays];
  // Every file read since the start: no page may be written over one.
  ReadFiles read_files;
  // The directories of pages warned of lacking their style sheets, each
  // warned of once.
  std::set<FileId> theme_dirs_warned;
  // Whether a date line that names no date was warned of (once a run; in a
  // piece, noted once a piece).
  bool no_date_warned = false;
  // Time and chance, replaceable so that tests can fix them.
  time_t (*clock)() = [] { return std::time(nullptr); };
  Random rng;

  // Under `advice : yes`, the lines of the log being read too short to be
  // read, summed up in one line once it is read: how many, the number in the
  // file of the first, the lines skipped (too long) before it, and the
  // lines accepted before the log.
  struct ShortLines {
    int64_t base = 0;
    int64_t count = 0;
    int64_t first = 0;
    int64_t skipped = 0;
  } short_lines;

  // Set while the store takes one piece of a log read in parallel: the
  // parser notes there what only the merge in file order can settle.
  PieceNotes* piece = nullptr;
};

}  // namespace loquax
