// genlog: writes a synthetic but realistic channel log to standard output.
//
//   genlog [--seed N] [--size BYTES|100M|1G] [--nicks N] [--words N]
//          [--channel NAME] [--even] [--layout NAME] [--out-dir DIR] > file.log
//
// The output depends only on the arguments: the generator has its own PRNG
// (xoshiro256** seeded through splitmix64), every weight is integer
// arithmetic, and no library function whose result may differ between
// machines (pow, log, exp, locale, time zones) touches the output.
//
// The conversation is written in irssi's default layout; --layout renders
// the very same lines in another client's layout instead (see Render).
//
// Build: g++ -O2 -std=c++20 bench/genlog.cc -o genlog

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// ---------------------------------------------------------------- PRNG

std::uint64_t splitmix64(std::uint64_t &x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct Rng {
  std::uint64_t s[4];
  explicit Rng(std::uint64_t seed) {
    std::uint64_t x = seed;
    for (auto &v : s) v = splitmix64(x);
  }
  std::uint64_t next() {
    const std::uint64_t result = std::rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = std::rotl(s[3], 45);
    return result;
  }
  // Uniform in [0, n).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
  // Uniform in [lo, hi].
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1))); }
  // True with probability per_million / 1e6.
  bool ppm(std::uint32_t per_million) { return below(1000000) < per_million; }
  bool pct(std::uint32_t percent) { return below(100) < percent; }
};

// ------------------------------------------------- skewed integer choice

// Walker/Vose alias table over integer weights: O(1) draws, exact and
// machine-independent because it never uses floating point.  One 64-bit
// draw picks both the bucket (high half) and the side (low half).
class Alias {
 public:
  explicit Alias(const std::vector<std::uint64_t> &w) {
    const std::size_t n = w.size();
    std::uint64_t total = 0;
    for (auto x : w) total += x;
    std::vector<std::uint64_t> q(n);
    std::vector<std::uint32_t> small, large;
    cell_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      q[i] = w[i] * n;
      cell_[i] = {0xffffffffU, static_cast<std::uint32_t>(i)};
      (q[i] < total ? small : large).push_back(static_cast<std::uint32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
      const std::uint32_t s = small.back();
      small.pop_back();
      const std::uint32_t l = large.back();
      cell_[s] = {fraction(q[s], total), l};
      q[l] -= total - q[s];
      if (q[l] < total) {
        large.pop_back();
        small.push_back(l);
      }
    }
  }
  std::uint32_t draw(Rng &r) const {
    const std::uint64_t x = r.next();
    const std::uint32_t i = static_cast<std::uint32_t>(((x >> 32) * cell_.size()) >> 32);
    const Cell c = cell_[i];
    const std::uint32_t stay = 0U - static_cast<std::uint32_t>(static_cast<std::uint32_t>(x) < c.keep);
    return (i & stay) | (c.alias & ~stay);  // no branch: the side is a coin toss
  }

 private:
  struct Cell {
    std::uint32_t keep;   // stay in this bucket when the low half is below
    std::uint32_t alias;  // otherwise take this one
  };
  std::vector<Cell> cell_;
 public:
  // floor(a * 2^32 / d) for a < d < 2^48, in two 16-bit steps.
  static std::uint32_t fraction(std::uint64_t a, std::uint64_t d) {
    const std::uint64_t hi = (a << 16) / d, rem = (a << 16) % d;
    return static_cast<std::uint32_t>((hi << 16) | ((rem << 16) / d));
  }
};

// Draws ranks 0..n-1 with weights w, the heaviest first. The ranks are
// split into tiers of growing size, each with its own alias table: most
// draws fall in the first tier, whose table stays in the first-level
// cache, and only the long tail touches the big tables.
class Skewed {
 public:
  explicit Skewed(const std::vector<std::uint64_t> &w) {
    std::uint64_t all = 0;
    for (auto x : w) all += x;
    std::uint64_t below = 0;
    for (std::size_t lo = 0, hi = 1024; lo < w.size(); lo = hi, hi *= 16) {
      const std::size_t end = std::min(hi, w.size());
      std::vector<std::uint64_t> part(w.begin() + static_cast<std::ptrdiff_t>(lo), w.begin() + static_cast<std::ptrdiff_t>(end));
      for (auto x : part) below += x;
      tier_.push_back({below == all ? 0xffffffffU : Alias::fraction(below, all),
                       static_cast<std::uint32_t>(lo), Alias(part)});
    }
  }
  std::uint32_t draw(Rng &r) const { return draw(static_cast<std::uint32_t>(r.next()), r); }
  // The same with the tier chosen by u, 32 random bits the caller has.
  std::uint32_t draw(std::uint32_t u, Rng &r) const {
    const Tier *t = tier_.data();
    while (u >= t->cut) ++t;
    return t->first + t->table.draw(r);
  }

 private:
  struct Tier {
    std::uint32_t cut;    // the draw falls in this tier when below cut
    std::uint32_t first;  // rank of the tier's first entry
    Alias table;
  };
  std::vector<Tier> tier_;
};

// Zipf-Mandelbrot weights 1 / (rank + offset), scaled to integers.
std::vector<std::uint64_t> zipf_weights(std::size_t n, std::uint64_t offset) {
  std::vector<std::uint64_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = (std::uint64_t{1} << 32) / (i + offset);
  return w;
}

// ------------------------------------------------------- string pools

// Many short strings in one arena, addressed by index.
struct Pool {
  std::string bytes;
  std::vector<std::uint64_t> at;  // offset << 8 | length
  void add(std::string_view s) {
    at.push_back(static_cast<std::uint64_t>(bytes.size()) << 8 | s.size());
    bytes.append(s);
  }
  std::string_view get(std::size_t i) const { return {bytes.data() + (at[i] >> 8), at[i] & 255}; }
  std::size_t size() const { return at.size(); }
};

// Words of at most 15 bytes in 16-byte slots (length first): one memory
// access finds a word, and it is copied with one fixed-size move.
struct Slots {
  struct Slot {
    char b[16];
  };
  std::vector<Slot> slot;
  void add(std::string_view s) {
    Slot x{};
    x.b[0] = static_cast<char>(s.size());
    std::memcpy(x.b + 1, s.data(), s.size());
    slot.push_back(x);
  }
  const Slot &get(std::size_t i) const { return slot[i]; }
  std::string_view view(std::size_t i) const { return {slot[i].b + 1, static_cast<std::size_t>(slot[i].b[0])}; }
  std::size_t size() const { return slot.size(); }
};

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

const char *const kOnsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r",
                               "s", "t", "v", "w", "z", "st", "tr", "ch", "sh", "th", "pl",
                               "br", "gr", "cl", "fr", "sp", "qu", "x", "y", "dr", "bl", "kr"};
const char *const kVowels[] = {"a", "e", "i", "o", "u", "a", "e", "i", "o", "y", "ou", "ea", "ai", "io", "ee", "oo"};
const char *const kCodas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "ng", "st", "rd", "ck", "x", "nt", "sh"};

template <std::size_t N>
const char *pick(Rng &r, const char *const (&a)[N]) {
  return a[r.below(N)];
}

// A pronounceable pseudo-word of exactly len letters.
std::string pseudo_word(Rng &r, int len) {
  std::string s;
  while (static_cast<int>(s.size()) < len) {
    if (s.empty() && r.pct(25)) {
      s += pick(r, kVowels);
    } else {
      s += pick(r, kOnsets);
      s += pick(r, kVowels);
      if (r.pct(35)) s += pick(r, kCodas);
    }
  }
  s.resize(static_cast<std::size_t>(len));
  return s;
}

// The commonest words of chat, ahead of the pseudo-words in frequency.
const char *const kCommon[] = {
    "the", "i", "to", "a", "it", "you", "is", "and", "that", "of", "in", "for", "but", "on", "not",
    "with", "have", "this", "be", "just", "so", "what", "if", "no", "yes", "do", "can", "are", "was",
    "at", "my", "think", "like", "there", "about", "would", "should", "because", "really", "people",
    "still", "something", "though", "right", "thanks", "patch", "build", "release", "branch", "commit",
    "merge", "error", "config", "kernel", "server", "window", "again", "maybe", "probably", "anyone",
    "works", "working", "issue", "problem", "know", "well", "good", "time", "make", "when", "then",
    "all", "one", "how", "get", "or", "me", "now", "here", "we", "they", "them", "some", "any", "from",
    "never", "always", "nothing", "thing", "other", "which", "where", "before", "after", "night",
    "today", "tomorrow", "morning", "weekend", "should", "could", "please", "sorry", "actually",
    "anyway", "version", "update", "upgrade", "package", "install", "compile", "debian", "machine",
    "network", "password", "screen", "keyboard", "friday", "coffee", "linux", "script", "function",
    "pointer", "memory", "segfault", "bug", "fix", "test", "tests", "code", "file", "files", "line",
};

