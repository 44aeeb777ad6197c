#include "analysis/log_advice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/line_parser.h"
#include "import/client_guess.h"
#include "import/format.h"

namespace loquax {

namespace {

// A bracketed tag like a relay's network mark, "[discord] ": its length
// with the blank, or 0.
constexpr size_t kTagMax = 32;

// The IRC formatting codes: bold, colour (with its digits), reset,
// reverse, italics, underline, and the colour of a hexadecimal code.
bool is_code(unsigned char c) {
  return c == 0x02 || c == 0x03 || c == 0x04 || c == 0x0f || c == 0x16 || c == 0x1d || c == 0x1f || c == 0x1e;
}

// The digits at s[at] that belong to a colour code before them: "N" or
// "NN", then ",N" or ",NN".
size_t colour_digits(std::string_view s, size_t at) {
  auto digits = [s](size_t from) {
    size_t n = 0;
    while (n < 2 && from + n < s.size() && s[from + n] >= '0' && s[from + n] <= '9') ++n;
    return n;
  };
  size_t fore = digits(at);
  if (fore == 0 || at + fore >= s.size() || s[at + fore] != ',') return fore;
  size_t back = digits(at + fore + 1);
  return back == 0 ? fore : fore + 1 + back;
}

// The start of text, at most 128 bytes, without its formatting codes.
std::string uncoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < 128; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!is_code(c)) {
      out += text[i];
    } else if (c == 0x03) {
      i += colour_digits(text, i + 1);
    }
  }
  return out;
}

// A name of 1 to kNickMax bytes in s between open at its start and close,
// followed by what ends it ("> ", "**: "...); the length taken, or 0.
size_t enclosed(std::string_view s, std::string_view open, std::string_view close) {
  if (!s.starts_with(open)) return 0;
  size_t end = s.find(close, open.size());
  if (end == std::string_view::npos || end == open.size() || end - open.size() > kNickMax) return 0;
  return end + close.size();
}

// "<name> ", "**name**: ", "**name** ", "**<name>** ", "__name__ ",
// "__<name>__ " at the start of s.
bool speaker_form(std::string_view s) {
  constexpr std::string_view kForms[][2] = {{"<", "> "},   {"**<", ">** "}, {"**", "**: "},
                                            {"**", "** "}, {"__<", ">__ "}, {"__", "__ "}};
  for (const auto& form : kForms) {
    if (enclosed(s, form[0], form[1]) != 0) return true;
  }
  return false;
}

// "name: " at the start of s, the name of at most three words.
bool addressed(std::string_view s) {
  size_t colon = s.find(": ");
  if (colon == std::string_view::npos || colon == 0 || colon > kNickMax) return false;
  std::string_view name = s.substr(0, colon);
  return std::count(name.begin(), name.end(), ' ') <= 2;
}

// The first lines of the file at fd, not empty, as the importer's detection
// takes them; false when it cannot be read from its start.
bool first_lines(int fd, std::vector<std::string>& lines) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string head(size_t{1} << 18, '\0');
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got < 0) return false;
  head.resize(static_cast<size_t>(got));
  size_t at = 0;
  while (at < head.size() && lines.size() < static_cast<size_t>(import::kDetectLines)) {
    size_t end = head.find('\n', at);
    if (end == std::string::npos) {
      if (head.size() == static_cast<size_t>(st.st_size)) end = head.size();
      else break;  // a line cut by the end of what was read
    }
    std::string_view line(head.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    at = end + 1;
  }
  return true;
}

}  // namespace

bool names_a_speaker(std::string_view text) {
  // Most messages start with none of the forms' first bytes.
  if (text.empty()) return false;
  auto c = static_cast<unsigned char>(text[0]);
  if (c != '<' && c != '[' && c != '*' && c != '_' && !is_code(c)) return false;
  std::string start = uncoded(text);
  std::string_view s = start;
  if (speaker_form(s)) return true;
  size_t tag = enclosed(s, "[", "] ");
  if (tag == 0 || tag > kTagMax) return false;
  s.remove_prefix(tag);
  return speaker_form(s) || enclosed(s, "[", "] ") != 0 || addressed(s);
}

void warn_of_layout(int fd, const std::string& path) {
  std::vector<std::string> lines;
  if (!first_lines(fd, lines) || lines.empty()) return;
  if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return in_layout(l); })) return;
  if (lines[0].starts_with("\x1f\x8b")) {
    std::fprintf(stderr, "\"%s\" holds no line of this log layout: it is compressed (gzip), which loquax-import reads\n",
                 path.c_str());
    return;
  }
  std::string_view client = import::guess_client(lines);
  if (client.empty()) {
    std::fprintf(stderr, "\"%s\" holds no line of this log layout, nor of a layout loquax-import reads\n",
                 path.c_str());
  } else {
    std::fprintf(stderr, "\"%s\" holds no line of this log layout; loquax-import reads %.*s's\n", path.c_str(),
                 static_cast<int>(client.size()), client.data());
  }
}

void warn_of_relays(const Store& store) {
  std::vector<int32_t> relays;
  for (int32_t id : store.users.by_nick()) {
    const user& u = store.users[id];
    if (u.lines >= kRelayMinLines && u.relayed > u.lines / 2) relays.push_back(id);
  }
  std::stable_sort(relays.begin(), relays.end(),
                   [&](int32_t a, int32_t b) { return store.users[a].lines > store.users[b].lines; });
  for (int32_t id : relays) {
    const user& u = store.users[id];
    std::string nick(u.nick.view());
    std::fprintf(stderr,
                 "\"%s\" looks like a relay: %d of its %d messages carry another name; "
                 "loquax-import --bridge '%s' credits the people it relays\n",
                 nick.c_str(), u.relayed, u.lines, nick.c_str());
  }
}

}  // namespace loquax
