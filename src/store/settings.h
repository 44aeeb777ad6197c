// The settings of a run: what the configuration script sets, with the
// values they have when the program starts.
//
// A new setting goes here, and only here: the threads that read a big log
// in pieces take the settings whole (each thread's store starts from a copy
// of them), so the parser sees the same values wherever a line is read.
#pragma once

#include <cstdint>
#include <string>

namespace loquax {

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

// Values of `charset`: the charset of the page.
enum PageCharset : int32_t {
  kCharsetLanguage = 0,  // the language's own, the log's bytes as they are
  kCharsetUtf8 = 1,      // UTF-8: texts converted, words of every script
};

// Values of `values`: how the configuration's values are read.
enum Values : int32_t {
  kValuesExact = 0,    // one word, compared byte for byte
  kValuesNatural = 1,  // as people write them: any case, a name's blanks kept, a bad one refused with its line
};

// Values of `invalid_utf8`: what a UTF-8 page reads a log line that is not
// UTF-8 as.
enum InvalidUtf8 : int32_t {
  kInvalidLine = 0,   // the whole line as CP1252
  kInvalidBytes = 1,  // its characters as they are, the bytes of none as CP1252
};

// Values of `address_rule`: where an address of a message starts and ends.
enum AddressRule : int32_t {
  kAddressAscii = 0,  // by ASCII: letters, the space and the marks of ASCII
  kAddressText = 1,   // by text: letters of any script, any blank, marks of any script, brackets in pairs
};

// Values of `word_break`: how a UTF-8 page cuts the words of the scripts
// written without spaces.
enum WordBreak : int32_t {
  kBreakLetters = 0,     // a run of letters is a word, whatever its script
  kBreakDictionary = 1,  // Han, kana, Thai, Lao, Khmer and Myanmar by ICU's dictionaries
};

// Values of `links`: the messages that count as URLs.
enum Links : int32_t {
  kLinksHttp = 0,      // those that begin with "http://"
  kLinksHttps = 1,     // those that begin with "http://" or "https://"
  kLinksAnywhere = 2,  // those with either anywhere, the first address taken
};

struct Settings {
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
  // The sections of the lines on the calendar: activity over months and
  // years, the weekday-by-hour map, and when each ranked person last spoke.
  int32_t history = 0;
  int32_t week_map = 0;
  int32_t last_seen = 0;
  // `history_split : yes`: the years and the last twelve months as two
  // tables under headings, a year the chart holds only part of marked.
  int32_t history_split = 0;
  PageCharset charset = kCharsetLanguage;
  Links links = kLinksHttp;
  // `advice : yes`: the console says where a log is not what the page
  // needs (another client's layout, a relay) and sums up the lines too
  // short to be read in one line.
  int32_t advice = 0;
  // `counts_only : yes`: the page shows no text of the log (no quotes,
  // words, links or topics) and every count.
  int32_t counts_only = 0;
  // `quote_days : N` (N > 0): quotes, links and topics come only from the
  // lines of the last N days up to the latest date of the page's logs; the
  // counts still cover every line.
  int32_t quote_days = 0;
  Values values = kValuesExact;
  InvalidUtf8 invalid_utf8 = kInvalidLine;
  AddressRule address_rule = kAddressAscii;
  WordBreak word_break = kBreakLetters;
  // `figures : yes`: beside each page, its figures as JSON (report/figures.h).
  int32_t figures = 0;
  // `top_emoji : yes`: a UTF-8 page counts the emoji of the messages, in a
  // section of its own and among the big numbers.
  int32_t top_emoji = 0;
  // `calendar : yes`: every day of the years the logs cover, shaded by its
  // lines, with the longest and the current run of days with lines.
  int32_t calendar_days = 0;
  // Prefetch hints for the nick lookups of a big user table; off, the same
  // work is done without them (and must give the same store).
  bool hints = true;
};

}  // namespace loquax
