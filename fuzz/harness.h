// What the fuzz targets run, shared with the regression test that replays
// the inputs they found: a private sandbox directory, checks of a page and
// of the readers (those of the store are in tests/support), and one
// function per target that runs an input through the program and names the
// first rule it saw broken ("" when every rule held). A fatal error is an
// expected outcome, never a failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/line_parser.h"
#include "analysis/parse_log.h"
#include "analysis/photos.h"
#include "analysis/words.h"
#include "report/catalogue.h"
#include "report/page.h"
#include "run/config.h"
#include "store/fatal.h"
#include "store/line_reader.h"
#include "store/store.h"
#include "support/invariants.h"
#include "xml_check.h"

namespace loquax::fuzz {

inline bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// White space as the readers split on it, written out here rather than taken
// from the reader, so that the checks do not share its mistakes.
inline bool blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

using test::bytes_before;
using test::escaped;

// A private directory: "home" is HOME, "work" the working directory while
// an Inside object lives, and files beside them are out of reach of names
// without a '/'. HOME comes back when the object goes.
class Sandbox {
 public:
  Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "loquax-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = std::filesystem::absolute(tmpl).string();
    work_ = root_ + "/work";
    std::filesystem::create_directory(root_ + "/home");
    std::filesystem::create_directory(work_);
    const char* home = std::getenv("HOME");
    had_home_ = home != nullptr;
    if (had_home_) old_home_ = home;
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    reset();
  }
  ~Sandbox() {
    std::error_code ec;
    if (had_home_) ::setenv("HOME", old_home_.c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& work() const { return work_; }

  // A private file outside the working directory.
  std::string file(const std::string& name) const { return root_ + "/" + name; }

  // Empties the working directory and puts the fixtures back: a log, a
  // photo list, a header and a footer file, an empty file and a directory.
  void reset() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work_, ec)) {
      std::filesystem::remove_all(entry.path(), ec);
    }
    write_file(work_ + "/chan.log", kLog);
    write_file(work_ + "/photos", "alice alice.png bob http://example.org/b?x=1&y=\"2\"\ncarol\n");
    write_file(work_ + "/head.html",
               "<!DOCTYPE html>\n<html>\n<head><title>t</title></head>\n<body>\n");
    write_file(work_ + "/foot.html", "</div>\n</body>\n</html>\n");
    write_file(work_ + "/empty", "");
    std::filesystem::create_directory(work_ + "/dir", ec);
  }

  static constexpr const char* kLog =
      "--- Day changed Mon Jan 02 2006\n"
      "09:15 -!- alice [~a@host] has joined #chan\n"
      "09:16 <@alice> hello there, how are you?\n"
      "09:17 <+bob> fine thanks :)\n"
      "09:18 < carol> http://example.org/page?a=1&b=<2> see this\n"
      "09:19 <dave> plain nick here!\n"
      "09:20  * alice waves at everybody\n"
      "13:47 <>??eve<1234reversed form\n"
      "14:00 -!- mode/#chan [+o bob] by alice\n"
      "14:01 -!- bob changed the topic of #chan to: a new <topic> & more\n"
      "14:02 -!- dave was kicked from #chan by alice [bye]\n"
      "14:03 -!- carol is now known as caroline\n"
      "23:59 <bob> one\n23:59 <bob> two\n23:59 <bob> three\n"
      "23:59 <bob> four\n23:59 <bob> five :(\r\n"
      "--- Day changed Tue Jan 03 2006\n"
      "00:01 <alice> last words of the log";

 private:
  std::string root_;
  std::string work_;
  std::string old_home_;
  bool had_home_ = false;
};

