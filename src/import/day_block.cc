#include "import/day_block.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <new>

namespace loquax::import {

namespace {

// Bits of an event's two flag bytes: the kind and these, the mark and these.
constexpr unsigned kSeconds = 1u << 4, kUndated = 1u << 5, kUtf8 = 1u << 6, kLetter = 1u << 7;
constexpr unsigned kBot = 1u << 3, kId = 1u << 7;
// Of version 2: a text that holds a line feed, its length then in a column
// of its own (the others end at the next line feed).
constexpr unsigned kLineFeeds = 1u << 6;
// Bits of the second byte in blocks of version 1 only.
constexpr unsigned kOther = 1u << 4, kHost = 1u << 5, kChannel = 1u << 6;
constexpr unsigned kEncoding1 = 1;
// The fewest bytes of an event in either encoding: of version 1 its two
// flag bytes, its second and the lengths of its nick and text; of version
// 2 more.
constexpr size_t kEventBytesMin = 5;

constexpr char kMarks[] = {0, '@', '%', '+', ' '};

unsigned mark_code(char mark) {
  for (unsigned i = 0; i < sizeof kMarks; ++i) {
    if (kMarks[i] == mark) return i;
  }
  return 0;
}

void put_number(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

using Reader = ByteReader;

// The flags of both encodings; false when they name no kind or mark.
bool read_flags(unsigned a, unsigned b, StoredEvent& e) {
  unsigned kind = a & 0x0F, mark = b & 0x07;
  if (kind >= static_cast<unsigned>(kKinds) || mark >= sizeof kMarks) return false;
  e.kind = static_cast<Kind>(kind);
  e.seconds = (a & kSeconds) != 0;
  e.undated = (a & kUndated) != 0;
  e.utf8 = (a & kUtf8) != 0;
  e.letter = (a & kLetter) != 0;
  e.mark = kMarks[mark];
  e.bot = (b & kBot) != 0;
  return true;
}

enum Column { flags, instants, nicks, names, strings, lengths, texts, ids };

}  // namespace

bool BlockReader::open(std::string_view raw, int32_t first, int32_t last, uint32_t count, int64_t source) {
  first_ = first;
  last_ = last;
  count_ = count;
  source_ = source;
  read_ = 0;
  instant_ = 0;
  channel_ = {};
  table_.clear();
  ordered_ = true;
  failed_ = true;
  // Each event takes a few bytes at least: a count past them is damage,
  // whatever a reader would make room for.
  if (raw.empty() || count > raw.size() / kEventBytesMin) return false;
  version_ = static_cast<unsigned char>(raw[0]);
  if (version_ == kEncoding1) {
    // Version 1: a block per source and day, each event's fields in turn,
    // the channel written when it changes.
    if (first != last) return false;
    columns_[0] = Reader(raw.substr(1));
  } else if (version_ == static_cast<unsigned char>(BlockEncoder::kEncoding)) {
    // Version 2: the columns of BlockEncoder after their sizes.
    Reader header(raw.substr(1));
    unsigned order;
    uint64_t sizes[kColumns];
    if (!header.byte(order) || order > 1) return false;
    ordered_ = order == 1;
    for (uint64_t& n : sizes) {
      if (!header.number(n)) return false;
    }
    std::string_view rest = raw.substr(1 + header.at());
    for (int i = 0; i < kColumns; ++i) {
      if (sizes[i] > rest.size()) return false;
      columns_[i] = Reader(rest.substr(0, sizes[i]));
      rest.remove_prefix(sizes[i]);
    }
    if (!rest.empty()) return false;
  } else {
    return false;
  }
  failed_ = false;
  return true;
}

bool BlockReader::next(StoredEvent& e) {
  if (failed_ || read_ == count_) return false;
  e = StoredEvent{};
  e.source = source_;
  if (!(version_ == kEncoding1 ? next_v1(e) : next_v2(e))) {
    failed_ = true;
    return false;
  }
  ++read_;
  return true;
}

bool BlockReader::ok() const {
  if (failed_ || read_ != count_) return false;
  for (const Reader& c : columns_) {
    if (!c.done()) return false;
  }
  return true;
}

bool BlockReader::next_v1(StoredEvent& e) {
  Reader& r = columns_[0];
  unsigned a, b;
  uint64_t second;
  if (!r.byte(a) || !r.byte(b) || !r.number(second) || second >= 86400 || !read_flags(a, b, e)) return false;
  if (e.undated != (first_ == kUndatedDay)) return false;
  e.instant = e.undated ? static_cast<int64_t>(second) : int64_t{first_} * 86400 + static_cast<int64_t>(second);
  if (!r.text(e.nick)) return false;
  if ((b & kOther) != 0 && !r.text(e.other)) return false;
  if ((b & kChannel) != 0 && !r.text(channel_)) return false;
  if (read_ == 0 && (b & kChannel) == 0) return false;
  e.channel = channel_;
  if ((b & kHost) != 0 && !r.text(e.host)) return false;
  if (!r.text(e.text)) return false;
  return (b & kId) == 0 || r.text(e.id);
}

bool BlockReader::name(int column, std::string_view& s) {
  uint64_t n;
  if (!columns_[column].number(n) || n > table_.size() + 1) return false;
  if (n == 0) {
    s = {};
  } else if (n <= table_.size()) {
    s = table_[n - 1];
  } else {
    if (!columns_[strings].text(s) || s.empty()) return false;
    table_.push_back(s);
  }
  return true;
}

bool BlockReader::next_v2(StoredEvent& e) {
  Reader* c = columns_;
  unsigned a, b;
  uint64_t step, length;
  if (!c[flags].byte(a) || !c[flags].byte(b) || !read_flags(a, b, e) || e.undated != (first_ == kUndatedDay)) {
    return false;
  }
  if (!c[instants].number(step)) return false;
  instant_ = static_cast<int64_t>(static_cast<uint64_t>(instant_) + ((step >> 1) ^ (0 - (step & 1))));
  e.instant = instant_;
  // Days of int32_t, whose instants block_day() takes without overflow.
  if (instant_ <= int64_t{INT32_MIN} * 86400 || instant_ >= int64_t{INT32_MAX} * 86400) return false;
  if (e.undated ? instant_ < 0 || instant_ >= 86400 : block_day(e) < first_ || block_day(e) > last_) return false;
  if (!name(nicks, e.nick) || !name(names, e.other) || !name(names, e.channel) || !name(names, e.host)) return false;
  if ((b & kLineFeeds) != 0) {
    if (!c[lengths].number(length)) return false;
  } else if (!c[texts].line_length(length)) {
    return false;
  }
  std::string_view feed;
  if (!c[texts].bytes(length, e.text) || !c[texts].bytes(1, feed) || feed[0] != '\n') return false;
  return (b & kId) == 0 || c[ids].text(e.id);
}

namespace {

// The bits of a listed event's flag byte.
constexpr unsigned kListSeconds = 1u << 0, kListUndated = 1u << 1, kListUtf8 = 1u << 2, kListLetter = 1u << 3,
                   kListBot = 1u << 4;

}  // namespace

namespace {

// What the list holds of an event before its fields' bytes: its instant,
// the sizes of nick, other, channel, host, text and id, its kind, mark and
// flags, each written where it goes (a struct built on the stack and
// copied costs the reading thread a stall per event).
constexpr size_t kListed = 8 + 6 * 4 + 3;

template <typename T>
void put_raw(char*& p, T v) {
  std::memcpy(p, &v, sizeof v);
  p += sizeof v;
}

template <typename T>
T get_raw(const char*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

}  // namespace

namespace {

// Copies n bytes: those of a nick or a name, mostly, without a call.
inline void copy_bytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    std::memcpy(to, from, n);
  }
}

// The size that stands for the channel of the event before.
constexpr uint32_t kSameChannel = UINT32_MAX;

}  // namespace

void EventList::add(const StoredEvent& e) {
  // Events of one file mostly name one channel: written once. The fields
  // are taken one by one: an array of them, built and read back, stalls.
  bool same = events_ != 0 && e.channel == channel_;
  if (!same) channel_.assign(e.channel);
  size_t channel = same ? 0 : e.channel.size();
  size_t n = e.nick.size() + e.other.size() + channel + e.host.size() + e.text.size() + e.id.size();
  if (bytes_.size() < used_ + kListed + n) bytes_.resize(2 * (used_ + kListed + n));
  char* p = bytes_.data() + used_;
  used_ += kListed + n;
  put_raw(p, e.instant);
  put_raw(p, static_cast<uint32_t>(e.nick.size()));
  put_raw(p, static_cast<uint32_t>(e.other.size()));
  put_raw(p, same ? kSameChannel : static_cast<uint32_t>(channel));
  put_raw(p, static_cast<uint32_t>(e.host.size()));
  put_raw(p, static_cast<uint32_t>(e.text.size()));
  put_raw(p, static_cast<uint32_t>(e.id.size()));
  put_raw(p, static_cast<uint8_t>(e.kind));
  put_raw(p, static_cast<uint8_t>(e.mark));
  put_raw(p, static_cast<uint8_t>((e.seconds ? kListSeconds : 0u) | (e.undated ? kListUndated : 0u) |
                                  (e.utf8 ? kListUtf8 : 0u) | (e.letter ? kListLetter : 0u) |
                                  (e.bot ? kListBot : 0u)));
  copy_bytes(p, e.nick.data(), e.nick.size());
  p += e.nick.size();
  copy_bytes(p, e.other.data(), e.other.size());
  p += e.other.size();
  copy_bytes(p, e.channel.data(), channel);
  p += channel;
  copy_bytes(p, e.host.data(), e.host.size());
  p += e.host.size();
  copy_bytes(p, e.text.data(), e.text.size());
  p += e.text.size();
  copy_bytes(p, e.id.data(), e.id.size());
  fields_ += n + (same ? e.channel.size() : 0);
  latest_day_ = block_day(e);
  ++events_;
}

size_t EventList::read(size_t at, StoredEvent& e) const {
  const char* p = bytes_.data() + at;
  e.instant = get_raw<int64_t>(p);
  uint32_t sizes[6];
  for (uint32_t& n : sizes) n = get_raw<uint32_t>(p);
  e.kind = static_cast<Kind>(get_raw<uint8_t>(p));
  e.mark = static_cast<char>(get_raw<uint8_t>(p));
  unsigned flags = get_raw<uint8_t>(p);
  e.seconds = (flags & kListSeconds) != 0;
  e.undated = (flags & kListUndated) != 0;
  e.utf8 = (flags & kListUtf8) != 0;
  e.letter = (flags & kListLetter) != 0;
  e.bot = (flags & kListBot) != 0;
  std::string_view* fields[6] = {&e.nick, &e.other, &e.channel, &e.host, &e.text, &e.id};
  for (int i = 0; i < 6; ++i) {
    if (sizes[i] == kSameChannel) continue;  // the channel of e as it stands
    *fields[i] = {p, sizes[i]};
    p += sizes[i];
  }
  return static_cast<size_t>(p - bytes_.data());
}

void BlockEncoder::clear() {
  for (std::string& c : columns_) c.clear();
  table_.clear();
  events_ = 0;
  previous_ = 0;
  ordered_ = true;
}

size_t BlockEncoder::size() const {
  size_t n = 0;
  for (const std::string& c : columns_) n += c.size();
  return n;
}

void BlockEncoder::put(Column c, uint64_t v) { put_number(columns_[c], v); }

void BlockEncoder::name(Column c, std::string_view s) {
  if (s.empty()) {
    put(c, 0);
    return;
  }
  if (const uint32_t* n = table_.find(s)) {
    put(c, *n);
    return;
  }
  uint32_t n = static_cast<uint32_t>(table_.size()) + 1;
  table_.insert(s, n);
  put(c, n);
  put(strings, s.size());
  columns_[strings].append(s);
}

void BlockEncoder::add(const StoredEvent& e) {
  unsigned a = static_cast<unsigned>(e.kind) | (e.seconds ? kSeconds : 0u) | (e.undated ? kUndated : 0u) |
               (e.utf8 ? kUtf8 : 0u) | (e.letter ? kLetter : 0u);
  unsigned b = mark_code(e.mark) | (e.bot ? kBot : 0u) | (e.id.empty() ? 0u : kId) |
               (e.text.find('\n') != std::string_view::npos ? kLineFeeds : 0u);
  columns_[flags].push_back(static_cast<char>(a));
  columns_[flags].push_back(static_cast<char>(b));
  // Zigzag: a step back in time is a small number too.
  uint64_t step = static_cast<uint64_t>(e.instant) - static_cast<uint64_t>(previous_);
  previous_ = e.instant;
  put(instants, (step << 1) ^ (0 - (step >> 63)));
  name(nicks, e.nick);
  name(names, e.other);
  name(names, e.channel);
  name(names, e.host);
  if (e.text.find('\n') != std::string_view::npos) put(lengths, e.text.size());
  columns_[texts].append(e.text).push_back('\n');
  if (!e.id.empty()) {
    put(ids, e.id.size());
    columns_[ids].append(e.id);
  }
  int32_t day = block_day(e);
  if (events_ != 0 && day < latest_day_) ordered_ = false;
  if (events_ == 0 || day < first_day_) first_day_ = day;
  if (events_ == 0 || day > last_day_) last_day_ = day;
  latest_day_ = day;
  ++events_;
}

std::string BlockEncoder::header() const {
  std::string out(1, kEncoding);
  out.push_back(ordered_ ? 1 : 0);
  for (const std::string& c : columns_) put_number(out, c.size());
  return out;
}

std::string BlockEncoder::take() {
  std::string out = header();
  out.reserve(out.size() + size());
  for (const std::string& c : columns_) out.append(c);
  clear();
  return out;
}

namespace {

// zstd's code of memory it could not have is thrown as new throws it, so
// that a run short of memory says so rather than that a block is bad.
size_t unless_no_memory(size_t code) {
  if (ZSTD_isError(code) && ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw std::bad_alloc();
  return code;
}

}  // namespace

// A context, and room for the bytes before and after, kept by the
// encoder: making them afresh costs more than compressing a small block.
struct BlockEncoder::Packing {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  std::string raw, packed;
  ~Packing() { ZSTD_freeCCtx(c); }
};

BlockEncoder::BlockEncoder() { clear(); }
BlockEncoder::~BlockEncoder() = default;
BlockEncoder::BlockEncoder(BlockEncoder&&) noexcept = default;
BlockEncoder& BlockEncoder::operator=(BlockEncoder&&) noexcept = default;

std::string BlockEncoder::compress(int level, size_t& raw_size) {
  if (!packing_) packing_ = std::make_unique<Packing>();
  Packing& context = *packing_;
  std::string& raw = context.raw;
  raw = header();
  for (const std::string& c : columns_) raw.append(c);
  clear();
  raw_size = raw.size();
  std::string& packed = context.packed;
  if (packed.size() < ZSTD_compressBound(raw.size())) packed.resize(ZSTD_compressBound(raw.size()));
  ZSTD_CCtx* cctx = context.c;
  if (cctx == nullptr) throw std::bad_alloc();
  if (ZSTD_isError(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1))) {
    return {};
  }
  size_t n = unless_no_memory(ZSTD_compress2(cctx, packed.data(), packed.size(), raw.data(), raw.size()));
  return ZSTD_isError(n) ? std::string() : packed.substr(0, n);
}

namespace {

// The order byte and column sizes of a block of version 2, and where its
// columns start; false when raw is none.
bool read_head(std::string_view raw, unsigned& order, uint64_t (&sizes)[8], size_t& start) {
  if (raw.empty() || raw[0] != BlockEncoder::kEncoding) return false;
  Reader header(raw.substr(1));
  if (!header.byte(order) || order > 1) return false;
  uint64_t total = 0;
  for (uint64_t& n : sizes) {
    if (!header.number(n) || n > raw.size()) return false;
    total += n;
  }
  start = 1 + header.at();
  return total == raw.size() - start;
}

}  // namespace

bool PackWriter::add(std::string_view raw) {
  unsigned order;
  uint64_t sizes[kColumns];
  size_t at;
  if (!read_head(raw, order, sizes, at)) return false;
  std::string head(1, static_cast<char>(order));
  for (int i = 0; i < kColumns; ++i) {
    put_number(head, sizes[i]);
    columns_[i].append(raw.substr(at, sizes[i]));
    at += sizes[i];
  }
  heads_.push_back(std::move(head));
  size_ += raw.size();
  return true;
}

std::string PackWriter::take() {
  std::string out(1, kEncoding);
  put_number(out, heads_.size());
  for (const std::string& h : heads_) out.append(h);
  for (std::string& c : columns_) {
    out.append(c);
    c.clear();
  }
  heads_.clear();
  size_ = 0;
  return out;
}

bool PackReader::open(std::string_view raw) {
  raw_ = raw;
  blocks_.clear();
  Reader r(raw);
  unsigned encoding;
  uint64_t n;
  // Each block takes at least nine bytes of the head: none is listed before that is known.
  if (!r.byte(encoding) || encoding != static_cast<unsigned char>(PackWriter::kEncoding) || !r.number(n) ||
      n > raw.size() / 9) {
    return false;
  }
  blocks_.resize(n);
  for (Entry& e : blocks_) {
    if (!r.byte(e.order) || e.order > 1) return false;
    for (uint64_t& size : e.sizes) {
      if (!r.number(size)) return false;
    }
  }
  size_t at = r.at();
  for (int i = 0; i < 8; ++i) {
    for (Entry& e : blocks_) {
      if (e.sizes[i] > raw.size() - at) return false;
      e.at[i] = at;
      at += e.sizes[i];
    }
  }
  return at == raw.size();
}

bool PackReader::block(uint32_t i, std::string& raw) const {
  if (i >= blocks_.size()) return false;
  const Entry& e = blocks_[i];
  raw.assign(1, BlockEncoder::kEncoding);
  raw.push_back(static_cast<char>(e.order));
  for (uint64_t n : e.sizes) put_number(raw, n);
  for (int c = 0; c < 8; ++c) raw.append(raw_.substr(e.at[c], e.sizes[c]));
  return true;
}

std::string compress_bytes(std::string_view raw, int level) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  std::string packed(ZSTD_compressBound(raw.size()), '\0');
  bool set = c != nullptr && !ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1));
  // Of a pack: the match finder's tables a quarter of the level's, which
  // took a third of its memory (20 MB) for 0.2 % more bytes.
  if (set && level == kPackLevel) {
    set = !ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_hashLog, 20)) &&
          !ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_chainLog, 21));
  }
  size_t n = set ? ZSTD_compress2(c, packed.data(), packed.size(), raw.data(), raw.size()) : 0;
  ZSTD_freeCCtx(c);
  if (n == 0 || ZSTD_isError(n)) return {};
  packed.resize(n);
  return packed;
}

bool decompress_block(std::string_view data, size_t raw_size, std::string& raw, std::string& error) {
  if (raw_size > kBlockRawMax) {
    error = "a block's record declares " + std::to_string(raw_size) + " bytes, more than a block holds";
    return false;
  }
  unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared != raw_size) {
    error = "a block's size does not match its record";
    return false;
  }
  raw.resize(raw_size);
  size_t n = unless_no_memory(ZSTD_decompress(raw.data(), raw.size(), data.data(), data.size()));
  if (ZSTD_isError(n) || n != raw_size) {
    error = ZSTD_isError(n) ? std::string("a block does not decompress: ") + ZSTD_getErrorName(n)
                            : "a block is shorter than its record";
    return false;
  }
  return true;
}

bool decode_block(std::string_view raw, int32_t first, int32_t last, uint32_t count, int64_t source,
                  std::vector<StoredEvent>& events) {
  BlockReader reader;
  if (!reader.open(raw, first, last, count, source)) return false;
  events.reserve(events.size() + count);
  StoredEvent e;
  while (reader.next(e)) events.push_back(e);
  return reader.ok();
}

}  // namespace loquax::import