// ------------------------------------------------------------ settings

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t size = 100ULL << 20;
  std::uint32_t nicks = 3000;
  std::uint32_t words = 50000;
  std::string channel = "#bench";
  bool even = false;  // every nick speaks with the same chance
  bool utf8 = false;  // words of other scripts and emoji, in UTF-8
  bool cjk = false;   // messages of Chinese, Japanese and Thai, in UTF-8
  std::string layout = "irssi";
  std::string out_dir;  // empty: standard output
};

[[noreturn]] void usage(int status) {
  std::fputs(
      "usage: genlog [--seed N] [--size BYTES|100M|1G] [--nicks N] [--words N] [--channel NAME] [--even]\n"
      "              [--utf8] [--cjk] [--layout NAME] [--out-dir DIR]\n"
      "  writes a synthetic channel log of about SIZE bytes to standard output\n"
      "  (K, M and G are powers of 1024; defaults: seed 1, size 100M, 3000 nicks,\n"
      "  50000 words, channel #bench); with --even every line's speaker is any\n"
      "  nick with the same chance, instead of a few regulars doing most of the talking\n"
      "  --utf8 mixes words of other scripts and emoji, in UTF-8, into about 15%% of\n"
      "  the messages (the Latin-1 words stay, as in a log that changed charset)\n"
      "  --cjk writes every message in Chinese, Japanese or Thai, without spaces\n"
      "  between words, with an emoji now and then\n"
      "  --layout renders the same conversation as another client logs it: irssi (the\n"
      "  default), irssi-seconds, weechat, weechat-utc, hexchat, znc, eggdrop, mirc,\n"
      "  limnoria, thelounge; SIZE is then the size of its irssi rendering\n"
      "  --out-dir writes the log into DIR under the client's own file name; znc and\n"
      "  eggdrop write one file per day and need it\n",
      status ? stderr : stdout);
  std::exit(status);
}

bool parse_uint(const char *s, std::uint64_t &out, bool allow_suffix) {
  char *end = nullptr;
  if (!s || !*s || *s == '-') return false;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s) return false;
  std::uint64_t mul = 1;
  if (allow_suffix && *end) {
    switch (*end) {
      case 'k': case 'K': mul = 1ULL << 10; break;
      case 'm': case 'M': mul = 1ULL << 20; break;
      case 'g': case 'G': mul = 1ULL << 30; break;
      default: return false;
    }
    ++end;
  }
  if (*end) return false;
  out = v * mul;
  return true;
}

Options parse_args(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") usage(0);
    if (a == "--even") {
      o.even = true;
      continue;
    }
    if (a == "--utf8") {
      o.utf8 = true;
      continue;
    }
    if (a == "--cjk") {
      o.cjk = true;
      continue;
    }
    if (i + 1 >= argc) usage(2);
    const char *v = argv[++i];
    std::uint64_t n = 0;
    if (a == "--seed" && parse_uint(v, n, false)) {
      o.seed = n;
    } else if (a == "--size" && parse_uint(v, n, true)) {
      o.size = n;
    } else if (a == "--nicks" && parse_uint(v, n, false) && n >= 2 && n <= 10000000) {
      o.nicks = static_cast<std::uint32_t>(n);
    } else if (a == "--words" && parse_uint(v, n, false) && n >= 1 && n <= 5000000) {
      o.words = static_cast<std::uint32_t>(n);
    } else if (a == "--channel" && *v) {
      o.channel = v;
    } else if (a == "--layout" && *v) {
      o.layout = v;
    } else if (a == "--out-dir" && *v) {
      o.out_dir = v;
    } else {
      std::fprintf(stderr, "genlog: bad argument: %s %s\n", argv[i - 1], v);
      usage(2);
    }
  }
  return o;
}

// ---------------------------------------------------------- vocabulary

Slots make_vocabulary(Rng &r, std::uint32_t n) {
  Slots p;
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(n * 2);
  for (const char *w : kCommon) {
    if (p.size() >= n) break;
    if (seen.insert(fnv1a(w)).second) p.add(w);
  }
  while (p.size() < n) {
    // Frequent words are short, rare words long: the mean length grows
    // with the rank's bit width, up to 14 letters.
    const int bits = std::bit_width(p.size() + 2);
    int len = 2 + bits * 2 / 5 + r.range(-2, 2) + (r.pct(10) ? r.range(0, 3) : 0);
    len = std::clamp(len, 1, 14);
    for (int tries = 0;; ++tries) {
      std::string w = pseudo_word(r, len);
      if (seen.insert(fnv1a(w)).second) {
        p.add(w);
        break;
      }
      if (tries % 8 == 7 && len < 14) ++len;
    }
  }
  return p;
}

// ---------------------------------------------------------------- nicks

struct Nicks {
  Pool names;
  std::vector<char> mark;          // '@', '%', '+', ' ' or 0 for none
  std::vector<std::uint32_t> ops;  // indices of operators
};

const char *const kNickSuffix[] = {"_", "__", "`", "^", "|work", "|away", "-", "_", "x", "2", "42", "99", "[m]", "1"};
const char *const kNickPrefix[] = {"x", "the", "mr_", "dj", "el", "_", "[", "lil", "dr", "sir"};

std::string make_nick(Rng &r, int target) {
  std::string s = pseudo_word(r, r.range(3, 7));
  if (r.pct(30)) s[0] = static_cast<char>(s[0] - 'a' + 'A');
  if (r.pct(8)) s = pick(r, kNickPrefix) + s;
  if (r.pct(25)) s += pick(r, kNickSuffix);
  if (r.pct(10)) s += std::to_string(r.range(0, 2030));
  if (s[0] == '[' && r.pct(80)) s += ']';
  while (static_cast<int>(s.size()) < target) {
    s += r.pct(50) ? "_" : "";
    s += pseudo_word(r, r.range(2, 8));
  }
  if (static_cast<int>(s.size()) > target) s.resize(static_cast<std::size_t>(target));
  if (s.back() == '-') s.back() = '_';
  return s;
}

Nicks make_nicks(Rng &r, std::uint32_t n) {
  Nicks k;
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(n * 2);
  while (k.names.size() < n) {
    int target;
    const std::uint32_t roll = r.below(10000);
    // Long nicks belong to the occasional visitors of the tail.
    const bool tail = k.names.size() >= std::max<std::uint32_t>(300, n / 20);
    if (tail && roll < 10) target = r.range(51, 70);  // too long for the parser
    else if (tail && roll < 160) target = r.range(16, 50);
    else target = 3 + r.range(0, 4) + r.range(0, 4) + (r.pct(20) ? r.range(0, 4) : 0);
    std::string s = make_nick(r, target);
    if (!seen.insert(fnv1a(s)).second) continue;
    const std::size_t rank = k.names.size();
    k.names.add(s);
    char m = 0;
    const std::uint32_t q = r.below(100);
    if (rank < 25) m = q < 45 ? '@' : q < 55 ? '+' : q < 80 ? ' ' : 0;
    else m = q < 2 ? '@' : q < 3 ? '%' : q < 11 ? '+' : q < 45 ? ' ' : 0;
    k.mark.push_back(m);
    if (m == '@') k.ops.push_back(static_cast<std::uint32_t>(rank));
  }
  if (k.ops.empty()) k.ops.push_back(0);
  return k;
}

// --------------------------------------------------------------- output