// Makes the sandbox's work directory the working directory for the
// object's life. Only for that long: the fuzzer resolves its own relative
// paths (corpus, artifacts) against the directory it started in.
class Inside {
 public:
  explicit Inside(const Sandbox& box) : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_ < 0 || ::chdir(box.work().c_str()) != 0) {
      std::perror("entering the sandbox");
      std::abort();
    }
  }
  ~Inside() {
    if (::fchdir(saved_) != 0) std::abort();
    ::close(saved_);
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;

 private:
  int saved_;
};

// A store whose clock stands still and whose draws repeat, so that a run can
// be replayed.
inline std::unique_ptr<Store> fresh_store() {
  auto store = std::make_unique<Store>();
  store->clock = [] { return time_t{1136214245}; };
  store->debut = store->clock();
  store->rng.seed(static_cast<uint64_t>(store->debut));
  return store;
}

// The rules of a page written with the built-in head and end.
// Where s is not text of XML characters in UTF-8, or "": each sequence
// decoded by hand, none overlong, past U+10FFFF, a surrogate, U+FFFE or
// U+FFFF.
inline std::string check_utf8(std::string_view s) {
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    std::string where = " at byte " + std::to_string(i);
    if (n == 0) return "a byte that starts no UTF-8 sequence" + where;
    if (i + n > s.size()) return "a UTF-8 sequence cut short" + where;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return "a UTF-8 sequence cut short" + where;
      cp = cp << 6 | (next & 0x3F);
    }
    if (cp < kLeast[n]) return "an overlong UTF-8 sequence" + where;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
      return "a code point that is no XML character" + where;
    }
    i += n;
  }
  return "";
}

inline std::string check_page(std::string_view page) {
  if (std::string e = check_xml(page); !e.empty()) return "page: " + e;
  if (page.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />") !=
      std::string_view::npos) {
    if (std::string e = check_utf8(page); !e.empty()) return "page of UTF-8: " + e;
  }
  if (!page.starts_with("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"")) {
    return "page: no XHTML 1.0 Strict document type";
  }
  if (!page.ends_with("</html>\n")) return "page: does not end with </html>";
  return "";
}

inline std::string check_page_file(const std::string& path) {
  return check_page(read_file(path));
}

// The lines of text as a C library reads them from a stream in text mode
// with a 2000-byte buffer: carriage return and line feed become a line feed,
// and one read takes up to and including the line feed, at most 1999 bytes.
inline std::vector<std::string> text_mode_lines(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 0;
    while (i + len < text.size() && len < kPieceMax) {
      if (text[i + len++] == '\n') break;
    }
    lines.push_back(text.substr(i, len));
    i += len;
  }
  return lines;
}

// The words of a photo list: maximal runs of other bytes than white space,
// each cut to its first 1999 bytes and then at its first zero byte.
inline std::vector<std::string> list_words(std::string_view bytes) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < bytes.size() && blank(static_cast<unsigned char>(bytes[i]))) ++i;
    if (i == bytes.size()) return words;
    size_t start = i;
    while (i < bytes.size() && !blank(static_cast<unsigned char>(bytes[i]))) ++i;
    std::string w(bytes.substr(start, std::min<size_t>(i - start, kPieceMax)));
    words.push_back(w.substr(0, w.find('\0')));
  }
}

