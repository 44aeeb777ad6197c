// The archive's records of its sources, the sources forgotten, and the
// keyed hashes of the people who opted out.
#include "import/archive.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "import/archive_sql.h"

namespace loquax::import {

namespace {

// Packs a and b into 16 raw bytes, a first, in the machine's own byte order. The string is only a
// byte container and may hold zero bytes. blob_hash reads the same layout, so the two must change
// together.
std::string hash_blob(const LineHash& h) {
  std::string s(16, '\0');
  std::memcpy(s.data(), &h.a, 8);
  std::memcpy(s.data() + 8, &h.b, 8);
  return s;
}

// A NULL column or a blob of another length returns false and leaves h as it was, which load
// counts as a damaged record. The bytes are copied out with memcpy because a blob's pointer need
// not be aligned for a 64-bit read.
bool blob_hash(const void* p, int n, LineHash& h) {
  if (p == nullptr || n != 16) return false;
  std::memcpy(&h.a, p, 8);
  std::memcpy(&h.b, static_cast<const char*>(p) + 8, 8);
  return true;
}

// Each field is folded into the result of the ones before it, so their order matters: adding,
// dropping or moving one changes the check of every record already stored, and load would then
// find them all damaged. The id is not part of it, so a wrong id alone goes unnoticed here.
int64_t source_check(const SourceRecord& s) {
  uint64_t h = hash_bytes(s.name);
  for (uint64_t v : {hash_bytes(s.format), static_cast<uint64_t>(s.device), static_cast<uint64_t>(s.inode),
                     s.offset, s.lines, s.hash.a, s.hash.b, s.head_lines, s.head.a, s.head.b, s.tail, s.events,
                     static_cast<uint64_t>(s.first), static_cast<uint64_t>(s.last), uint64_t{s.dated},
                     hash_bytes(s.resume)}) {
    h = mix_in(h, v);
  }
  // Dropping the lowest bit leaves 63, so the value fits SQLite's signed integer and is never
  // negative.
  return static_cast<int64_t>(h >> 1);
}

}  // namespace

// Reads the totals first, then appends the sources to sources_ in order of id. A mismatch ends the
// load with an error, unless damaged_ok_ is set: then the totals are taken as they stand and bad
// records go to lost_.
bool Archive::load(std::string& error) {
  Statement meta(db_, "SELECT key, value FROM meta");
  if (!meta) return failed("read", error);
  int64_t check = -1;
  int found = 0;
  int rc;
  while ((rc = sqlite3_step(meta.get())) == SQLITE_ROW) {
    std::string key = column_text(meta.get(), 0);
    int64_t value = sqlite3_column_int64(meta.get(), 1);
    if (key == "blocks") blocks_count_ = static_cast<uint64_t>(value), ++found;
    else if (key == "events") events_count_ = static_cast<uint64_t>(value), ++found;
    else if (key == "checked") check = value, ++found;
  }
  // The loop also stops on a read error, so anything but SQLITE_DONE means that rows may be
  // missing.
  if (rc != SQLITE_DONE) return failed("read", error);
  // All three rows must be there: with only "blocks" and "events" present, found is 2 and the
  // archive is refused whatever the numbers are. Other keys, such as "forgotten", are passed over
  // and not covered by this check.
  if ((found != 3 || check != totals_check(blocks_count_, events_count_)) && !damaged_ok_) {
    error = "the archive \"" + path_ + "\" is damaged: its totals do not match their check";
    return false;
  }
  Statement s(db_,
              "SELECT id, name, format, device, inode, offset, lines, hash, head_lines, head, tail, events,"
              " first, last, dated, resume, checked FROM sources ORDER BY id");
  if (!s) return failed("read", error);
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    sqlite3_stmt* q = s.get();
    SourceRecord& r = sources_.emplace_back();
    r.id = sqlite3_column_int64(q, 0);
    r.name = column_text(q, 1);
    r.format = column_text(q, 2);
    r.device = sqlite3_column_int64(q, 3);
    r.inode = sqlite3_column_int64(q, 4);
    r.offset = static_cast<uint64_t>(sqlite3_column_int64(q, 5));
    r.lines = static_cast<uint64_t>(sqlite3_column_int64(q, 6));
    bool hashes = blob_hash(sqlite3_column_blob(q, 7), sqlite3_column_bytes(q, 7), r.hash) &&
                  blob_hash(sqlite3_column_blob(q, 9), sqlite3_column_bytes(q, 9), r.head);
    r.head_lines = static_cast<uint64_t>(sqlite3_column_int64(q, 8));
    r.tail = static_cast<uint64_t>(sqlite3_column_int64(q, 10));
    r.events = static_cast<uint64_t>(sqlite3_column_int64(q, 11));
    r.first = sqlite3_column_int64(q, 12);
    r.last = sqlite3_column_int64(q, 13);
    r.dated = sqlite3_column_int64(q, 14) != 0;
    r.resume = column_text(q, 15);
    // Compared only now because source_check reads every field filled in above.
    if (!hashes || sqlite3_column_int64(q, 16) != source_check(r)) {
      if (damaged_ok_) {
        // Moved out before pop_back, since r refers to the last element of sources_ and dies with
        // it.
        lost_.push_back(std::move(r));
        sources_.pop_back();
        continue;
      }
      error = "the archive \"" + path_ + "\" is damaged: the record of the source \"" + r.name +
              "\" does not match its check";
      return false;
    }
  }
  if (rc != SQLITE_DONE) return failed("read", error);
  return true;
}