// Builds lines in a buffer and writes them to a file. A line that would
// pass the size limit is dropped and ends the output. An Out that does not
// keep its lines only measures them: each is overwritten by the next.
class Out {
 public:
  explicit Out(std::uint64_t limit, bool keep = true) : limit_(limit), keep_(keep), buf_(kCap) {}
  ~Out() { flush(); }
  Out(const Out &) = delete;
  Out &operator=(const Out &) = delete;
  // Where the lines go from now on (standard output at first).
  void to(std::FILE *f) {
    flush();
    file_ = f;
  }
  std::FILE *file() const { return file_; }
  char *line_start() { return p_ = buf_.data() + used_, p_; }
  char *cur() { return p_; }
  void put(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  void put(char c) { *p_++ = c; }
  void put(const Slots::Slot &w) {
    std::memcpy(p_, w.b + 1, 15);
    p_ += static_cast<unsigned char>(w.b[0]);
  }
  void put2(int v) {
    *p_++ = static_cast<char>('0' + v / 10);
    *p_++ = static_cast<char>('0' + v % 10);
  }
  void num(std::uint64_t v) {
    char t[24];
    int n = 0;
    do t[n++] = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
    while (n) *p_++ = t[--n];
  }
  // Length of the line under construction.
  std::size_t pending() const { return static_cast<std::size_t>(p_ - (buf_.data() + used_)); }
  // The line just ended, its line feed included, while it is not kept.
  std::string_view last_line() const { return {buf_.data() + used_, pending()}; }
  // Ends the line; false when it would pass the size limit (it is dropped).
  bool end_line() {
    *p_++ = '\n';
    const std::size_t n = pending();
    if (written_ + n > limit_) {
      full_ = true;
      return false;
    }
    written_ += n;
    if (!keep_) return true;
    used_ += n;
    if (used_ > kCap - kMaxLine) flush();
    return true;
  }
  bool full() const { return full_; }
  std::uint64_t written() const { return written_; }
  void flush() {
    if (used_ && std::fwrite(buf_.data(), 1, used_, file_) != used_) {
      std::fputs("genlog: write error\n", stderr);
      std::exit(1);
    }
    used_ = 0;
  }
  static constexpr std::size_t kMaxLine = 1 << 14;

 private:
  static constexpr std::size_t kCap = 1 << 20;
  std::uint64_t limit_;
  bool keep_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  char *p_ = nullptr;
  bool full_ = false;
  std::FILE *file_ = stdout;
};

// ------------------------------------------------------------ calendar

struct Date {
  int y, m, d, wday;  // wday 0 = Sunday
};

int days_in_month(int y, int m) {
  static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return dm[m - 1];
}

void next_day(Date &d) {
  d.wday = (d.wday + 1) % 7;
  if (++d.d > days_in_month(d.y, d.m)) {
    d.d = 1;
    if (++d.m > 12) {
      d.m = 1;
      ++d.y;
    }
  }
}

const char *const kWday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ------------------------------------------------------------ generator

// Relative activity of each hour: quiet nights, a working day and a busy
// evening.
const int kHourWeight[24] = {60, 40, 25, 15, 10, 10, 15, 30, 50, 70, 80, 90,
                             90, 90, 90, 100, 100, 110, 130, 150, 160, 160, 140, 100};

const char *const kTld[] = {"org", "net", "com", "io", "de", "fr", "info", "eu"};
const char *const kPathEnd[] = {"", "", ".html", ".php", "/", ".txt", ".png", ".tar.gz", ".patch"};
const char *const kContraction[] = {"don't", "can't", "it's", "i'm", "that's", "doesn't", "isn't",
                                    "won't", "i'll", "you're", "didn't", "there's", "let's", "i've"};
const char *const kPunct[] = {"-", "...", "&", "=>", "<", ">", "(", ")", ":", ";", "/", "--", "->", "<3", "&&", "*", "|", "#"};
const char *const kLatin1[] = {"\xe9", "\xe8", "\xe0", "\xf6", "\xfc", "\xe7", "\xe4", "\xf1", "\xe5"};
// Words of --utf8: Cyrillic, Greek, accented Latin, CJK, combining marks and
// emoji, in their UTF-8 bytes.
const char *const kUtf8Words[] = {
    "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",                          // привет
    "\xd1\x81\xd0\xbf\xd0\xb0\xd1\x81\xd0\xb8\xd0\xb1\xd0\xbe",                // спасибо
    "\xd0\xa5\xd0\xbe\xd1\x80\xd0\xbe\xd1\x88\xd0\xbe",                          // Хорошо
    "\xd1\x81\xd0\xb5\xd0\xb3\xd0\xbe\xd0\xb4\xd0\xbd\xd1\x8f",                // сегодня
    "\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1",      // καλημέρα
    "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",                          // Ελλάδα
    "caf\xc3\xa9", "na\xc3\xafve", "Stra\xc3\x9f" "e", "\xc3\xbc" "ber", "gr\xc3\xb6\xc3\x9f" "er",
    "\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "a\xc3\xa7\xc3\xa3o", "cafe\xcc\x81s", "d\xc3\xa9j\xc3\xa0",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe4\xbd\xa0\xe5\xa5\xbd",                    // 日本語 你好
    "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x82", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\xf0\x9f\x8e\x89",
    "\xe2\x80\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d", "\xe2\x82\xac" "5",
};
// Clauses of --cjk, written as these languages write them: no space
// between words.
const char *const kCjkClauses[] = {
    "我们今天去吃饭", "这个问题很有意思", "但是我不知道答案", "明天下午三点开会", "你觉得怎么样",
    "我刚刚看完那部电影", "天气越来越冷了", "大家早上好", "谢谢你的帮助", "这个版本有很多问题",
    "今日は東京で寿司を食べました", "明日の会議は何時からですか", "ちょっと待ってください", "新しいパソコンを買いました",
    "よろしくお願いします", "コーヒーを飲みに行きましょう", "日本語の勉強は難しいです",
    "วันนี้ฉันไปกินข้าว", "ขอบคุณมากครับ", "พรุ่งนี้เจอกันนะ", "ฉันไม่เข้าใจคำถามนี้",
};
const char *const kCjkEmoji[] = {"\xf0\x9f\x98\x82", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb", "\xe2\x9d\xa4\xef\xb8\x8f",
                                 "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", "\xf0\x9f\x99\x8f"};
const char *const kQuitMsg[] = {"Quit: leaving", "Ping timeout: 250 seconds", "Read error: Connection reset by peer",
                                "Quit: bye", "Remote host closed the connection", "Quit: reboot",
                                "Client Quit", "Excess Flood", "Quit: zzz", "Max SendQ exceeded"};
const char *const kPartMsg[] = {"", "", "bye", "later", "off to work", "gn", "leaving"};
const char *const kKickMsg[] = {"spam", "flood", "behave", "enough", "bye", "no advertising", "take it elsewhere", "ban evasion"};
const char *const kActionAlone[] = {"waves", "sighs", "goes to lunch", "is away", "is back", "yawns", "wonders",
                                    "nods", "shrugs", "grins", "facepalms", "reboots"};
const char *const kActionTo[] = {"hugs", "slaps", "looks at", "agrees with", "pokes", "laughs at", "high-fives",
                                 "waves at", "thanks", "hands a coffee to"};
const char *const kModeFlag[] = {"+o", "+v", "-o", "-v", "+h", "+b", "-b", "+nt", "+l 42", "+m", "-m", "+o-v"};
const char *const kNickChange[] = {"_", "|away", "|afk", "^", "_work", "`", "|zzz", "_", "__"};
const char *const kHostKind[] = {"dyn", "dsl", "cable", "adsl", "static", "pool", "res", "fiber"};

// The user name and host of a nick: the user name is the nick in lower
// case without its punctuation, at most 9 characters.
void put_ident(Out &out, std::string_view name) {
  int n = 0;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out.put(c);
      if (++n == 9) break;
    }
  }
  if (!n) out.put("user");
}

void put_host(Out &out, const Nicks &nicks, std::uint32_t n) {
  std::uint64_t h = n * 0x9e3779b97f4a7c15ULL + 12345;
  const std::uint64_t a = splitmix64(h);
  std::string_view name = nicks.names.get(n);
  out.put(a & 1 ? "~" : "");
  put_ident(out, name);
  out.put('@');
  switch ((a >> 8) % 5) {
    case 0:
      out.put("unaffiliated/");
      put_ident(out, name);
      break;
    case 1:
      out.put("gateway/web/ip.");
      out.num((a >> 16) & 255); out.put('.'); out.num((a >> 24) & 255); out.put('.');
      out.num((a >> 32) & 255); out.put('.'); out.num((a >> 40) & 255);
      break;
    default:
      out.num((a >> 16) & 255); out.put('-'); out.num((a >> 24) & 255); out.put('-');
      out.num((a >> 32) & 255); out.put('-'); out.num((a >> 40) & 255); out.put('.');
      out.put(kHostKind[(a >> 48) % 8]);
      out.put(".example.");
      out.put(kTld[(a >> 52) % 3]);
      break;
  }
}