// The log target: byte 0 chooses quarter, top_words, ranking, language and
// a UTF-8 page (and its rules of text); the rest is a log. The log is parsed and reported twice, so that the
// second period starts from a table that held users.
inline std::string run_log_page(const Sandbox& box, const uint8_t* data, size_t size) {
  if (size == 0) return "";
  auto store = fresh_store();
  store->debug = kDebugNone;
  store->quarter = data[0] & 1;
  store->top_words = (data[0] >> 1) & 1;
  store->ranking = static_cast<Ranking>(((data[0] >> 2) & 3) % 3);
  // The high nibble past the languages makes a UTF-8 page, with the links
  // anywhere in a message, of one of the first languages; an odd one also
  // reads addresses and lines not UTF-8 as text, and counts relays.
  int nibble = data[0] >> 4;
  store->language = nibble % kLanguages;
  if (nibble >= kLanguages) {
    store->charset = kCharsetUtf8;
    store->links = kLinksAnywhere;
    bool text = nibble % 2 == 1;
    store->address_rule = text ? kAddressText : kAddressAscii;
    store->invalid_utf8 = text ? kInvalidBytes : kInvalidLine;
    store->advice = text;
  }
  std::string_view log(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string log_path = box.file("log");
  const std::string page_path = box.file("page.html");
  if (!write_file(log_path, log)) return "cannot write the log";

  int32_t accepted = 0;
  for (const std::string& line : text_mode_lines(log)) {
    size_t n = line.find('\0');
    if (n == std::string::npos) n = line.size();
    accepted += n > 7 && n < kPieceMax;
  }
  try {
    for (int round = 0; round < 2; ++round) {
      parse_log(*store, log_path);
      if (store->totallines != accepted) {
        return "accepted " + std::to_string(store->totallines) + " lines where a text-mode reader "
               "takes " + std::to_string(accepted);
      }
      if (std::string e = test::broken_invariant(*store, round == 0); !e.empty()) return e;
      report(*store, page_path);
      if (std::string e = check_page_file(page_path); !e.empty()) return e;
      if (store->users.nbusers() != 0 || store->lines != 0 || store->totallines != 0 ||
          store->nbtopics != 0 || store->nburls != 0 || store->days != 0 || store->words.size() != 0) {
        return "the report left counts for the next period";
      }
    }
  } catch (const fatal_error&) {
  }
  return "";
}

// The photo target: byte 0 chooses photo_size, whether a few users have
// spoken before the list is read (bit 2) and whether a page is written after
// it (bit 3); the rest is the photo list.
inline std::string run_photo(const Sandbox& box, const uint8_t* data, size_t size) {
  if (size == 0) return "";
  static constexpr int32_t kSizes[] = {60, 0, -5, INT32_MAX};
  auto store = fresh_store();
  store->debug = kDebugNone;
  store->photo_size = kSizes[data[0] & 3];
  if (data[0] & 4) {
    RunTracker run;
    for (const char* line : {"10:00 <alice> hi", "11:00 <bob> hello bob", "12:00 <b&\"o<b> odd",
                             "13:00  * carol waves", "14:00 <x> y"}) {
      parse_line(*store, PaddedString(line), run);
      ++store->totallines;  // as the log reader counts what it hands on
    }
  }
  std::vector<std::string> spoken;
  for (int32_t id = 0; id < store->users.nbusers(); ++id) {
    spoken.emplace_back(store->users[id].nick.view());
  }
  std::string_view list(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = box.file("photos");
  if (!write_file(path, list)) return "cannot write the photo list";
  try {
    parse_photo(*store, path);
  } catch (const fatal_error&) {
    return "";
  }
  if (std::string e = test::broken_invariant(*store, true); !e.empty()) return e;

  // What the list says: every pair with a nick that fits a record gives that
  // nick a record, and its last picture that is not empty.
  std::unordered_map<std::string, std::string> expected;  // nick, photo
  for (const std::string& nick : spoken) expected[nick];
  std::vector<std::string> words = list_words(list);
  for (size_t k = 0; k < words.size(); k += 2) {
    if (words[k].size() > kNickMax) continue;
    std::string& photo = expected[words[k]];
    if (k + 1 < words.size() && !words[k + 1].empty()) photo = words[k + 1];
  }
  if (static_cast<size_t>(store->users.nbusers()) != expected.size()) {
    return "the list makes " + std::to_string(expected.size()) + " users, the table holds " +
           std::to_string(store->users.nbusers());
  }
  for (int32_t id = 0; id < store->users.nbusers(); ++id) {
    const user& u = store->users[id];
    auto who = [&u] { return "user " + escaped(u.nick.view()); };
    for (unsigned char c : u.nick.view()) {
      if (blank(c) || c == 0) return who() + ": white space or a zero byte in the nick";
    }
    if (u.photo.size() > kPieceMax) return who() + ": photo longer than 1999 bytes";
    for (unsigned char c : u.photo) {
      if (blank(c) || c == 0) return who() + ": white space or a zero byte in the photo";
    }
    auto named = expected.find(std::string(u.nick.view()));
    if (named == expected.end()) return who() + ": not named by the list";
    if (named->second != u.photo) {
      return who() + ": photo " + escaped(u.photo) + ", the list says " + escaped(named->second);
    }
  }
  if (data[0] & 8) {
    const std::string page = box.file("page.html");
    try {
      report(*store, page);
    } catch (const fatal_error&) {
      return "";
    }
    return check_page_file(page);
  }
  return "";
}

// A text with a number, ordered by the text's unsigned bytes.
using Entry = std::pair<std::string_view, int32_t>;
inline bool text_before(const Entry& a, const Entry& b) { return bytes_before(a.first, b.first); }

// What the index target feeds the tables, as plain models count it.
struct IndexModel {
  std::unordered_map<std::string, int32_t> counts;  // every word, lowercase, with its occurrences
  std::vector<std::string> nicks;                   // the fields looked up as nicks, in order
};

// The k-th copy of line, k letters 'q' put before each of its words, which
// the model counts; words gets their number.
inline std::string copy_of_line(std::string_view line, int k, IndexModel& model, int32_t& words) {
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string copy;
  std::string word;
  words = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    bool letter = i < line.size() && is_letter(line[i]);
    if (letter && word.empty()) copy.append(static_cast<size_t>(k), 'q');
    if (i < line.size()) copy += line[i];
    if (letter) {
      word += static_cast<char>(line[i] | 0x20);
    } else if (!word.empty()) {
      ++model.counts[std::string(static_cast<size_t>(k), 'q') + word];
      ++words;
      word.clear();
    }
  }
  return copy;
}

// Counts the copies of every line of text with findwords, and keeps their
// blank-separated fields, cut to a nick's length, as the nicks to look up.
inline std::string count_copies(Store& store, std::string_view text, int copies, IndexModel& model) {
  for (size_t from = 0; from <= text.size();) {
    size_t end = std::min(text.find('\n', from), text.size());
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    for (int k = 0; k < copies; ++k) {
      int32_t words = 0;
      std::string copy = copy_of_line(line, k, model, words);
      int32_t found = findwords(store, PaddedString(copy));
      if (found != words) {
        return "findwords counts " + std::to_string(found) + " words in " + escaped(copy) + ", not " +
               std::to_string(words);
      }
      for (size_t i = 0; i < copy.size();) {
        while (i < copy.size() && blank(static_cast<unsigned char>(copy[i]))) ++i;
        size_t start = i;
        while (i < copy.size() && !blank(static_cast<unsigned char>(copy[i]))) ++i;
        if (i > start) model.nicks.emplace_back(copy.substr(start, std::min<size_t>(i - start, kNickMax)));
      }
    }
  }
  return "";
}

// The index keeps the words that can rank, those of five letters or more,
// with their counts, and no other; ranking gets them.
inline std::string check_word_counts(Store& store, const IndexModel& model, std::vector<Entry>& ranking) {
  for (const auto& [word, nb] : model.counts) {
    if (word.size() < 5) continue;
    ranking.emplace_back(word, nb);
    if (store.words.nb(word) != nb) {
      return "word " + escaped(word) + " counted " + std::to_string(store.words.nb(word)) + " times, not " +
             std::to_string(nb);
    }
  }
  if (store.words.size() != ranking.size()) {
    return "the index holds " + std::to_string(store.words.size()) + " words, not " +
           std::to_string(ranking.size());
  }
  return "";
}

// The selection as the letter walk makes it: words in alphabetical order,
// each entering when its count beats the last entry's.
inline std::string check_top_words(Store& store, std::vector<Entry> ranking) {
  std::sort(ranking.begin(), ranking.end(), text_before);
  topword want[kTopWords];
  for (const auto& [word, nb] : ranking) {
    if (nb <= want[kTopWords - 1].nb) continue;
    int p = 0;
    while (want[p].nb > nb) ++p;
    for (int k = kTopWords - 1; k > p; --k) want[k] = want[k - 1];
    want[p].nb = nb;
    want[p].word.assign(word);
  }
  bestwords(store);
  for (int k = 0; k < kTopWords; ++k) {
    const topword& got = store.topwords[k];
    if (got.nb != want[k].nb || (got.nb != 0 && got.word.view() != want[k].word.view())) {
      return "top word " + std::to_string(k) + " is " + escaped(got.word.view()) + " " + std::to_string(got.nb) +
             ", not " + escaped(want[k].word.view()) + " " + std::to_string(want[k].nb);
    }
  }
  return "";
}

// Looking the nicks up gives one record per nick, in byte order of nick.
inline std::string check_user_table(Store& store, const std::vector<std::string>& nicks) {
  std::unordered_map<std::string, int32_t> ids;
  for (const std::string& nick : nicks) {
    int32_t id = store.users.dichotomic(nick, false);
    if (id < 0 || id >= store.users.nbusers() || store.users[id].nick.view() != nick) {
      return "looking up " + escaped(nick) + " gives another record";
    }
    auto [it, fresh] = ids.emplace(nick, id);
    if (!fresh && it->second != id) return "nick " + escaped(nick) + " has two records";
  }
  if (static_cast<size_t>(store.users.nbusers()) != ids.size()) {
    return "the table holds " + std::to_string(store.users.nbusers()) + " users, not " +
           std::to_string(ids.size());
  }
  if (store.users.maxusers <= store.users.nbusers()) return "maxusers does not stay above the count";
  std::vector<Entry> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end(), text_before);
  const auto& order = store.users.by_nick();
  const std::vector<int32_t> rank = store.users.ranks();
  int32_t place = 0;
  for (const auto& [nick, id] : sorted) {
    if (order[static_cast<size_t>(place)] != id) return "user " + escaped(nick) + " out of its place";
    if (rank[static_cast<size_t>(id)] != place) return "ranks() of " + escaped(nick) + " is wrong";
    ++place;
  }
  return "";
}

