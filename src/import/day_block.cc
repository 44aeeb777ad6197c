#include "import/day_block.h"

#include <zstd.h>

namespace loquax::import {

namespace {

// Bits of an event's two flag bytes.
constexpr unsigned kSeconds = 1u << 4, kUndated = 1u << 5, kUtf8 = 1u << 6, kLetter = 1u << 7;
constexpr unsigned kBot = 1u << 3, kOther = 1u << 4, kHost = 1u << 5, kChannel = 1u << 6, kId = 1u << 7;

constexpr char kMarks[] = {0, '@', '%', '+', ' '};

unsigned mark_code(char mark) {
  for (unsigned i = 0; i < sizeof kMarks; ++i) {
    if (kMarks[i] == mark) return i;
  }
  return 0;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool byte(unsigned& b) {
    if (at_ >= s_.size()) return false;
    b = static_cast<unsigned char>(s_[at_++]);
    return true;
  }
  bool number(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      unsigned b;
      if (!byte(b)) return false;
      v |= uint64_t{b & 0x7F} << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool text(std::string_view& t) {
    uint64_t n;
    if (!number(n) || n > s_.size() - at_) return false;
    t = s_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool done() const { return at_ == s_.size(); }

 private:
  std::string_view s_;
  size_t at_ = 1;  // after the encoding byte
};

}  // namespace

void BlockEncoder::put(uint64_t v) {
  while (v >= 0x80) {
    raw_.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  raw_.push_back(static_cast<char>(v));
}

void BlockEncoder::put(std::string_view s) {
  put(s.size());
  raw_.append(s);
}

void BlockEncoder::add(const StoredEvent& e) {
  unsigned a = static_cast<unsigned>(e.kind) | (e.seconds ? kSeconds : 0u) | (e.undated ? kUndated : 0u) |
               (e.utf8 ? kUtf8 : 0u) | (e.letter ? kLetter : 0u);
  bool new_channel = events_ == 0 || e.channel != channel_;
  unsigned b = mark_code(e.mark) | (e.bot ? kBot : 0u) | (e.other.empty() ? 0u : kOther) |
               (e.host.empty() ? 0u : kHost) | (new_channel ? kChannel : 0u) | (e.id.empty() ? 0u : kId);
  raw_.push_back(static_cast<char>(a));
  raw_.push_back(static_cast<char>(b));
  put(static_cast<uint64_t>(e.undated ? e.instant : e.instant - int64_t{day_} * 86400));
  put(e.nick);
  if (!e.other.empty()) put(e.other);
  if (new_channel) {
    put(e.channel);
    channel_.assign(e.channel);
  }
  if (!e.host.empty()) put(e.host);
  put(e.text);
  if (!e.id.empty()) put(e.id);
  ++events_;
}

std::string compress_block(std::string_view raw, int level) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  size_t n = ZSTD_compress2(cctx, out.data(), out.size(), raw.data(), raw.size());
  ZSTD_freeCCtx(cctx);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

bool decompress_block(std::string_view data, size_t raw_size, std::string& raw, std::string& error) {
  unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared != raw_size) {
    error = "a block's size does not match its record";
    return false;
  }
  raw.resize(raw_size);
  size_t n = ZSTD_decompress(raw.data(), raw.size(), data.data(), data.size());
  if (ZSTD_isError(n) || n != raw_size) {
    error = ZSTD_isError(n) ? std::string("a block does not decompress: ") + ZSTD_getErrorName(n)
                            : "a block is shorter than its record";
    return false;
  }
  return true;
}

bool decode_block(std::string_view raw, int32_t day, uint32_t count, int64_t source,
                  std::vector<StoredEvent>& events) {
  if (raw.empty() || raw[0] != BlockEncoder::kEncoding) return false;
  Reader r(raw);
  std::string_view channel;
  events.reserve(events.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned a, b;
    uint64_t second;
    StoredEvent& e = events.emplace_back();
    e.source = source;
    if (!r.byte(a) || !r.byte(b) || !r.number(second)) return false;
    unsigned kind = a & 0x0F, mark = b & 0x07;
    if (kind >= static_cast<unsigned>(kKinds) || mark >= sizeof kMarks || second >= 86400) return false;
    e.kind = static_cast<Kind>(kind);
    e.seconds = (a & kSeconds) != 0;
    e.undated = (a & kUndated) != 0;
    e.utf8 = (a & kUtf8) != 0;
    e.letter = (a & kLetter) != 0;
    e.mark = kMarks[mark];
    e.bot = (b & kBot) != 0;
    if (e.undated != (day == kUndatedDay)) return false;
    e.instant = e.undated ? static_cast<int64_t>(second) : int64_t{day} * 86400 + static_cast<int64_t>(second);
    if (!r.text(e.nick)) return false;
    if ((b & kOther) != 0 && !r.text(e.other)) return false;
    if ((b & kChannel) != 0 && !r.text(channel)) return false;
    if (i == 0 && (b & kChannel) == 0) return false;
    e.channel = channel;
    if ((b & kHost) != 0 && !r.text(e.host)) return false;
    if (!r.text(e.text)) return false;
    if ((b & kId) != 0 && !r.text(e.id)) return false;
  }
  return r.done();
}

}  // namespace loquax::import