// ------------------------------------------------------------- events

// What a line of the conversation says. The generator writes every line
// in irssi's layout and marks its fields; another layout is rendered from
// those fields, so that it holds the same people, words and times.
enum class Kind : std::uint8_t {
  message,      // who, text; mark
  action,       // who, text
  join,         // who, host
  part,         // who, host, text (the reason, maybe empty)
  quit,         // who, host, text (the reason)
  nick,         // who (the old nick), other (the new one)
  kick,         // who (the victim), other (the kicker), text (the reason)
  topic,        // who, text (empty when the topic is cleared)
  mode,         // who (the setter; who_id is kNobody for ChanServ), text (modes and arguments)
  server_mode,  // who (the server), text
  topic_shown,  // text: the topic as a client shows it on joining
  netsplit,     // irssi's own netsplit summaries
  day_changed,
  log_opened,
  log_closed,
};

constexpr std::uint32_t kNobody = 0xffffffffU;

// Bytes at..at+len of the irssi line.
struct Span {
  std::uint16_t at = 0, len = 0;
};

struct Event {
  Kind kind = Kind::message;
  char mark = 0;  // '@', '%', '+', ' ' or 0
  Span who, other, host, text;
  std::uint32_t who_id = kNobody, other_id = kNobody;
};

// When a line is written: all times are UTC.
struct When {
  Date date;
  int hour, minute;
  std::uint32_t micros;  // within the minute
  int second() const { return static_cast<int>(micros / 1000000); }
};

// ------------------------------------------------------------- layouts

// How one client words the lines of a channel's log. Each kind of line has
// a template (null: the client writes no such line) in which
//   %Y %m %d %e %b %a %H %M %S  the date and time as strftime writes them
//   %f                          the microseconds
//   $n $o $h $t  the event's who, other, host and text (see Kind)
//   $@  the mode mark of a message's nick (irssi's blank one is dropped)
//   $s  who as nick!user@host      $a  the text and, when it holds no
//   $c  the channel                    arguments, the blank before them
//   $p  the topic known before this one
// and a line feed starts another line. Event lines begin with the stamp;
// the writer's own lines (sessions, day changes) are whole lines.
struct Wording {
  const char *stamp = nullptr;
  const char *message = nullptr, *action = nullptr, *join = nullptr;
  const char *part = nullptr, *part_bare = nullptr;  // with a reason, and without (null: the same)
  const char *quit = nullptr, *kick = nullptr, *nick = nullptr;
  const char *topic = nullptr, *topic_first = nullptr, *topic_cleared = nullptr;  // first: none known before; cleared: an empty one
  const char *mode = nullptr, *server_mode = nullptr;  // server_mode null: the same as mode
  const char *topic_shown = nullptr, *netsplit = nullptr;
  const char *log_opened = nullptr, *log_closed = nullptr, *day_changed = nullptr;
  bool copy_irssi = false;       // event lines are irssi's after the stamp
  bool mode_per_letter = false;  // a line in words for each letter of a mode change
};

constexpr Wording kIrssiSeconds{
    .stamp = "%H:%M:%S ",
    .log_opened = "--- Log opened %a %b %d %H:%M:%S %Y",
    .log_closed = "--- Log closed %a %b %d %H:%M:%S %Y",
    .day_changed = "--- Day changed %a %b %d %Y",
    .copy_irssi = true,
};

constexpr Wording kWeechat{
    .stamp = "%Y-%m-%d %H:%M:%S\t",
    .message = "$@$n\t$t",
    .action = " *\t$n $t",
    .join = "-->\t$n ($h) has joined $c",
    .part = "<--\t$n ($h) has left $c ($t)",
    .part_bare = "<--\t$n ($h) has left $c",
    .quit = "<--\t$n ($h) has quit ($t)",
    .kick = "<--\t$o has kicked $n ($t)",
    .nick = "--\t$n is now known as $o",
    .topic = "--\t$n has changed topic for $c from \"$p\" to \"$t\"",
    .topic_first = "--\t$n has changed topic for $c to \"$t\"",
    .topic_cleared = "--\t$n has unset topic for $c",
    .mode = "--\tMode $c [$t] by $n",
    .topic_shown = "--\tTopic for $c is \"$t\"",
};

// weechat 4.8 and later: UTC stamps to the microsecond.
constexpr Wording weechat_utc() {
  Wording w = kWeechat;
  w.stamp = "%Y-%m-%d %H:%M:%S.%fZ\t";
  return w;
}
constexpr Wording kWeechatUtc = weechat_utc();

constexpr Wording kHexchat{
    .stamp = "%b %d %H:%M:%S ",
    .message = "<$@$n>\t$t",
    .action = "*\t$n $t",
    .join = "*\t$n ($h) has joined $c",
    .part = "*\t$n ($h) has left $c ($t)",
    .part_bare = "*\t$n ($h) has left $c",
    .quit = "*\t$n has quit ($t)",
    .kick = "*\t$o has kicked $n from $c ($t)",
    .nick = "*\t$n is now known as $o",
    .topic = "*\t$n has changed the topic to: $t",
    .topic_shown = "*\tTopic for $c is: $t",
    .log_opened = "**** BEGIN LOGGING AT %a %b %e %H:%M:%S %Y\n",
    .log_closed = "**** ENDING LOGGING AT %a %b %e %H:%M:%S %Y\n",
    .mode_per_letter = true,
};

// The log module of the ZNC bouncer.
constexpr Wording kZnc{
    .stamp = "[%H:%M:%S] ",
    .message = "<$n> $t",
    .action = "* $n $t",
    .join = "*** Joins: $n ($h)",
    .part = "*** Parts: $n ($h) ($t)",
    .quit = "*** Quits: $n ($h) ($t)",
    .kick = "*** $n was kicked by $o ($t)",
    .nick = "*** $n is now known as $o",
    .topic = "*** $n changes topic to '$t'",
    .mode = "*** $n sets mode: $a",
};

constexpr Wording kEggdrop{
    .stamp = "[%H:%M] ",
    .message = "<$n> $t",
    .action = "Action: $n $t",
    .join = "$n ($h) joined $c.",
    .part = "$n ($h) left $c ($t).",
    .part_bare = "$n ($h) left $c.",
    .quit = "$n ($h) left irc: $t",
    .kick = "$n kicked from $c by $o: $t",
    .nick = "Nick change: $n -> $o",
    .topic = "Topic changed on $c by $s: $t",
    .mode = "$c: mode change '$t' by $s",
    .server_mode = "$c: mode change '$t' by $n",
};

constexpr Wording kMirc{
    .stamp = "[%H:%M] ",
    .message = "<$@$n> $t",
    .action = "* $n $t",
    .join = "* $n ($h) has joined $c",
    .part = "* $n ($h) has left $c ($t)",
    .part_bare = "* $n ($h) has left $c",
    .quit = "* $n ($h) Quit ($t)",
    .kick = "* $n was kicked by $o ($t)",
    .nick = "* $n is now known as $o",
    .topic = "* $n changes topic to '$t'",
    .mode = "* $n sets mode: $t",
    .topic_shown = "* Topic is '$t'",
    .log_opened = "Session Start: %a %b %d %H:%M:%S %Y\nSession Ident: $c",
    .log_closed = "Session Close: %a %b %d %H:%M:%S %Y\n",
    .day_changed = "Session Time: %a %b %d %H:%M:%S %Y",
};

// The ChannelLogger plugin of the Limnoria bot.
constexpr Wording kLimnoria{
    .stamp = "%Y-%m-%dT%H:%M:%S+0000  ",
    .message = "<$n> $t",
    .action = "* $n $t",
    .join = "*** $n <$n!$h> has joined $c",
    .part = "*** $n <$n!$h> has left $c ($t)",
    .part_bare = "*** $n <$n!$h> has left $c",
    .quit = "*** $n <$n!$h> has quit IRC ($t)",
    .kick = "*** $n was kicked by $o ($t)",
    .nick = "*** $n is now known as $o",
    .topic = "*** $n changes topic to \"$t\"",
    .mode = "*** $n sets mode: $a",
};

