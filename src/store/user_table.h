// The user table: one record per nick of the current report period.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/history.h"
#include "store/huge_pages.h"
#include "store/text.h"

namespace loquax {

// Event counters of a user, in the order of the catalogue's `counters`.
enum Counter : int {
  C_SMILE, C_FROWN, C_EXCLAM, C_QUESTION, C_ME, C_TOPIC, C_MODE,
  C_KICK, C_KICKED, C_URL, C_JOIN, C_NICK, C_MONOLOGUE,
  kCounters
};

struct user {
  Text<kNickMax> nick;
  int32_t lines = 0;
  int32_t words = 0;
  int32_t letters = 0;
  int32_t periods[4] = {};
  Text<kSampleMax> quote;
  int32_t counts[kCounters] = {};
  // Under `advice : yes`, the messages whose text names another speaker as
  // a relay writes it (here, where the record has room for it).
  int32_t relayed = 0;
  // Under `top_emoji : yes`, the emoji of their messages.
  int32_t emoji = 0;
  // When the user last spoke: the stamp (History::stamp()) of their last
  // line, the greatest of them.
  int64_t seen = 0;
  // When the user first spoke: the stamp of their first line.
  int64_t first = 0;
  // Under `quote_days`, their lines inside the window, which the quote is
  // drawn among.
  int32_t recent = 0;
  std::string photo;  // path or address of the picture; empty means none
};

// Records live in arrival order under stable ids; a hash finds a nick's id in
// one probe, and by_nick() presents the records in ascending unsigned byte
// order of nick, the table order that decides between equals in every
// report section.
class UserTable {
 public:
  UserTable();

  // Capacity in records: starts at 1000 and grows by 1000 whenever an
  // insertion makes the count reach it.
  int32_t maxusers = 1000;

  // Id of nick's record, inserting a zeroed record when nick is new. The
  // nick must fit a record (at most 50 bytes). Ids stay valid until clear();
  // references to records do not survive an insertion. With verbose set, a
  // growth of the capacity is announced on standard error.
  int32_t dichotomic(std::string_view nick, bool verbose);

  // Runs job(0) to job(jobs - 1), perhaps on several threads at once, and
  // returns once all have.
  using RunJobs = std::function<void(size_t jobs, const std::function<void(size_t)>& job)>;

  // Appends the records of parts as insertions one after another would,
  // part after part; no nick may be in the table already or in two parts.
  // The parts are taken wave parts at a time, the records of each by a job
  // of its own (run), and each part is freed once taken, so that the
  // memory of the two stays near the records' once.
  void append_parts(std::vector<std::unique_ptr<UserTable>>& parts, size_t wave, const RunJobs& run);

  // Records in use.
  int32_t nbusers() const { return static_cast<int32_t>(recs_.size()); }

  // Prefetch hints for a coming lookup of the nick whose hash_bytes() is
  // hash; they change nothing, and a lookup without them finds the same
  // (Store::hints turns them off). Worth it only in a table too big for the
  // caches, where a lookup of a nick that has not spoken for a while misses
  // them twice: at the index slot, and at the record it names.
  // True once the table holds more than kHintUsers records.
  static constexpr size_t kHintUsers = 16384;
  bool worth_hints() const { return hints_; }
  // Starts loading the first index slot of hash.
  void prefetch_slot(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  // Reads the first slot of hash (which a prefetch_slot() a while ago has
  // brought in) and starts loading the record it names, all its lines.
  void prefetch_record(uint64_t hash) const {
    uint64_t s = slots_[hash & (slots_.size() - 1)];
    if (s == 0 || s >> 32 != hash >> 32) return;
    const char* rec = reinterpret_cast<const char*>(&recs_[static_cast<uint32_t>(s) - 1]);
    for (size_t at = 0; at < sizeof(user); at += 64) prefetch_loaded(rec + at);
  }
  user& operator[](int32_t id) { return recs_[id]; }
  const user& operator[](int32_t id) const { return recs_[id]; }

  // Ids in ascending byte order of nick; valid until the next insertion.
  const std::vector<int32_t>& by_nick() const;
  // The place of every id in that order, counted from 0, indexed by id.
  std::vector<int32_t> ranks() const;

  // Empties the table for a new report period: photos are released, the
  // capacity and `maxusers` stay.
  void clear();

 private:
  // A prefetch of an address that a load gave: GCC drops __builtin_prefetch
  // there, load and all, as if it were dead code.
  static void prefetch_loaded(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
  }

  // Moves part's records to those from id at on and indexes them; jobs of
  // distinct parts may run at once.
  void take_part(UserTable& part, size_t at);
  // Makes room for more records at once.
  void grow_records();
  // Builds the hash index anew with room for slots entries.
  void reindex(size_t slots);

  // Records are reserved far ahead of their use: huge pages only for many.
  std::vector<user, HugePageAllocator<user, (size_t{16} << 20)>> recs_;
  std::vector<uint64_t, HugePageAllocator<uint64_t>> slots_;  // hash in the high 32 bits, id + 1 low; 0 empty
  bool hints_ = false;  // more than kHintUsers records
  mutable std::vector<int32_t> sorted_;
  mutable bool sorted_valid_ = true;
};

// True when a sorts before b as unsigned bytes, a prefix first.
bool nick_less(std::string_view a, std::string_view b);

}  // namespace loquax