// A UTF-8 page's words of text (up to a line's length): those found by
// 64-byte blocks are those found one code point at a time, with the same
// counts.
inline std::string check_unicode_twins(std::string_view text) {
  PaddedString padded(text.substr(0, kLineMax));
  WordIndex blocks, code_points;
  int32_t by_blocks = findwords_unicode(blocks, padded, false);
  int32_t by_code_points = findwords_unicode_scalar(code_points, padded);
  if (by_blocks != by_code_points) {
    return "UTF-8 words: " + std::to_string(by_blocks) + " by blocks, " + std::to_string(by_code_points) +
           " by code points";
  }
  std::map<std::string, int32_t> a, b;
  for (const counted_word& w : blocks.words(1)) a[blocks.text(w)] = w.nb;
  for (const counted_word& w : code_points.words(1)) b[code_points.text(w)] = w.nb;
  return a == b ? "" : "UTF-8 words: the blocks keep other words or counts than the code points";
}

// The index target: the rest of the input after byte 0 is a text whose
// lines are counted as message texts, and whose blank-separated fields are
// looked up as nicks. Byte 0 says how many copies of every line (1 to 16)
// are counted, the k-th with k - 1 letters 'q' put before each of its words,
// so that a short input can fill the tables past their growth. The counts,
// the top words and the user table must be those of plain models, and the
// words of a UTF-8 page found by blocks those found by code points.
inline std::string run_index(const Sandbox&, const uint8_t* data, size_t size) {
  if (size == 0) return "";
  auto store = fresh_store();
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  IndexModel model;
  std::vector<Entry> ranking;
  if (std::string e = check_unicode_twins(text); !e.empty()) return e;
  if (std::string e = count_copies(*store, text, (data[0] & 15) + 1, model); !e.empty()) return e;
  if (std::string e = check_word_counts(*store, model, ranking); !e.empty()) return e;
  if (std::string e = check_top_words(*store, ranking); !e.empty()) return e;
  if (std::string e = check_user_table(*store, model.nicks); !e.empty()) return e;
  return test::broken_invariant(*store, true);
}