// The text logs of The Lounge, a web client.
constexpr Wording kTheLounge{
    .stamp = "[%Y-%m-%d %H:%M:%S] ",
    .message = "<$n> $t",
    .action = "* $n $t",
    .join = "*** $n ($h) joined",
    .part = "*** $n ($h) left ($t)",
    .part_bare = "*** $n ($h) left",
    .quit = "*** $n ($h) quit ($t)",
    .kick = "*** $n was kicked by $o ($t)",
    .nick = "*** $n changed nick to $o",
    .topic = "*** $n changed topic to '$t'",
    .mode = "*** $n set mode $t",
};

struct LayoutName {
  std::string_view name;
  const Wording *wording;  // null: irssi's, as the generator writes it
  const char *file;        // the log's file name (%Y %m %d %b, $c the channel, $b without its '#')
  bool per_day;            // one file per day
};

constexpr LayoutName kLayouts[] = {
    {"irssi", nullptr, "$c.log", false},
    {"irssi-seconds", &kIrssiSeconds, "$c.log", false},
    {"weechat", &kWeechat, "irc.example.$c.weechatlog", false},
    {"weechat-utc", &kWeechatUtc, "irc.example.$c.weechatlog", false},
    {"hexchat", &kHexchat, "$c.log", false},
    {"znc", &kZnc, "%Y-%m-%d.log", true},
    {"eggdrop", &kEggdrop, "$b.log.%d%b%Y", true},
    {"mirc", &kMirc, "$c.log", false},
    {"limnoria", &kLimnoria, "$c.log", false},
    {"thelounge", &kTheLounge, "$c.log", false},
};

const LayoutName *find_layout(std::string_view name) {
  for (const auto &l : kLayouts)
    if (l.name == name) return &l;
  return nullptr;
}

// The template of an event's line; null when the client writes none.
const char *template_of(const Wording &w, const Event &e, bool topic_known) {
  switch (e.kind) {
    case Kind::message: return w.message;
    case Kind::action: return w.action;
    case Kind::join: return w.join;
    case Kind::part: return !e.text.len && w.part_bare ? w.part_bare : w.part;
    case Kind::quit: return w.quit;
    case Kind::kick: return w.kick;
    case Kind::nick: return w.nick;
    case Kind::topic:
      if (!e.text.len && w.topic_cleared) return w.topic_cleared;
      return !topic_known && w.topic_first ? w.topic_first : w.topic;
    case Kind::mode: return w.mode;
    case Kind::server_mode: return w.server_mode ? w.server_mode : w.mode;
    case Kind::topic_shown: return w.topic_shown;
    case Kind::netsplit: return w.netsplit;
    case Kind::day_changed: return w.day_changed;
    case Kind::log_opened: return w.log_opened;
    case Kind::log_closed: return w.log_closed;
  }
  return nullptr;
}

bool writer_line(Kind k) { return k == Kind::day_changed || k == Kind::log_opened || k == Kind::log_closed; }

// The channel without its prefix character, as eggdrop users name logs.
std::string_view bare_channel(std::string_view channel) {
  return channel.size() > 1 && (channel[0] == '#' || channel[0] == '&') ? channel.substr(1) : channel;
}

// The name of the log of the channel (of the day d for the clients that
// write a file per day).
std::string file_name(const LayoutName &layout, const std::string &channel, const Date &d) {
  std::string name;
  char two[3];
  for (const char *t = layout.file; *t; ++t) {
    if ((*t != '%' && *t != '$') || !t[1]) {
      name += *t;
      continue;
    }
    switch (*++t) {
      case 'Y': name += std::to_string(d.y); break;
      case 'm': std::snprintf(two, sizeof two, "%02d", d.m); name += two; break;
      case 'd': std::snprintf(two, sizeof two, "%02d", d.d); name += two; break;
      case 'b': name += t[-1] == '%' ? std::string_view(kMonth[d.m - 1]) : bare_channel(channel); break;
      case 'c': name += channel; break;
      default: break;
    }
  }
  return name;
}

std::FILE *create(const std::string &dir, const std::string &name) {
  const std::string path = dir + "/" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "genlog: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  return f;
}

void close(std::FILE *f) {
  if (f != stdout && std::fclose(f) != 0) {
    std::fputs("genlog: write error\n", stderr);
    std::exit(1);
  }
}

// Writes each line of the conversation in one client's layout.
class Render {
 public:
  Render(const Options &o, const LayoutName &layout, const Nicks &nicks)
      : o_(o), layout_(layout), w_(*layout.wording), nicks_(nicks), out_(~std::uint64_t{0}) {
    if (!layout.per_day && !o.out_dir.empty()) out_.to(create(o.out_dir, file_name(layout, o.channel, {})));
  }
  ~Render() {
    out_.flush();
    close(out_.file());
  }

  void line(const Event &e, std::string_view irssi, const When &when) {
    l_ = irssi;
    when_ = &when;
    if (w_.mode_per_letter && (e.kind == Kind::mode || e.kind == Kind::server_mode)) {
      modes_per_letter(e);
    } else if (w_.copy_irssi && !writer_line(e.kind)) {
      begin();
      expand(w_.stamp, e);
      put(l_.substr(6, l_.size() - 7));
      out_.end_line();
    } else if (const char *t = template_of(w_, e, !topic_.empty())) {
      begin();
      if (!writer_line(e.kind)) expand(w_.stamp, e);
      expand(t, e);
      out_.end_line();
    }
    if (e.kind == Kind::topic || e.kind == Kind::topic_shown) topic_.assign(f(e.text));
  }

 private:
  std::string_view f(Span s) const { return l_.substr(s.at, s.len); }
  void put(std::string_view s) { out_.put(s); }
  void put(char c) { out_.put(c); }

  // Starts a line, in the file of its day for the clients that keep one.
  void begin() {
    if (layout_.per_day) {
      const Date &d = when_->date;
      if (!day_open_ || d.y != day_.y || d.m != day_.m || d.d != day_.d) {
        out_.flush();
        close(out_.file());
        out_.to(create(o_.out_dir, file_name(layout_, o_.channel, d)));
        day_ = d;
        day_open_ = true;
      }
    }
    out_.line_start();
  }

  void expand(const char *t, const Event &e) {
    for (; *t; ++t) {
      if ((*t != '%' && *t != '$') || !t[1]) {
        put(*t);
        continue;
      }
      const char c = *t++;
      if (c == '%') clock(*t);
      else field(*t, e);
    }
  }

  void clock(char c) {
    const When &w = *when_;
    switch (c) {
      case 'Y': out_.num(static_cast<std::uint64_t>(w.date.y)); break;
      case 'm': out_.put2(w.date.m); break;
      case 'd': out_.put2(w.date.d); break;
      case 'e': if (w.date.d < 10) { put(' '); put(static_cast<char>('0' + w.date.d)); } else out_.put2(w.date.d); break;
      case 'b': put(kMonth[w.date.m - 1]); break;
      case 'a': put(kWday[w.date.wday]); break;
      case 'H': out_.put2(w.hour); break;
      case 'M': out_.put2(w.minute); break;
      case 'S': out_.put2(w.second()); break;
      case 'f': {
        const std::uint32_t us = w.micros % 1000000;
        out_.put2(static_cast<int>(us / 10000)); out_.put2(static_cast<int>(us / 100 % 100)); out_.put2(static_cast<int>(us % 100));
        break;
      }
      default: break;
    }
  }

  void field(char c, const Event &e) {
    switch (c) {
      case 'n': put(f(e.who)); break;
      case 'o': put(f(e.other)); break;
      case 'h': put(f(e.host)); break;
      case 't': put(f(e.text)); break;
      case 'c': put(o_.channel); break;
      case 'p': put(topic_); break;
      case '@': if (e.mark && e.mark != ' ') put(e.mark); break;
      case 's':
        put(f(e.who));
        put('!');
        if (e.who_id == kNobody) put("ChanServ@services.");
        else put_host(out_, nicks_, e.who_id);
        break;
      case 'a':
        put(f(e.text));
        if (f(e.text).find(' ') == std::string_view::npos) put(' ');
        break;
      default: break;
    }
  }