// An id of 0 marks a record not stored yet, which gets a new id; any other id updates its row.
// sources_ is not touched.
bool Archive::save(SourceRecord& r, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  if (r.id != 0) return write_source(r, false, error);
  // Never an id that a source forgotten had: a script that forgot "3"
  // names no other source by it later.
  Statement id(db_,
               "SELECT max(coalesce((SELECT max(id) FROM sources), 0),"
               " coalesce((SELECT value FROM meta WHERE key = 'forgotten'), 0)) + 1");
  // With ids 1 and 2 left and 3 forgotten, this gives max(2, 3) + 1 = 4; with no sources and none
  // forgotten, 1. The coalesces are needed because SQLite's max of several arguments is NULL if
  // one of them is.
  if (!id || sqlite3_step(id.get()) != SQLITE_ROW) return failed("write", error);
  // The id is set on a copy, so when the insert fails r.id is still 0 and another save inserts
  // again instead of updating a row that isn't there.
  SourceRecord fresh = r;
  fresh.id = sqlite3_column_int64(id.get(), 0);
  if (!write_source(fresh, true, error)) return false;
  r.id = fresh.id;
  return true;
}

// Inserts under the id the record already carries, where save would choose a new one.
bool Archive::restore(const SourceRecord& r, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  return write_source(r, true, error);
}

// The caller holds mutex_ and has checked usable(). Both statements number their parameters alike,
// ?17 being the id in each, so one run of binds serves both; a new column has to keep that
// numbering in step.
bool Archive::write_source(const SourceRecord& r, bool insert, std::string& error) {
  Statement s(db_, insert ? "INSERT INTO sources(name, format, device, inode, offset, lines, hash, head_lines,"
                            " head, tail, events, first, last, dated, resume, checked, id)"
                            " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
                          : "UPDATE sources SET name = ?1, format = ?2, device = ?3, inode = ?4, offset = ?5,"
                            " lines = ?6, hash = ?7, head_lines = ?8, head = ?9, tail = ?10, events = ?11,"
                            " first = ?12, last = ?13, dated = ?14, resume = ?15, checked = ?16 WHERE id = ?17");
  if (!s) return failed("write", error);
  s.bind_text(1, r.name);
  s.bind_text(2, r.format);
  s.bind(3, r.device);
  s.bind(4, r.inode);
  s.bind(5, static_cast<int64_t>(r.offset));
  s.bind(6, static_cast<int64_t>(r.lines));
  s.bind(7, hash_blob(r.hash));
  s.bind(8, static_cast<int64_t>(r.head_lines));
  s.bind(9, hash_blob(r.head));
  s.bind(10, static_cast<int64_t>(r.tail));
  s.bind(11, static_cast<int64_t>(r.events));
  s.bind(12, r.first);
  s.bind(13, r.last);
  s.bind(14, int64_t{r.dated});
  s.bind(15, std::string_view(r.resume));
  // Computed from the record at each write, so a caller need not keep a check up to date.
  s.bind(16, source_check(r));
  s.bind(17, r.id);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  return true;
}

// Below version 4 the tables aren't read, and the answer is success with both results empty.
// Having no key is fine as long as there are no hashes; hashes without a key can't be matched to
// anyone and count as damage.
bool Archive::opt_outs(std::string& key, std::vector<std::string>& hashes, std::string& error) {
  key.clear();
  hashes.clear();
  if (version_ < 4) return true;
  if (!usable(error)) return false;
  Statement k(db_, "SELECT value FROM secrets WHERE name = 'opt_out_key'");
  if (!k) return failed("read", error);
  int rc = sqlite3_step(k.get());
  if (rc == SQLITE_ROW) key = column_text(k.get(), 0);
  else if (rc != SQLITE_DONE) return failed("read", error);
  Statement s(db_, "SELECT hash FROM opt_outs");
  if (!s) return failed("read", error);
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) hashes.push_back(column_text(s.get(), 0));
  if (rc != SQLITE_DONE) return failed("read", error);
  if (!hashes.empty() && key.empty()) {
    error = "the archive \"" + path_ + "\" is damaged: it holds opt-outs but not their key";
    return false;
  }
  return true;
}