// Whether a script names only files of the working directory: no value of a
// keyword that takes a path holds a '/' or a '~'. The script is split by the
// reader and the splitter that the interpreter itself uses, comment lines
// included, so that nothing it will execute is missed.
inline bool stays_inside(const std::string& script) {
  LineReader reader;
  if (!reader.open(script)) return false;
  PaddedView piece;
  while (reader.next_line(piece)) {
    std::string_view keyword, value;
    if (!split_line(piece, keyword, value)) continue;
    for (const char* k : {"header", "footer", "input", "nickfile", "photofile", "output"}) {
      if (keyword == k && value.find_first_of("/~") != std::string_view::npos) return false;
    }
  }
  return true;
}

// The configuration target: the input is a script, run in the working
// directory among the fixtures of the sandbox.
inline std::string run_config(Sandbox& box, const uint8_t* data, size_t size) {
  box.reset();
  const std::string script = box.file("script");
  if (!write_file(script, {reinterpret_cast<const char*>(data), size})) return "cannot write the script";
  if (!stays_inside(script)) return "";
  auto store = fresh_store();
  Inside inside(box);
  try {
    parse_config(*store, script.c_str());
  } catch (const fatal_error& e) {
    if (e.message.empty() || e.message.back() != '\n') {
      return "fatal message without a line feed: " + escaped(e.message);
    }
    return "";
  }
  return test::broken_invariant(*store, false);  // the script may have written pages
}

