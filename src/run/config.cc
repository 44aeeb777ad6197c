#include "run/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "analysis/log_advice.h"
#include "analysis/parse_log.h"
#include "analysis/photos.h"
#include "analysis/words.h"
#include "report/catalogue.h"
#include "report/figures.h"
#include "report/page.h"
#include "store/fatal.h"
#include "store/line_reader.h"

namespace loquax {

namespace {

// Stands in for the home directory when HOME is unset: names no directory,
// so the search goes on to "loquax.conf".
constexpr const char* kNoHome = "(HOME unset)";

const char* home() {
  const char* h = std::getenv("HOME");
  return h != nullptr ? h : kNoHome;
}

// The tail of a longer path is dropped without a message.
std::string cut(std::string s) {
  if (s.size() > kLineMax) s.resize(kLineMax);
  return s;
}

// The number of the line being executed, for the refusals of
// `values : natural`, which name it.
int64_t current_line = 0;

bool natural(const Store& store) { return store.values == kValuesNatural; }

// An invalid value's message; under `values : natural` with the line it is on.
[[noreturn]] void refuse(const Store& store, std::string message) {
  if (natural(store) && !message.empty() && message.back() == '\n') {
    message.pop_back();
    message += format(" (line %lld)\n", static_cast<long long>(current_line));
  }
  fatal(message);
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Whether value is name, or under `values : natural` name in any case.
bool is_value(const Store& store, const std::string& value, std::string_view name) {
  return natural(store) ? lower(value) == lower(std::string(name)) : value == name;
}

// fmt must hold exactly one "%s", as value is its only argument.
void verbose(const Store& store, const char* fmt, const std::string& value) {
  if (store.debug == kDebugVerbose) std::fprintf(stderr, fmt, value.c_str());
}

// How a setting reads its value.
enum class Kind {
  text,     // as it stands
  path,     // a file name, whose leading "~" is the home directory
  integer,  // as read_integer() reads it
  yes_no,   // "yes" or "no", and nothing else
};

// A keyword that only gives a field of the store its value, printing its
// message under `debug : verbose` ("%s" the value as written, "%d" the
// integer as read).
struct Setting {
  const char* keyword;
  Kind kind;
  const char* message;
  std::string Store::*text;  // of a text or a path
  int32_t Store::*number;    // of an integer or a yes_no
};

constexpr Setting kSettings[] = {
    {"channel", Kind::text, "setting channel name to \"%s\"\n", &Store::channel, nullptr},
    {"maintainer", Kind::text, "setting maintainer to \"%s\"\n", &Store::maintainer, nullptr},
    {"theme", Kind::text, "setting theme to \"%s\"\n", &Store::theme, nullptr},
    {"refresh_time", Kind::integer, "setting refresh_time to \"%d\"\n", nullptr, &Store::refresh_time},
    {"photo_size", Kind::integer, "setting photo_size to \"%d\"\n", nullptr, &Store::photo_size},
    {"w3c_link", Kind::yes_no, "setting w3c_link to \"%s\"\n", nullptr, &Store::w3c_link},
    {"logo", Kind::yes_no, "setting logo to \"%s\"\n", nullptr, &Store::logo},
    {"header", Kind::path, "setting header to \"%s\"\n", &Store::header, nullptr},
    {"footer", Kind::path, "setting footer to \"%s\"\n", &Store::footer, nullptr},
    {"top_words", Kind::yes_no, "setting top_words to \"%s\"\n", nullptr, &Store::top_words},
    {"quarter", Kind::yes_no, "setting quarter to \"%s\"\n", nullptr, &Store::quarter},
    {"history", Kind::yes_no, "setting history to \"%s\"\n", nullptr, &Store::history},
    {"week_map", Kind::yes_no, "setting week_map to \"%s\"\n", nullptr, &Store::week_map},
    {"last_seen", Kind::yes_no, "setting last_seen to \"%s\"\n", nullptr, &Store::last_seen},
    {"history_split", Kind::yes_no, "setting history_split to \"%s\"\n", nullptr, &Store::history_split},
    {"advice", Kind::yes_no, "setting advice to \"%s\"\n", nullptr, &Store::advice},
    {"figures", Kind::yes_no, "setting figures to \"%s\"\n", nullptr, &Store::figures},
    {"calendar", Kind::yes_no, "setting calendar to \"%s\"\n", nullptr, &Store::calendar_days},
    {"counts_only", Kind::yes_no, "setting counts_only to \"%s\"\n", nullptr, &Store::counts_only},
    {"quote_days", Kind::integer, "setting quote_days to \"%d\"\n", nullptr, &Store::quote_days},
    {"top_emoji", Kind::yes_no, "setting top_emoji to \"%s\"\n", nullptr, &Store::top_emoji},
};

int32_t yes_no(const Store& store, const std::string& value, const char* keyword) {
  if (is_value(store, value, "yes")) return 1;
  if (is_value(store, value, "no")) return 0;
  refuse(store, format("unknown value for \"%s\" option, must be \"yes\" or \"no\"\n", keyword));
}

// An optional sign and digits, and nothing else.
bool is_integer(std::string_view value) {
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) value.remove_prefix(1);
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

void apply(Store& store, const Setting& s, std::string value) {
  switch (s.kind) {
    case Kind::path:
      expand(value);
      [[fallthrough]];
    case Kind::text:
      verbose(store, s.message, value);
      store.*s.text = value;
      return;
    case Kind::integer:
      if (natural(store) && !is_integer(value)) {
        refuse(store, format("unknown value for \"%s\" option, must be a whole number\n", s.keyword));
      }
      store.*s.number = read_integer(value);
      if (store.debug == kDebugVerbose) std::fprintf(stderr, s.message, store.*s.number);
      return;
    case Kind::yes_no:
      verbose(store, s.message, value);  // before a wrong value ends the run
      store.*s.number = yes_no(store, value, s.keyword);
      return;
  }
}

// A value among a few names: the field takes the one value is, false when
// it is none of them.
template <typename T, size_t N>
bool choose(const Store& store, const std::string& value, const std::pair<const char*, T> (&names)[N], T& field) {
  for (const auto& [name, choice] : names) {
    if (!is_value(store, value, name)) continue;
    field = choice;
    return true;
  }
  return false;
}

constexpr std::pair<const char*, Debug> kDebugNames[] = {
    {"none", kDebugNone}, {"normal", kDebugNormal}, {"verbose", kDebugVerbose}};
constexpr std::pair<const char*, Ranking> kRankingNames[] = {
    {"lines", kRankLines}, {"words", kRankWords}, {"letters", kRankLetters}};
constexpr std::pair<const char*, PageCharset> kCharsetNames[] = {
    {"language", kCharsetLanguage}, {"UTF-8", kCharsetUtf8}};
constexpr std::pair<const char*, InvalidUtf8> kInvalidUtf8Names[] = {{"line", kInvalidLine},
                                                                     {"bytes", kInvalidBytes}};
constexpr std::pair<const char*, AddressRule> kAddressRuleNames[] = {{"ascii", kAddressAscii},
                                                                     {"text", kAddressText}};
constexpr std::pair<const char*, WordBreak> kWordBreakNames[] = {{"letters", kBreakLetters},
                                                                 {"dictionary", kBreakDictionary}};
constexpr std::pair<const char*, Values> kValuesNames[] = {{"exact", kValuesExact}, {"natural", kValuesNatural}};
constexpr std::pair<const char*, Links> kLinksNames[] = {
    {"http", kLinksHttp}, {"https", kLinksHttps}, {"anywhere", kLinksAnywhere}};

// A keyword of a few named values, its message first: the field takes the
// value, or the run is refused with the names it takes, in their order.
template <typename T, size_t N>
void set_choice(Store& store, const char* keyword, const std::string& value,
                const std::pair<const char*, T> (&names)[N], T& field) {
  verbose(store, format("setting %s to \"%%s\"\n", keyword).c_str(), value);
  if (choose(store, value, names, field)) return;
  std::string taken;
  for (size_t i = 0; i < N; ++i) {
    taken += format(i == 0 ? "\"%s\"" : i + 1 == N ? " or \"%s\"" : ", \"%s\"", names[i].first);
  }
  refuse(store, format("unknown value for \"%s\" option, must be %s\n", keyword, taken.c_str()));
}

void set_debug(Store& store, const std::string& value) {
  if (!choose(store, value, kDebugNames, store.debug)) {
    refuse(store, "unknown value for \"debug\" option, must be \"normal\", \"verbose\" or \"none\"\n");
  }
  if (store.debug == kDebugVerbose) std::fputs("switching to verbose output\n", stderr);
}

void set_language(Store& store, const std::string& value) {
  verbose(store, "setting language to \"%s\"\n", value);
  int index = find_language(natural(store) ? lower(value) : value);
  if (index >= 0) {
    store.language = index;
    return;
  }
  std::string list = format("Invalid language : %s", value.c_str());
  if (natural(store)) list += format(" (line %lld)", static_cast<long long>(current_line));
  list += "\nSupported languages :\n";
  for (const auto& language : keys) list += format("%s = %s\n", language[0][1], language[0][0]);
  fatal(list);
}

void set_ranking(Store& store, const std::string& value) {
  if (!choose(store, value, kRankingNames, store.ranking)) {
    refuse(store, "unknown value for \"ranking\" option, must be \"lines\", \"words\" or \"letters\"\n");
  }
}

void set_charset(Store& store, const std::string& value) {
  verbose(store, "setting charset to \"%s\"\n", value);
  // People write the charset as "utf8" as often as "UTF-8".
  std::string name = natural(store) && lower(value) == "utf8" ? "UTF-8" : value;
  if (!choose(store, name, kCharsetNames, store.charset)) {
    refuse(store, "unknown value for \"charset\" option, must be \"UTF-8\" or \"language\"\n");
  }
}

void set_links(Store& store, const std::string& value) { set_choice(store, "links", value, kLinksNames, store.links); }

void set_values(Store& store, const std::string& value) { set_choice(store, "values", value, kValuesNames, store.values); }

void set_invalid_utf8(Store& store, const std::string& value) { set_choice(store, "invalid_utf8", value, kInvalidUtf8Names, store.invalid_utf8); }

void set_address_rule(Store& store, const std::string& value) { set_choice(store, "address_rule", value, kAddressRuleNames, store.address_rule); }

void set_word_break(Store& store, const std::string& value) { set_choice(store, "word_break", value, kWordBreakNames, store.word_break); }

void run_input(Store& store, const std::string& value) {
  verbose(store, "parsing log file \"%s\"\n", value);
  parse_log(store, value);
}

void run_nickfile(Store& store, const std::string& value) {
  verbose(store, "nick alias using file \"%s\"\n", value);
  std::fputs("no support for nickfile in WIN32 version\n", stderr);
}

void run_photofile(Store& store, const std::string& value) {
  verbose(store, "parsing photo file \"%s\"\n", value);
  parse_photo(store, value);
}

void run_output(Store& store, const std::string& value) {
  verbose(store, "generating xhtml file \"%s\"\n", value);
  report(store, value);
}

// A keyword that does more than give a field its value.
struct Command {
  const char* keyword;
  bool expands;  // the value is a path whose "~" is resolved first
  void (*run)(Store&, const std::string&);
};

constexpr Command kCommands[] = {
    {"debug", false, set_debug},      {"language", false, set_language},  {"ranking", false, set_ranking},
    {"charset", false, set_charset},  {"links", false, set_links},        {"input", true, run_input},
    {"nickfile", true, run_nickfile}, {"photofile", true, run_photofile}, {"output", true, run_output},
    {"values", false, set_values},
    {"invalid_utf8", false, set_invalid_utf8}, {"address_rule", false, set_address_rule},
    {"word_break", false, set_word_break},
};

// The keywords whose value is a name or a path, which `values : natural`
// takes whole, blanks and all; every other value is one word.
bool takes_blanks(std::string_view keyword) {
  constexpr std::string_view kWhole[] = {"channel", "maintainer", "header",    "footer",
                                         "input",   "nickfile",   "photofile", "output"};
  for (std::string_view k : kWhole) {
    if (k == keyword) return true;
  }
  return false;
}

// The value of a line under `values : natural`: what follows the colon,
// without the blanks around it; false when the line has no keyword and
// colon or no value.
bool whole_value(std::string_view line, std::string_view& keyword, std::string_view& value) {
  std::string_view first;
  if (!split_line(line, keyword, first)) return false;
  line = cut_at_nul(line);
  size_t start = static_cast<size_t>(first.data() - line.data());
  size_t end = line.size();
  while (end > start && is_space(static_cast<unsigned char>(line[end - 1]))) --end;
  value = line.substr(start, end - start);
  return true;
}

// Skips white space, then takes everything up to the next white space; i ends just past the token,
// where the next call goes on. At the end of the line the result is empty.
std::string_view token(std::string_view line, size_t& i) {
  while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
  size_t start = i;
  while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) ++i;
  return line.substr(start, i - start);
}

// Under `values : natural`, a value of blanks is refused where the keyword
// takes one word, rather than cut at the blank.
void one_word(const Store& store, std::string_view keyword, const std::string& value) {
  if (!natural(store) || takes_blanks(keyword) || value.find_first_of(" \t\v\f") == std::string::npos) return;
  fatal(format("error in config file : \"%s\" takes one word, not \"%s\" (line %lld)\n", std::string(keyword).c_str(),
               value.c_str(), static_cast<long long>(current_line)));
}

}  // namespace

bool split_line(std::string_view line, std::string_view& keyword, std::string_view& value) {
  line = cut_at_nul(line);
  size_t i = 0;
  keyword = token(line, i);
  if (keyword.empty()) return false;
  while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
  // The keyword ends only at white space, so the colon needs some before it but none after: "theme
  // :dark" gives "theme" and "dark", while in "theme: dark" the colon belongs to the keyword and
  // the split fails.
  if (i == line.size() || line[i] != ':') return false;
  ++i;
  value = token(line, i);
  return !value.empty();
}

void expand(std::string& value) {
  // Only a "~" in first place counts: with HOME at /home/u, "~/a.log" becomes "/home/u/a.log", and
  // "logs/~a" stays as it is.
  if (!value.empty() && value[0] == '~') value = cut(home() + value.substr(1));
}

int32_t read_integer(std::string_view value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    // Past the 32-bit range the reading stays at its bound.
    if (n <= INT32_MAX) n = n * 10 + (value[i] - '0');
  }
  // The loop takes at most one digit past the range, so n is no larger than 21474836479 and cannot
  // overflow 64 bits. Its sign then chooses the bound: "-99999999999" gives -2147483648.
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<int32_t>(n);
}

