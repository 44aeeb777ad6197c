// The packs of an archive: small blocks of any sources compressed
// together, written once there are enough of them, again when one of
// theirs goes, and read back a block at a time.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/thread_pool.h"
#include "import/archive.h"
#include "import/archive_sql.h"
#include "import/day_block.h"

namespace loquax::import {

const PackReader* Archive::load_pack(int64_t id, std::string& why) {
  for (const HeldPack& p : packs_) {
    if (p.id == id) return &p.reader;
  }
  HeldPack& p = packs_[next_pack_];
  p.id = 0;
  Statement s(db_, "SELECT blocks, size, data, checked FROM packs WHERE id = ?1");
  if (!s) return why = std::string("its pack cannot be read: ") + sqlite3_errmsg(db_), nullptr;
  s.bind(1, id);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return why = "its pack is missing", nullptr;
  if (rc != SQLITE_ROW) return why = std::string("its pack cannot be read: ") + sqlite3_errmsg(db_), nullptr;
  auto blocks = static_cast<uint64_t>(sqlite3_column_int64(s.get(), 0));
  auto size = static_cast<uint64_t>(sqlite3_column_int64(s.get(), 1));
  std::string data = column_text(s.get(), 2);
  if (sqlite3_column_int64(s.get(), 3) != pack_check(blocks, size, data)) {
    return why = "its pack does not match its check", nullptr;
  }
  if (!decompress_block(data, size, p.raw, why)) return why = "its pack: " + why, nullptr;
  if (!p.reader.open(p.raw) || p.reader.blocks() != blocks) return why = "its pack's blocks do not decode", nullptr;
  p.id = id;
  next_pack_ = (next_pack_ + 1) % std::size(packs_);
  return &p.reader;
}

bool Archive::pack(std::string& error, unsigned threads) {
  if (!writing_) return true;
  std::lock_guard lock(mutex_);
  if (!usable(error)) return false;
  // Blocks of the archive's last two days stay alone: they are the ones a
  // log still being written grows, and each would take its pack along.
  Statement latest(db_, "SELECT coalesce(max(day), 0) FROM blocks");
  if (!latest || sqlite3_step(latest.get()) != SQLITE_ROW) return failed("read", error);
  const std::string loose = "pack IS NULL AND size < " + std::to_string(kLooseRaw) +
                            " AND day < " + std::to_string(sqlite3_column_int64(latest.get(), 0) - 1);
  Statement sum(db_, ("SELECT coalesce(sum(size), 0) FROM blocks WHERE " + loose).c_str());
  if (!sum || sqlite3_step(sum.get()) != SQLITE_ROW) return failed("read", error);
  bool enough = static_cast<uint64_t>(sqlite3_column_int64(sum.get(), 0)) >= kPackMin;
  // Packs written again: those that lost a block, and, with the loose
  // blocks, those not full yet.
  std::string redo_sql = "SELECT id FROM packs WHERE blocks != (SELECT count(*) FROM blocks WHERE pack = packs.id)";
  if (enough) redo_sql += " OR size < " + std::to_string(kPackRaw);
  Statement redo(db_, redo_sql.c_str());
  if (!redo) return failed("read", error);
  std::string listed;
  int rc;
  while ((rc = sqlite3_step(redo.get())) == SQLITE_ROW) {
    listed += (listed.empty() ? "" : ", ") + std::to_string(sqlite3_column_int64(redo.get(), 0));
  }
  if (rc != SQLITE_DONE) return failed("read", error);
  if (!enough && listed.empty()) return true;
  std::string sql = "SELECT rowid FROM blocks WHERE pack IN (" + listed + ")";
  if (enough) sql += " OR (" + loose + ")";
  Statement rows(db_, (sql + " ORDER BY day, source, part").c_str());
  if (!rows) return failed("read", error);
  std::vector<int64_t> ids;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(rows.get(), 0));
  if (rc != SQLITE_DONE) return failed("read", error);
  if (!write_packs(ids, threads, error)) return false;
  // A pack that still holds a block it could not give (damage, for
  // --check and --repair to name) stays.
  Statement drop(db_, ("DELETE FROM packs WHERE id IN (" + listed +
                       ") AND NOT EXISTS (SELECT 1 FROM blocks WHERE pack = packs.id)")
                          .c_str());
  if (!drop || sqlite3_step(drop.get()) != SQLITE_DONE) return failed("write", error);
  std::lock_guard pack_lock(pack_mutex_);
  for (HeldPack& p : packs_) p.id = 0;  // a new pack may take a gone one's id
  return exec("PRAGMA incremental_vacuum", error);
}