// The reader target: byte 0 chooses lines or words (bit 0) and the block
// size; the rest is the file. Every piece must be the one a text-mode stream
// gives.
inline std::string run_line_reader(const Sandbox& box, const uint8_t* data, size_t size) {
  if (size == 0) return "";
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = box.file("read");
  if (!write_file(path, bytes)) return "cannot write the file";
  LineReader reader(static_cast<size_t>(data[0] >> 1) * 97);
  if (!reader.open(path)) return "cannot open the file";
  std::vector<std::string> want = (data[0] & 1) ? list_words(bytes) : text_mode_lines(bytes);
  for (size_t k = 0;; ++k) {
    std::string_view got;
    PaddedView piece;
    bool more = (data[0] & 1) ? reader.next_word(got) : reader.next_line(piece);
    if (!(data[0] & 1)) got = piece;
    if (!more) {
      if (k != want.size()) return "the reader ended after " + std::to_string(k) + " of " +
                                   std::to_string(want.size()) + " pieces";
      return "";
    }
    if (k >= want.size()) return "the reader gave more than " + std::to_string(k) + " pieces";
    // Whatever follows a zero byte is no part of a line's length, so a reader
    // may leave it out of the piece.
    std::string_view expected = cut_at_nul(want[k]);
    std::string_view line = cut_at_nul(got);
    if (line != expected) {
      size_t at = 0;
      while (at < line.size() && at < expected.size() && line[at] == expected[at]) ++at;
      return "piece " + std::to_string(k) + " of " + std::to_string(line.size()) + " bytes, not " +
             std::to_string(expected.size()) + ", differs from byte " + std::to_string(at) + ": " +
             escaped(line.substr(at)) + " where " + escaped(expected.substr(at)) + " was due";
    }
  }
}

}  // namespace loquax::fuzz