  // hexchat's own event for each letter of a mode change, with its stamp.
  void modes_per_letter(const Event &e) {
    const std::string_view t = f(e.text);
    const std::size_t blank = t.find(' ');
    const std::string_view letters = t.substr(0, blank);
    std::string_view args = blank == std::string_view::npos ? std::string_view() : t.substr(blank + 1);
    char sign = '+';
    for (const char c : letters) {
      if (c == '+' || c == '-') { sign = c; continue; }
      std::string_view arg;
      if (std::strchr("ovhbk", c) || (c == 'l' && sign == '+')) {
        const std::size_t end = args.find(' ');
        arg = args.substr(0, end);
        args = end == std::string_view::npos ? std::string_view() : args.substr(end + 1);
      }
      const bool plus = sign == '+';
      begin();
      expand(w_.stamp, e);
      put("*\t"); put(f(e.who)); put(' ');
      switch (c) {
        case 'o': put(plus ? "gives channel operator status to " : "removes channel operator status from "); put(arg); break;
        case 'h': put(plus ? "gives channel half-operator status to " : "removes channel half-operator status from "); put(arg); break;
        case 'v': put(plus ? "gives voice to " : "removes voice from "); put(arg); break;
        case 'b': put(plus ? "sets ban on " : "removes ban on "); put(arg); break;
        case 'l':
          if (plus) { put("sets channel limit to "); put(arg); } else put("removes user limit");
          break;
        default: put("sets mode "); put(sign); put(c); put(' '); put(o_.channel); break;
      }
      out_.end_line();
    }
  }

  const Options &o_;
  const LayoutName &layout_;
  const Wording &w_;
  const Nicks &nicks_;
  Out out_;
  std::string_view l_;
  const When *when_ = nullptr;
  std::string topic_;  // the latest topic, for weechat's "from ... to"
  Date day_{};
  bool day_open_ = false;
};

class Generator {
 public:
  Generator(const Options &o, const LayoutName &layout, Out &out)
      : o_(o), out_(out), r_(o.seed),
        vocab_(make_vocabulary(r_, o.words)),
        nicks_(make_nicks(r_, o.nicks)),
        word_pick_(zipf_weights(vocab_.size(), 1)),
        nick_pick_(zipf_weights(nicks_.names.size(), 8)),
        seen_(nicks_.names.size(), 0),
        seconds_(o.seed ^ 0x5ec0d5ULL) {
    // Nicks that turn up for the first time, in random order, so that the
    // whole nick list appears in the log even when it is very long.
    order_.resize(nicks_.names.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    for (std::size_t i = order_.size(); i > 1; --i) std::swap(order_[i - 1], order_[r_.below(static_cast<std::uint32_t>(i))]);
    const std::uint64_t est_lines = o.size / 68 + 1;
    newcomer_ppm_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(300000, nicks_.names.size() * 1400000ULL / est_lines));
    for (int i = 0; i < 6; ++i) active_.push_back(zipf_nick());
    day_bytes_ = std::clamp<std::uint64_t>(o.size / 300, 50000, 500000);
    if (layout.wording) render_ = std::make_unique<Render>(o, layout, nicks_);
  }

  void run() {
    date_ = {2019, 3, 4, 1};
    const Date &d = date_;
    log_stamp("opened", d, 0, 0, 7);
    while (!out_.full()) {
      day(d);
      if (out_.full()) break;
      next_day(date_);
      ++day_index_;
      out_.line_start();
      event(Kind::day_changed);
      out_.put("--- Day changed ");
      date_text(d);
      end_line();
    }
  }

 private:
  // ---- small pieces

  std::uint32_t zipf_nick() {
    return o_.even ? r_.below(static_cast<std::uint32_t>(nicks_.names.size())) : nick_pick_.draw(r_);
  }
  // A nick on a line that credits it: it no longer needs an introduction.
  std::string_view nick(std::uint32_t i) {
    seen_[i] = 1;
    return nicks_.names.get(i);
  }
  // A nick merely mentioned (mode arguments, netsplit lists).
  std::string_view mention(std::uint32_t i) const { return nicks_.names.get(i); }
  const Slots::Slot &word() { return word(static_cast<std::uint32_t>(r_.next())); }
  const Slots::Slot &word(std::uint32_t bits) { return vocab_.get(word_pick_.draw(bits, r_)); }
  std::string_view word_view() { return vocab_.view(word_pick_.draw(r_)); }

  void date_text(const Date &d) {
    out_.put(kWday[d.wday]);
    out_.put(' ');
    out_.put(kMonth[d.m - 1]);
    out_.put(' ');
    out_.put2(d.d);
    out_.put(' ');
    out_.num(static_cast<std::uint64_t>(d.y));
  }

  void log_stamp(const char *what, const Date &d, int h, int m, int s) {
    out_.line_start();
    event(what[0] == 'o' ? Kind::log_opened : Kind::log_closed);
    log_second_ = s;
    out_.put("--- Log ");
    out_.put(what);
    out_.put(' ');
    out_.put(kWday[d.wday]);
    out_.put(' ');
    out_.put(kMonth[d.m - 1]);
    out_.put(' ');
    out_.put2(d.d);
    out_.put(' ');
    out_.put2(h);
    out_.put(':');
    out_.put2(m);
    out_.put(':');
    out_.put2(s);
    out_.put(' ');
    out_.num(static_cast<std::uint64_t>(d.y));
    end_line();
  }

  void stamp(Kind k) {
    out_.line_start();
    event(k);
    out_.put2(hour_);
    out_.put(':');
    out_.put2(minute_);
    out_.put(' ');
  }

  // ---- the fields of the line, for the other layouts

  void event(Kind k) {
    ev_ = Event();
    ev_.kind = k;
  }

  std::uint16_t at() const { return static_cast<std::uint16_t>(out_.pending()); }
  Span field(std::string_view s) {
    const Span f{at(), static_cast<std::uint16_t>(s.size())};
    out_.put(s);
    return f;
  }
  void open_text() { ev_.text.at = at(); }
  void close_text() { ev_.text.len = static_cast<std::uint16_t>(at() - ev_.text.at); }

  // Ends the line and renders it when another layout is asked for.
  void end_line() {
    if (out_.end_line() && render_) render_->line(ev_, out_.last_line(), when());
  }

  // The time of the line. Seconds come from a generator of their own, so
  // that the draws of the conversation stay those of the irssi layout: a
  // minute's lines are spread evenly over it, and a line is never earlier
  // than the one before.
  When when() {
    if (ev_.kind == Kind::day_changed) return {date_, 0, 0, 0};
    const std::uint64_t minute = day_index_ * 1440 + static_cast<std::uint64_t>(hour_ * 60 + minute_);
    if (minute != floor_minute_) {
      floor_minute_ = minute;
      floor_ = 0;
    }
    std::uint32_t us;
    if (ev_.kind == Kind::log_opened || ev_.kind == Kind::log_closed) {
      us = static_cast<std::uint32_t>(log_second_) * 1000000;
    } else {
      const std::uint64_t spread = static_cast<std::uint64_t>(slot_) * 60000000 + seconds_.below(60000000);
      us = static_cast<std::uint32_t>(spread / slots_);
    }
    floor_ = std::max(floor_, us);
    return {date_, hour_, minute_, floor_};
  }

  void host(std::uint32_t n) { put_host(out_, nicks_, n); }

  void url(bool secure) {
    out_.put(secure ? "https://" : "http://");
    if (r_.pct(30)) out_.put("www.");
    out_.put(word());
    if (r_.pct(20)) { out_.put('-'); out_.put(word()); }
    out_.put('.');
    out_.put(pick(r_, kTld));
    const int depth = r_.range(0, 3);
    for (int i = 0; i < depth; ++i) {
      out_.put('/');
      out_.put(word());
    }
    if (depth) out_.put(pick(r_, kPathEnd));
    if (r_.pct(10)) { out_.put("?id="); out_.num(r_.below(100000)); }
  }