// Has no conflict clause, unlike add_opt_out: the stored hashes belong to one key, and under
// another they would match nobody.
bool Archive::set_opt_out_key(std::string_view key, std::string& error) {
  if (!usable(error)) return false;
  Statement s(db_, "INSERT INTO secrets(name, value) VALUES('opt_out_key', ?1)");
  if (!s) return failed("write", error);
  s.bind(1, key);
  return sqlite3_step(s.get()) == SQLITE_DONE || failed("write", error);
}

// Adding a hash that is already there succeeds and changes nothing that matters to opt_outs.
bool Archive::add_opt_out(std::string_view hash, std::string& error) {
  if (!usable(error)) return false;
  Statement s(db_, "INSERT OR IGNORE INTO opt_outs(hash) VALUES(?1)");
  if (!s) return failed("write", error);
  s.bind(1, hash);
  return sqlite3_step(s.get()) == SQLITE_DONE || failed("write", error);
}

// Makes SQLite overwrite deleted content with zeros. It is a setting of the connection and covers
// later deletes only, so it has to come before forget.
bool Archive::overwrite_freed(std::string& error) { return exec("PRAGMA secure_delete = ON", error); }

bool Archive::forget(int64_t id, uint64_t& blocks, uint64_t& events, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  // Counted before the delete, which would leave nothing to count. An id without blocks gives 0
  // and 0, as sum over no rows is NULL.
  Statement count(db_, "SELECT count(*), coalesce(sum(events), 0) FROM blocks WHERE source = ?1");
  if (!count) return failed("read", error);
  count.bind(1, id);
  if (sqlite3_step(count.get()) != SQLITE_ROW) return failed("read", error);
  blocks = static_cast<uint64_t>(sqlite3_column_int64(count.get(), 0));
  events = static_cast<uint64_t>(sqlite3_column_int64(count.get(), 1));
  Statement out_blocks(db_, "DELETE FROM blocks WHERE source = ?1");
  Statement out_source(db_, "DELETE FROM sources WHERE id = ?1");
  // Both deletes are prepared before either runs, so an error in preparing one leaves the rows
  // alone.
  if (!out_blocks || !out_source) return failed("write", error);
  out_blocks.bind(1, id);
  out_source.bind(1, id);
  if (sqlite3_step(out_blocks.get()) != SQLITE_DONE || sqlite3_step(out_source.get()) != SQLITE_DONE) {
    return failed("write", error);
  }
  // The totals are unsigned, and under damaged_ok_ they may be too low: taking 3 blocks from a
  // total of 2 gives 0 instead of wrapping round. Memory is changed only after both deletes
  // succeeded.
  blocks_count_ -= std::min(blocks, blocks_count_);
  events_count_ -= std::min(events, events_count_);
  std::erase_if(sources_, [&](const SourceRecord& r) { return r.id == id; });
  // The variant without a lock, because this method already holds mutex_.
  return set_forgotten_locked(id, error);
}

bool Archive::forgotten(int64_t& id, std::string& error) {
  if (!usable(error)) return false;
  // The outer SELECT yields a row even when meta has no such key, so id becomes 0 when nothing was
  // forgotten.
  Statement s(db_, "SELECT coalesce((SELECT value FROM meta WHERE key = 'forgotten'), 0)");
  if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return failed("read", error);
  id = sqlite3_column_int64(s.get(), 0);
  return true;
}

bool Archive::set_forgotten(int64_t id, std::string& error) {
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  return set_forgotten_locked(id, error);
}

// The caller holds mutex_. The stored id only rises: with 5 stored, forgetting 3 leaves 5. Were it
// lowered, save could hand out an id that a forgotten source had.
bool Archive::set_forgotten_locked(int64_t id, std::string& error) {
  Statement s(db_,
              "INSERT INTO meta VALUES('forgotten', ?1)"
              " ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value)");
  if (!s) return failed("write", error);
  s.bind(1, id);
  if (sqlite3_step(s.get()) != SQLITE_DONE) return failed("write", error);
  return true;
}

}  // namespace loquax::import
