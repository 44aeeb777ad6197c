#include "run/config.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/parse_log.h"
#include "analysis/photos.h"
#include "analysis/words.h"
#include "report/catalogue.h"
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

std::string cut(std::string s) {
  if (s.size() > kLineMax) s.resize(kLineMax);
  return s;
}

void verbose(const Store& store, const char* fmt, const std::string& value) {
  if (store.debug == 2) std::fprintf(stderr, fmt, value.c_str());
}

int32_t yes_no(const std::string& value, const char* keyword) {
  if (value == "yes") return 1;
  if (value == "no") return 0;
  fatal(format("unknown value for \"%s\" option, must be \"yes\" or \"no\"\n", keyword));
}

void set_debug(Store& store, const std::string& value) {
  if (value == "none") {
    store.debug = 0;
  } else if (value == "normal") {
    store.debug = 1;
  } else if (value == "verbose") {
    store.debug = 2;
    std::fputs("switching to verbose output\n", stderr);
  } else {
    fatal("unknown value for \"debug\" option, must be \"normal\", \"verbose\" or \"none\"\n");
  }
}

void set_channel(Store& store, const std::string& value) {
  verbose(store, "setting channel name to \"%s\"\n", value);
  store.channel = value;
}

void set_maintainer(Store& store, const std::string& value) {
  verbose(store, "setting maintainer to \"%s\"\n", value);
  store.maintainer = value;
}

void set_language(Store& store, const std::string& value) {
  verbose(store, "setting language to \"%s\"\n", value);
  int index = find_language(value);
  if (index >= 0) {
    store.language = index;
    return;
  }
  std::string list = format("Invalid language : %s\n", value.c_str()) + "Supported languages :\n";
  for (const auto& language : keys) list += format("%s = %s\n", language[0][1], language[0][0]);
  fatal(list);
}

void set_theme(Store& store, const std::string& value) {
  verbose(store, "setting theme to \"%s\"\n", value);
  store.theme = value;
}

void set_refresh_time(Store& store, const std::string& value) {
  store.refresh_time = read_integer(value);
  if (store.debug == 2) std::fprintf(stderr, "setting refresh_time to \"%d\"\n", store.refresh_time);
}

void set_photo_size(Store& store, const std::string& value) {
  store.photo_size = read_integer(value);
  if (store.debug == 2) std::fprintf(stderr, "setting photo_size to \"%d\"\n", store.photo_size);
}

void set_w3c_link(Store& store, const std::string& value) {
  verbose(store, "setting w3c_link to \"%s\"\n", value);
  store.w3c_link = yes_no(value, "w3c_link");
}

void set_logo(Store& store, const std::string& value) {
  verbose(store, "setting logo to \"%s\"\n", value);
  store.logo = yes_no(value, "logo");
}

void set_header(Store& store, const std::string& value) {
  verbose(store, "setting header to \"%s\"\n", value);
  store.header = value;
}

void set_footer(Store& store, const std::string& value) {
  verbose(store, "setting footer to \"%s\"\n", value);
  store.footer = value;
}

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

void set_top_words(Store& store, const std::string& value) {
  verbose(store, "setting top_words to \"%s\"\n", value);
  store.top_words = yes_no(value, "top_words");
}

void set_ranking(Store& store, const std::string& value) {
  if (value == "lines") {
    store.ranking = 0;
  } else if (value == "words") {
    store.ranking = 1;
  } else if (value == "letters") {
    store.ranking = 2;
  } else {
    fatal("unknown value for \"ranking\" option, must be \"lines\", \"words\" or \"letters\"\n");
  }
}

void set_quarter(Store& store, const std::string& value) {
  verbose(store, "setting quarter to \"%s\"\n", value);
  store.quarter = yes_no(value, "quarter");
}

struct Keyword {
  const char* name;
  bool expands;  // the value is a path whose "~" is resolved first
  void (*run)(Store&, const std::string&);
};

// In the order in which keywords are tested.
constexpr Keyword kKeywords[] = {
    {"debug", false, set_debug},
    {"channel", false, set_channel},
    {"maintainer", false, set_maintainer},
    {"language", false, set_language},
    {"theme", false, set_theme},
    {"refresh_time", false, set_refresh_time},
    {"photo_size", false, set_photo_size},
    {"w3c_link", false, set_w3c_link},
    {"logo", false, set_logo},
    {"header", true, set_header},
    {"footer", true, set_footer},
    {"input", true, run_input},
    {"nickfile", true, run_nickfile},
    {"photofile", true, run_photofile},
    {"output", true, run_output},
    {"top_words", false, set_top_words},
    {"ranking", false, set_ranking},
    {"quarter", false, set_quarter},
};

std::string_view token(std::string_view line, size_t& i) {
  while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
  size_t start = i;
  while (i < line.size() && !is_space(static_cast<unsigned char>(line[i]))) ++i;
  return line.substr(start, i - start);
}

}  // namespace

bool split_line(std::string_view line, std::string_view& keyword, std::string_view& value) {
  line = cut_at_nul(line);
  size_t i = 0;
  keyword = token(line, i);
  if (keyword.empty()) return false;
  while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size() || line[i] != ':') return false;
  ++i;
  value = token(line, i);
  return !value.empty();
}

void expand(std::string& value) {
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
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<int32_t>(n);
}

void execute_line(Store& store, std::string_view line, int64_t line_number) {
  char first = line.empty() ? '\0' : line[0];
  if (first == ';' || first == '#' || first == '/' || first == '-' || first == '\n') return;
  std::string_view keyword, raw;
  if (!split_line(line, keyword, raw)) {
    fatal(format("error in config file : each line must have the format "
                 "\"keyword : value\" (line %lld)\n",
                 static_cast<long long>(line_number)));
  }
  for (const Keyword& k : kKeywords) {
    if (keyword != k.name) continue;
    std::string value(raw);
    if (k.expands) expand(value);
    k.run(store, value);
    return;
  }
  fatal(format("error in config file : \"%s\" is an unknown keyword (line %lld)\n",
               std::string(keyword).c_str(), static_cast<long long>(line_number)));
}

void parse_config(Store& store, const char* path) {
  LineReader reader;
  if (path != nullptr) {
    if (!reader.open(path)) fatal(format("can't open config file : \"%s\"\n", path));
  } else {
    std::string first = cut(std::string(home()) + "/.loquax");
    if (!reader.open(first) && !reader.open("loquax.conf")) {
      fatal(format("can't find config file : \"%s\" nor \"loquax.conf\"\n", first.c_str()) +
            "please give the path to the config file in argument\n");
    }
  }
  reader.note_in(store.read_files);
  PaddedView piece;
  for (int64_t line_number = 1; reader.next_line(piece); ++line_number) {
    execute_line(store, piece, line_number);
  }
}

void report(Store& store, const std::string& path) {
  bestwords(store);
  gen_xhtml(store, path);
  store.new_period();
}

}  // namespace loquax