  // One token of running text, noise included. x holds 64 random bits:
  // the low 10 choose the kind of token, the high 32 the word.
  void token(std::uint64_t x) {
    const std::uint32_t q = x & 1023;
    if (q < 20) {  // numbers in their many shapes
      switch (r_.below(6)) {
        case 0: out_.num(r_.below(10)); break;
        case 1: out_.num(r_.below(100000)); break;
        case 2: out_.num(r_.below(5)); out_.put('.'); out_.num(r_.below(20)); out_.put('.'); out_.num(r_.below(10)); break;
        case 3: out_.num(r_.below(101)); out_.put('%'); break;
        case 4: out_.put("0x"); out_.num(r_.below(1000000)); break;
        default: out_.num(r_.below(24)); out_.put('h'); break;
      }
    } else if (q < 27) {
      if (r_.pct(70)) out_.put(pick(r_, kContraction));
      else { out_.put(word()); out_.put("'s"); }
    } else if (q < 33) {
      out_.put(word()); out_.put('-'); out_.put(word());
    } else if (q < 36) {  // an accented word, as raw Latin-1 bytes
      std::string_view w = word_view();
      const std::size_t at = r_.below(static_cast<std::uint32_t>(w.size()));
      out_.put(w.substr(0, at));
      out_.put(pick(r_, kLatin1));
      out_.put(w.substr(at + 1 > w.size() ? w.size() : at + 1));
    } else if (q < 44) {
      out_.put(pick(r_, kPunct));
    } else if (o_.utf8 && q < 64) {  // 1 token in 51: about 15 % of the messages hold one
      out_.put(pick(r_, kUtf8Words));
    } else {
      out_.put(word(static_cast<std::uint32_t>(x >> 32)));
    }
  }

  // A message of --cjk: one to three clauses, a comma of the script between
  // them, now and then an emoji.
  void cjk_text() {
    const int clauses = r_.range(1, 3);
    for (int i = 0; i < clauses; ++i) {
      if (i > 0) out_.put(r_.pct(50) ? "\xef\xbc\x8c" : " ");  // ，
      out_.put(pick(r_, kCjkClauses));
    }
    if (r_.pct(20)) {
      out_.put(' ');
      out_.put(pick(r_, kCjkEmoji));
    }
  }

  // A message text: addressing, URLs, words, mood at the end.
  void text(int min_words, int max_words, bool allow_url) {
    if (o_.cjk) return cjk_text();
    const std::uint32_t u = allow_url ? r_.below(1000) : 999;
    if (u < 12) {  // the parser's URL form: the text begins with the address
      url(false);
      if (r_.pct(40)) return;
      out_.put(r_.pct(50) ? " - " : " ");
    } else if (u < 16) {
      url(true);
      if (r_.pct(50)) return;
      out_.put(' ');
    } else if (r_.pct(12)) {  // talking to someone
      out_.put(mention(active_[r_.below(static_cast<std::uint32_t>(active_.size()))]));
      out_.put(r_.pct(80) ? ": " : ", ");
    }
    int n;
    const std::uint32_t len = r_.below(10);
    if (len < 2) n = r_.range(1, 3);
    else if (len < 8) n = r_.range(3, 10);
    else n = r_.range(8, 30);
    n = std::clamp(n, min_words, max_words);
    const bool colour = r_.ppm(4000), bold = r_.ppm(3000);
    const int style_at = r_.range(0, n - 1);
    const bool capital = r_.pct(25);
    for (int i = 0; i < n; ++i) {
      if (i) out_.put(' ');
      if (i == style_at && colour) { out_.put('\x03'); out_.num(r_.range(0, 15)); if (r_.pct(30)) { out_.put(','); out_.put2(r_.range(0, 15)); } }
      if (i == style_at && bold) out_.put('\x02');
      char *first = out_.cur();
      const std::uint64_t x = r_.next();
      token(x);
      if (i == 0 && capital && *first >= 'a' && *first <= 'z') *first = static_cast<char>(*first - 32);
      if (i == style_at && bold) out_.put('\x02');
      if (i == style_at && colour) out_.put('\x03');
      if (i + 1 < n && ((x >> 10) & 127) < 8) out_.put(',');  // 1 in 16
      if (u >= 16 && u < 26 && i == n / 2) {  // an address further on
        out_.put(' ');
        url(r_.pct(30));
      }
    }
    const std::uint32_t e = r_.below(1000);
    if (e < 90) out_.put('?');
    else if (e < 130) out_.put('!');
    else if (e < 160) out_.put(" :)");
    else if (e < 168) out_.put(" :(");
    else if (e < 175) out_.put(" :D");
    else if (e < 181) out_.put(" ;)");
    else if (e < 184) out_.put(":)");  // glued to the word: no smile
    else if (e < 186) out_.put(" :)?");
    else if (e < 336) out_.put('.');
    else if (e < 356) out_.put("...");
    else if (e < 362) out_.put("!!");
  }

  // ---- speakers

  std::uint32_t speaker() {
    if (run_left_ > 0) {
      --run_left_;
      return current_;
    }
    if (r_.ppm(20000)) active_[r_.below(static_cast<std::uint32_t>(active_.size()))] = zipf_nick();
    std::uint32_t next;
    if (o_.even || r_.pct(8)) next = zipf_nick();
    else next = active_[r_.below(static_cast<std::uint32_t>(active_.size()))];
    if (next == current_) next = active_[r_.below(static_cast<std::uint32_t>(active_.size()))];
    const std::uint32_t q = r_.below(1000);
    if (q < 15) run_left_ = r_.range(4, 11);  // a monologue of 5 to 12 lines
    else if (q < 140) run_left_ = r_.range(1, 2);
    else run_left_ = 0;
    current_ = next;
    return next;
  }

  // ---- line kinds

  void message(std::uint32_t who) {
    stamp(Kind::message);
    out_.put('<');
    if (const char m = nicks_.mark[who]) out_.put(m);
    ev_.mark = nicks_.mark[who];
    ev_.who = field(nick(who));
    out_.put("> ");
    open_text();
    text(1, 40, true);
    close_text();
    end_line();
  }

  void reversed(std::uint32_t who) {
    stamp(Kind::message);
    const bool wide = r_.pct(50);
    out_.put(wide ? "<>>> " : "<>  ");
    ev_.who = field(nick(who));
    out_.put(wide ? "<<<< " : "<->  ");
    open_text();
    text(1, 20, false);
    close_text();
    end_line();
  }

  void action(std::uint32_t who) {
    stamp(Kind::action);
    out_.put(" * ");
    ev_.who = field(nick(who));
    out_.put(' ');
    open_text();
    if (r_.pct(40)) {
      out_.put(pick(r_, kActionTo));
      out_.put(' ');
      out_.put(mention(active_[r_.below(static_cast<std::uint32_t>(active_.size()))]));
    } else {
      out_.put(pick(r_, kActionAlone));
    }
    if (r_.pct(50)) { out_.put(' '); text(1, 12, false); }
    close_text();
    end_line();
  }

  void event_head(Kind k, std::string_view who) {
    stamp(k);
    out_.put("-!- ");
    ev_.who = field(who);
    out_.put(' ');
  }

  void join(std::uint32_t who) {
    event_head(Kind::join, nick(who));
    out_.put('[');
    ev_.host.at = at();
    host(who);
    ev_.host.len = static_cast<std::uint16_t>(at() - ev_.host.at);
    out_.put("] has joined ");
    out_.put(o_.channel);
    end_line();
  }

  void leave(std::uint32_t who) {
    event_head(Kind::quit, mention(who));  // leaving credits nobody
    out_.put('[');
    ev_.host.at = at();
    host(who);
    ev_.host.len = static_cast<std::uint16_t>(at() - ev_.host.at);
    if (r_.pct(60)) {
      out_.put("] has quit [");
      ev_.text = field(pick(r_, kQuitMsg));
      out_.put(']');
    } else {
      ev_.kind = Kind::part;
      out_.put("] has left ");
      out_.put(o_.channel);
      out_.put(" [");
      ev_.text = field(pick(r_, kPartMsg));
      out_.put(']');
    }
    end_line();
  }

  void nick_change(std::uint32_t who) {
    const char *suffix = pick(r_, kNickChange);
    const bool back = r_.pct(45);
    const std::string_view base = back ? mention(who) : nick(who);
    stamp(Kind::nick);
    out_.put("-!- ");
    ev_.who.at = at();
    out_.put(base);
    if (back) out_.put(suffix);
    ev_.who.len = static_cast<std::uint16_t>(at() - ev_.who.at);
    out_.put(" is now known as ");
    ev_.other.at = at();
    out_.put(base);
    if (!back) out_.put(suffix);
    ev_.other.len = static_cast<std::uint16_t>(at() - ev_.other.at);
    end_line();
  }