void execute_line(Store& store, std::string_view line, int64_t line_number) {
  char first = line.empty() ? '\0' : line[0];
  if (first == ';' || first == '#' || first == '/' || first == '-' || first == '\n') return;
  std::string_view keyword, raw;
  current_line = line_number;
  bool split = natural(store) ? whole_value(line, keyword, raw) : split_line(line, keyword, raw);
  if (!split) {
    fatal(format("error in config file : each line must have the format "
                 "\"keyword : value\" (line %lld)\n",
                 static_cast<long long>(line_number)));
  }
  std::string value(raw);
  for (const Setting& s : kSettings) {
    if (keyword != s.keyword) continue;
    one_word(store, keyword, value);
    return apply(store, s, value);
  }
  for (const Command& c : kCommands) {
    if (keyword != c.keyword) continue;
    one_word(store, keyword, value);
    if (c.expands) expand(value);
    return c.run(store, value);
  }
  fatal(format("error in config file : \"%s\" is an unknown keyword (line %lld)\n",
               std::string(keyword).c_str(), static_cast<long long>(line_number)));
}

void parse_config(Store& store, const char* path) {
  LineReader reader;
  std::string name;
  if (path != nullptr) {
    if (!reader.open(path)) fatal(format("can't open config file : \"%s\"\n", path));
    name = path;
  } else {
    std::string first = cut(std::string(home()) + "/.loquax");
    name = reader.open(first) ? first : "loquax.conf";
    // name differs from first just when the first file did not open; only then is "loquax.conf"
    // tried, and the run ends if that fails too.
    if (name != first && !reader.open(name)) {
      fatal(format("can't find config file : \"%s\" nor \"loquax.conf\"\n", first.c_str()) +
            "please give the path to the config file in argument\n");
    }
  }
  reader.note_in(store.read_files);
  PaddedView piece;
  for (int64_t line_number = 1; reader.next_line(piece); ++line_number) {
    // Each line takes effect before the next one is read, so an error further down stops the
    // script after the work of the lines above it.
    execute_line(store, piece, line_number);
  }
  // The lines after a read that failed would be left undone, with status 0.
  if (reader.error() != 0) {
    fatal(format("can't read config file : \"%s\" : %s\n", name.c_str(), std::strerror(reader.error())));
  }
}

void report(Store& store, const std::string& path) {
  if (store.advice && store.debug != kDebugNone) warn_of_relays(store);
  bestwords(store);
  gen_xhtml(store, path);
  if (store.figures) write_figures(store, path);
  check_theme_files(store, path);
  store.new_period();
}

}  // namespace loquax
