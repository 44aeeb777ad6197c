// The archive file: one SQLite database holding the sources read (what
// identifies each, how far it was read, where its reader stood) and their
// events, compressed blocks of a source's days of UTC. Every change of a
// run is one transaction: a run that fails or is killed leaves the file as
// it was, and a second run waits for the first. Each record carries a
// check of its own, and the file the number of its blocks and events, so
// that damage is found where SQLite alone would read it as data.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_replacement.h"
#include "import/day_block.h"

struct sqlite3;
struct sqlite3_stmt;

namespace loquax::import {

// The version of the archive's layout that this program writes; it reads
// every earlier one.
// Version 1 kept a block per source and day; version 2 keeps blocks of a
// few days in columns, and a run that writes an archive of version 1 makes
// it one of version 2, its old blocks read as they are; version 3 keeps
// small blocks of any sources together in packs; version 4 keeps the
// opt-outs of people erased.
inline constexpr int kArchiveVersion = 4;

// A hash of a run of lines, updated a line at a time, so that a prefix of a
// file can be recognised as a source read before.
struct LineHash {
  uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull;
  void add(std::string_view line);
  bool operator==(const LineHash&) const = default;
};

// One file (or standard input) read into the archive.
struct SourceRecord {
  int64_t id = 0;          // 0 until saved
  std::string name;        // the path it was last read under
  std::string format;
  int64_t device = -1, inode = -1;  // of the plain file last read, -1 for none
  uint64_t offset = 0;     // bytes of that file read
  uint64_t lines = 0;      // lines read
  LineHash hash;           // of those lines
  uint64_t head_lines = 0; // the first lines, at most kHeadLines, that identify it
  LineHash head;
  uint64_t tail = 0;       // hash of the bytes of the plain file before offset, at most kTail
  uint64_t events = 0;
  int64_t first = 0, last = 0;  // the earliest and latest instant of its dated events
  bool dated = false;           // whether it has any
  std::string resume;      // where its reader stood after the last line
};

// Lines that identify a source, and bytes at the end of the part read that
// a file grown in place must still hold.
inline constexpr uint64_t kHeadLines = 256;
inline constexpr uint64_t kTail = 4096;

// A compressed block of events of one source and one or more days of UTC.
struct BlockRecord {
  int64_t source = 0;
  int32_t day = 0;       // the first day of its events
  int32_t last = 0;      // the last
  int32_t part = 0;      // blocks of one source in the order read (of version 1: of one source and day)
  uint32_t events = 0;
  uint64_t size = 0;     // bytes once decompressed
  std::string data;      // compressed; of a block read from a pack, its bytes decompressed
  int64_t pack = 0;      // the pack that holds it, 0 for none
  uint32_t at = 0;       // its place in that pack
};

// A block as messages name it: "the source 3 \"chan.log\" (2019-03-04 to
// 2019-03-06, 353 events)"; name is null for a source the archive has no
// record of.
std::string block_text(int64_t source, const std::string* name, int32_t day, int32_t last, uint64_t events);
// "2019-03-04", "2019-03-04 to 2019-03-06", or "undated" for kUndatedDay.
std::string days_text(int32_t day, int32_t last);

// The decompressed bytes of a block as read from the archive; false with
// error set when its data is damaged.
bool block_bytes(const BlockRecord& block, std::string& raw, std::string& error);

// Blocks of less than kLooseRaw bytes are kept alone until they come to
// kPackMin bytes, then put into packs of about kPackRaw bytes, the last
// pack that is not full written again with them; a pack that lost a block
// is written again with the rest. Packs of 4 MiB took 0.7 to 1.1 % of a
// real log less than packs of 1 MiB.
inline constexpr uint64_t kLooseRaw = uint64_t{512} << 10;
inline constexpr uint64_t kPackMin = uint64_t{256} << 10;
inline constexpr uint64_t kPackRaw = uint64_t{4} << 20;

// The sources and dates an archive covers, for --check.
struct ArchiveSummary {
  int version = 0;
  uint64_t blocks = 0, events = 0;
  uint64_t bytes = 0;  // of the blocks and packs, compressed
  std::vector<int32_t> days;  // every day of UTC with a block, ascending
};

class Archive {
 public:
  Archive() = default;
  ~Archive();  // rolls back what was not committed
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opens the archive at path in a transaction: for writing (waiting while
  // another run writes it), or for reading only. A missing archive is made
  // under a new name beside it, born 0666 less the umask, and takes its
  // name at commit(): a run that fails leaves no file.
  // False with error set (a line for the user) when it cannot be opened, is
  // no archive, is of a later version or is damaged.
  bool open(const std::string& path, bool write, std::string& error);

  // The sources, loaded by open().
  std::vector<SourceRecord>& sources() { return sources_; }

  // save(), last_block(), add(), remove(), begin_file(), end_file() and commit() may
  // be called from several threads at once; the others from one.

  // Inserts a new source (its id set: one more than any held or forgotten
  // before) or updates one.
  bool save(SourceRecord& source, std::string& error);
  // Inserts a source under the id it has (a repair's copy of it).
  bool restore(const SourceRecord& source, std::string& error);
  // The block of a source read last (of the greatest part), found false
  // when it has none; false with error set on damage.
  bool last_block(int64_t source, BlockRecord& block, bool& found, std::string& error);
  // The block of a source next after part, in the order of parts; found
  // false when it has none; false with error set on damage.
  bool block_after(int64_t source, int32_t part, BlockRecord& block, bool& found, std::string& error);
  bool add(const BlockRecord& block, std::string& error);
  // Takes a block out, to be written again with more events.
  bool remove(const BlockRecord& block, std::string& error);

  // Reads the blocks in the order of their first days, then sources, then parts:
  // start() then next() until it returns false; error is set when it
  // stopped on damage.
  bool start(std::string& error);
  // A repair's reading, one row at a time, so that a row SQLite cannot
  // read loses that block alone: the blocks' row ids, through no index
  // (false with error set where the file's structure stops the listing,
  // the ids found so far kept), then each block by its id.
  bool block_rows(std::vector<int64_t>& rows, std::string& error);
  enum class Row { sound, damaged, unreadable };
  // damaged: it does not match its check; unreadable: SQLite cannot read
  // it, and b holds what the row's start gives (its source, first day and
  // events, or zeros). error says which.
  Row block_at(int64_t row, BlockRecord& b, std::string& error);
  bool next(BlockRecord& block, std::string& error);

  // What next() does with a block that does not match its check: stops
  // there (without this), or calls on_damage(block, line naming it) and
  // reads on. A mismatch of the totals then comes as on_damage(nullptr, line).
  using OnDamage = std::function<void(const BlockRecord*, const std::string&)>;
  void pass_damaged(OnDamage on_damage) { on_damage_ = std::move(on_damage); }
  // The block as messages name it, its source's name from sources().
  std::string describe(const BlockRecord& b) const;

  // Opens for reading as open() does, for a repair: a source whose record
  // does not match its check is left out of sources() and kept in
  // lost_sources() (its id and what could be read of it), and the totals
  // need not match.
  bool open_damaged(const std::string& path, std::string& error);
  const std::vector<SourceRecord>& lost_sources() const { return lost_; }

  // Takes a source and all its blocks out, the totals updated; blocks and
  // events say what went. Its id is not given to a source again.
  bool forget(int64_t id, uint64_t& blocks, uint64_t& events, std::string& error);
  // The greatest id of a source forgotten (or lost in a repair), 0 for none.
  bool forgotten(int64_t& id, std::string& error);
  // Raises it to id.
  bool set_forgotten(int64_t id, std::string& error);

  // The key of the opt-outs' hashes ("" when none was made) and the
  // hashes; none in an archive before version 4. False with error set when
  // they cannot be read.
  bool opt_outs(std::string& key, std::vector<std::string>& hashes, std::string& error);
  // Stores the key, once, before the first opt-out.
  bool set_opt_out_key(std::string_view key, std::string& error);
  // Keeps the keyed hash of a nick that opted out (once).
  bool add_opt_out(std::string_view hash, std::string& error);
  // Makes SQLite overwrite with zeros what this run deletes, in the file
  // and in its free pages, instead of leaving it there unlinked.
  bool overwrite_freed(std::string& error);

  // Copies the file as this run's transaction sees it into the new
  // database at path (SQLite's online backup: other runs may write the
  // archive meanwhile, and wait for the copy's reading only).
  bool copy_to(const std::string& path, std::string& error);

  // Marks the start of one file's changes, which end_file() keeps or undoes.
  bool begin_file(std::string& error);
  bool end_file(bool keep, std::string& error);

  // Puts the small blocks kept alone into packs, once there are enough of
  // them, and writes again the packs that lost a block, compressing up to
  // threads packs at once; false with error set when they could not be
  // read or written.
  bool pack(std::string& error, unsigned threads = 1);

  // Makes the run's changes the archive's; false when they could not be
  // written, or when a new archive's name was taken meanwhile by another
  // run's. Nothing but the destructor may follow it.
  bool commit(std::string& error);

  // What --check reports, with every block and record verified; false with
  // error set on the first damage found.
  bool verify(ArchiveSummary& summary, std::string& error);

  const std::string& path() const { return path_; }

 private:
  bool exec(const char* sql, std::string& error);
  // Reports why a statement failed, and ends the run's changes: rolled
  // back, and every later statement refused with the same error.
  bool failed(const char* what, std::string& error);
  // Whether a statement may run: not once one failed, nor outside the
  // run's transaction once it began; false with error set.
  bool usable(std::string& error);
  // Makes the file of a missing archive at path_ under a new name, which
  // file then holds; false with error set when it cannot.
  bool create_file(std::string& file, std::string& error);
  // Takes the file from version_ (0 for the empty file) to kArchiveVersion.
  bool upgrade(std::string& error);
  // A row of (source, day, part, events, size, data, checked, last), its check verified.
  // Of version 3, (pack, at) follow; a block of a pack gets its bytes from it.
  bool read_block(sqlite3_stmt* s, BlockRecord& b, std::string& error);
  // The columns of a block that read_block() takes, for this file's version.
  const char* block_columns() const;
  // Pack id decompressed and read, among the packs read last; null with
  // why set (of the pack's block: "its pack is missing") when it cannot be.
  const PackReader* load_pack(int64_t id, std::string& why);
  // Writes the blocks of rows (by rowid) into packs, in their order.
  struct PendingPack;
  bool write_packs(const std::vector<int64_t>& rows, unsigned threads, std::string& error);
  // Compresses and stores the packs of pending but its last, which stays.
  bool store_packs(std::vector<PendingPack>& pending, std::string& error);
  bool load(std::string& error);
  bool write_source(const SourceRecord& r, bool insert, std::string& error);
  bool set_forgotten_locked(int64_t id, std::string& error);

  std::mutex mutex_;  // held by the calls that may come from several threads
  sqlite3* db_ = nullptr;
  sqlite3_stmt* blocks_ = nullptr;
  std::string path_;
  bool writing_ = false;
  bool begun_ = false;   // the run's transaction began
  bool broken_ = false;  // a statement failed: the transaction is rolled back
  std::string broken_error_;
  int version_ = 0;
  std::vector<SourceRecord> sources_;
  std::vector<SourceRecord> lost_;  // by open_damaged()
  bool damaged_ok_ = false;         // opened by open_damaged()
  OnDamage on_damage_;
  // Blocks and events of the file, kept in its meta table and checked
  // against what a full reading finds.
  uint64_t blocks_count_ = 0, events_count_ = 0;
  uint64_t blocks_read_ = 0, events_read_ = 0;
  uint64_t blocks_before_ = 0, events_before_ = 0;  // at begin_file()
  FileReplacement new_file_;  // a new archive's file until commit()
  // The packs read last: blocks read in the order of days take their packs
  // in turn, but a pack written later may hold days between theirs.
  struct HeldPack {
    int64_t id = 0;  // 0 for none
    std::string raw;
    PackReader reader;
  };
  std::mutex pack_mutex_;  // held while a pack read is in use
  HeldPack packs_[4];
  unsigned next_pack_ = 0;  // the one to be taken next
};

}  // namespace loquax::import