  void kick() {
    const std::uint32_t victim = zipf_nick();
    const std::uint32_t op = nicks_.ops[r_.below(static_cast<std::uint32_t>(nicks_.ops.size()))];
    event_head(Kind::kick, nick(victim));
    ev_.who_id = victim;
    out_.put("was kicked from ");
    out_.put(o_.channel);
    out_.put(" by ");
    ev_.other = field(nick(op));
    ev_.other_id = op;
    out_.put(" [");
    ev_.text = field(r_.pct(20) ? nick(victim) : std::string_view(pick(r_, kKickMsg)));
    out_.put(']');
    end_line();
  }

  void topic() {
    const std::uint32_t op = r_.pct(80) ? nicks_.ops[r_.below(static_cast<std::uint32_t>(nicks_.ops.size()))] : zipf_nick();
    event_head(Kind::topic, nick(op));
    ev_.who_id = op;
    out_.put("changed the topic of ");
    out_.put(o_.channel);
    out_.put(" to: ");
    open_text();
    if (r_.pct(5)) { end_line(); return; }  // a cleared topic
    out_.put("Welcome to ");
    out_.put(o_.channel.size() > 1 ? std::string_view(o_.channel).substr(1) : o_.channel);
    out_.put(" | ");
    text(3, 10, false);
    out_.put(" | latest release ");
    out_.num(r_.below(4)); out_.put('.'); out_.num(r_.below(30)); out_.put('.'); out_.num(r_.below(10));
    if (r_.pct(60)) { out_.put(" | "); url(r_.pct(40)); }
    if (r_.pct(40)) out_.put(" | be nice, no pasting: use a pastebin");
    close_text();
    end_line();
  }

  void mode() {
    const std::uint32_t op = nicks_.ops[r_.below(static_cast<std::uint32_t>(nicks_.ops.size()))];
    stamp(Kind::mode);
    out_.put("-!- mode/");
    out_.put(o_.channel);
    out_.put(" [");
    open_text();
    const char *flag = pick(r_, kModeFlag);
    out_.put(flag);
    if (flag[1] == 'b') {
      out_.put(" *!*@");
      host(zipf_nick());
    } else if (!std::strcmp(flag, "+o-v")) {
      out_.put(' '); out_.put(mention(zipf_nick())); out_.put(' '); out_.put(mention(zipf_nick()));
    } else if (flag[1] == 'o' || flag[1] == 'v' || flag[1] == 'h') {
      out_.put(' '); out_.put(mention(zipf_nick()));
    }
    close_text();
    out_.put("] by ");
    const bool services = r_.pct(3);
    ev_.who = field(services ? std::string_view("ChanServ") : nick(op));
    ev_.who_id = services ? kNobody : op;
    end_line();
  }

  // "-!-" lines that credit nobody.
  void other_event() {
    stamp(Kind::netsplit);
    switch (r_.below(4)) {
      case 0:
        out_.put("-!- Netsplit hub.example.net <-> leaf");
        out_.num(r_.below(9));
        out_.put(".example.org quits: ");
        for (int i = 0, n = r_.range(1, 6); i < n; ++i) { if (i) out_.put(", "); out_.put(mention(zipf_nick())); }
        break;
      case 1:
        out_.put("-!- Netsplit over, joins: ");
        for (int i = 0, n = r_.range(1, 6); i < n; ++i) { if (i) out_.put(", "); out_.put(mention(zipf_nick())); }
        break;
      case 2:
        ev_.kind = Kind::server_mode;
        out_.put("-!- ServerMode/");
        out_.put(o_.channel);
        out_.put(" [");
        open_text();
        out_.put("+o ");
        out_.put(mention(nicks_.ops[0]));
        close_text();
        out_.put("] by ");
        ev_.who = field("hub.example.net");
        break;
      default:
        ev_.kind = Kind::topic_shown;
        out_.put("-!- Topic for ");
        out_.put(o_.channel);
        out_.put(": ");
        open_text();
        text(3, 12, false);
        close_text();
        break;
    }
    end_line();
  }

  void one_line(const Date &d) {
    if (newcomer_ppm_ && r_.ppm(newcomer_ppm_)) {
      while (next_new_ < order_.size() && seen_[order_[next_new_]]) ++next_new_;
      if (next_new_ < order_.size()) {
        const std::uint32_t who = order_[next_new_++];
        join(who);
        if (r_.pct(50)) message(who);
        return;
      }
    }
    const std::uint32_t q = r_.below(100000);
    if (q < 85600) message(speaker());
    else if (q < 88600) action(speaker());
    else if (q < 92100) join(zipf_nick());
    else if (q < 96100) leave(zipf_nick());
    else if (q < 97300) nick_change(zipf_nick());
    else if (q < 97600) kick();
    else if (q < 97750) topic();
    else if (q < 98950) mode();
    else if (q < 99350) other_event();
    else if (q < 99400) reversed(speaker());
    else if (q < 99405) {
      const int s = r_.range(0, 59);
      log_stamp("closed", d, hour_, minute_, s);
      log_stamp("opened", d, hour_, minute_, std::min(59, s + r_.range(0, 20)));
    } else message(speaker());
  }

  void day(const Date &d) {
    // Weekends are quieter; each day varies by up to 40 % either way.
    std::uint64_t budget = day_bytes_ * r_.range(60, 140) / 100;
    if (d.wday == 0 || d.wday == 6) budget = budget * 65 / 100;
    const std::uint64_t lines = budget / 64 + 1;
    // Lines per minute in millionths, spread over the hours by weight and
    // made bursty by a random multiplier for every ten minutes.
    int weight_sum = 0;
    for (int w : kHourWeight) weight_sum += w;
    std::uint32_t burst = 100;
    for (hour_ = 0; hour_ < 24; ++hour_) {
      const std::uint64_t per_minute = lines * 1000000ULL * kHourWeight[hour_] / weight_sum / 60;
      for (minute_ = 0; minute_ < 60; ++minute_) {
        if (minute_ % 10 == 0) burst = r_.pct(20) ? r_.range(150, 400) : r_.range(20, 110);
        // Rounded at random, so that the expected count is exact.
        const std::uint64_t n = (per_minute * burst / 100 + r_.below(1000000)) / 1000000;
        slots_ = n;
        for (std::uint64_t i = 0; i < n; ++i) {
          slot_ = i;
          one_line(d);
          if (out_.full()) return;
        }
      }
    }
  }

  const Options &o_;
  Out &out_;
  Rng r_;
  Slots vocab_;
  Nicks nicks_;
  Skewed word_pick_;
  Skewed nick_pick_;
  std::vector<std::uint8_t> seen_;
  std::vector<std::uint32_t> order_;
  std::size_t next_new_ = 0;
  std::uint32_t newcomer_ppm_ = 0;
  std::vector<std::uint32_t> active_;
  std::uint32_t current_ = 0;
  int run_left_ = 0;
  std::uint64_t day_bytes_;
  int hour_ = 0, minute_ = 0;
  // For the other layouts.
  std::unique_ptr<Render> render_;
  Event ev_;
  Rng seconds_;
  Date date_{};
  std::uint64_t day_index_ = 0;
  std::uint64_t slot_ = 0, slots_ = 1;  // the line's place among the minute's lines
  int log_second_ = 0;
  std::uint64_t floor_minute_ = 0;
  std::uint32_t floor_ = 0;  // the time of the latest line in floor_minute_
};

}  // namespace

int main(int argc, char **argv) {
  const Options o = parse_args(argc, argv);
  const LayoutName *layout = find_layout(o.layout);
  if (!layout) {
    std::fprintf(stderr, "genlog: unknown layout: %s\n", o.layout.c_str());
    usage(2);
  }
  if (layout->per_day && o.out_dir.empty()) {
    std::fprintf(stderr, "genlog: the %s layout writes one file per day: give --out-dir DIR\n", o.layout.c_str());
    return 2;
  }
  if (!o.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (ec) {
      std::fprintf(stderr, "genlog: cannot create %s: %s\n", o.out_dir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  // Lines of the other layouts are built in irssi's, measured, and
  // rendered anew: the irssi rendering itself is then not kept.
  const bool irssi = !layout->wording;
  Out out(o.size, irssi);
  if (irssi && !o.out_dir.empty()) out.to(create(o.out_dir, file_name(*layout, o.channel, {})));
  {
    Generator g(o, *layout, out);
    g.run();
  }
  out.flush();
  close(out.file());
  if (std::fflush(stdout) != 0) {
    std::fputs("genlog: write error\n", stderr);
    return 1;
  }
  return 0;
}