// A pack made and not yet stored: its bytes, compressed on a thread, and
// its blocks by row, in their order in it.
struct Archive::PendingPack {
  std::string bytes, data;
  uint64_t blocks = 0;
  std::vector<std::pair<int64_t, BlockRecord>> members;
};

bool Archive::write_packs(const std::vector<int64_t>& ids, unsigned threads, std::string& error) {
  std::string sql = std::string("SELECT ") + block_columns() + " FROM blocks WHERE rowid = ?1";
  Statement get(db_, sql.c_str());
  if (!get) return failed("read", error);
  // Packs are compressed a few at once: each thread's zstd takes 20 MB.
  const size_t batch = std::clamp<size_t>(threads, 1, 4);
  std::vector<PendingPack> pending(1);
  PackWriter writer;
  std::string raw;
  auto close = [&]() {
    pending.back().blocks = writer.blocks();
    pending.back().bytes = writer.take();
    pending.emplace_back();
  };
  for (int64_t id : ids) {
    if (!usable(error)) return false;
    sqlite3_reset(get.get());
    get.bind(1, id);
    if (sqlite3_step(get.get()) != SQLITE_ROW) return failed("read", error);
    // A damaged block stays as it is, for --check and --repair to name.
    BlockRecord b;
    std::string damage;
    if (!read_block(get.get(), b, damage) || !block_bytes(b, raw, damage)) continue;
    if (!writer.add(raw)) {
      // Of version 1: its events encoded as of version 2 first.
      std::vector<StoredEvent> events;
      if (!decode_block(raw, b.day, b.last, b.events, b.source, events)) continue;
      BlockEncoder encoder;
      for (const StoredEvent& e : events) encoder.add(e);
      std::string again = encoder.take();
      if (!writer.add(again)) {
        error = "cannot encode a block of events";
        return false;
      }
      b.size = again.size();
    }
    pending.back().members.emplace_back(id, BlockRecord{b.source, b.day, b.last, b.part, b.events, b.size, {}, 0, 0});
    if (writer.size() < kPackRaw) continue;
    close();
    if (pending.size() > batch && !store_packs(pending, error)) return false;
  }
  if (!pending.back().members.empty()) close();
  return store_packs(pending, error);
}

bool Archive::store_packs(std::vector<PendingPack>& pending, std::string& error) {
  // The last of pending is the pack being filled: the others are stored.
  std::vector<PendingPack> done(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end() - 1));
  pending.erase(pending.begin(), pending.end() - 1);
  if (done.empty()) return true;
  {
    ThreadPool pool(done.size() - 1);
    pool.run(done.size(), [&](size_t i) { done[i].data = compress_bytes(done[i].bytes, kPackLevel); });
  }
  Statement put(db_, "INSERT INTO packs(blocks, size, data, checked) VALUES(?1, ?2, ?3, ?4)");
  // Rows written anew rather than changed in place: the pages of the rows
  // left behind go, and the new ones fill pages of their own.
  Statement drop(db_, "DELETE FROM blocks WHERE rowid = ?1");
  Statement move(db_, "INSERT INTO blocks(source, day, part, events, size, data, checked, last, pack, at)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, X'', ?6, ?7, ?8, ?9)");
  if (!put || !drop || !move) return failed("write", error);
  for (PendingPack& p : done) {
    if (p.data.empty()) {
      error = "cannot compress a pack of blocks";
      return false;
    }
    if (!usable(error)) return false;
    sqlite3_reset(put.get());
    put.bind(1, static_cast<int64_t>(p.blocks));
    put.bind(2, static_cast<int64_t>(p.bytes.size()));
    put.bind_static(3, p.data);
    put.bind(4, pack_check(p.blocks, p.bytes.size(), p.data));
    if (sqlite3_step(put.get()) != SQLITE_DONE) return failed("write", error);
    int64_t pack = sqlite3_last_insert_rowid(db_);
    for (uint32_t i = 0; i < p.members.size(); ++i) {
      BlockRecord& b = p.members[i].second;
      b.pack = pack;
      b.at = i;
      sqlite3_reset(drop.get());
      drop.bind(1, p.members[i].first);
      if (sqlite3_step(drop.get()) != SQLITE_DONE) return failed("write", error);
      sqlite3_reset(move.get());
      move.bind(1, b.source);
      move.bind(2, b.day);
      move.bind(3, b.part);
      move.bind(4, int64_t{b.events});
      move.bind(5, static_cast<int64_t>(b.size));
      move.bind(6, block_check(b));
      move.bind(7, b.last);
      move.bind(8, pack);
      move.bind(9, int64_t{i});
      if (sqlite3_step(move.get()) != SQLITE_DONE) return failed("write", error);
    }
  }
  return true;
}

}  // namespace loquax::import
