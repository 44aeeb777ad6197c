// What the files of the archive share of SQLite: a statement finalised
// when it goes, a column's bytes, and the checks of the records.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/hash.h"
#include "import/archive.h"

namespace loquax::import {

// A prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind(int i, std::string_view v) {
    sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT);
  }
  // A blob that stays as it is until the statement is done with it.
  void bind_static(int i, std::string_view v) { sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_STATIC); }
  void bind_text(int i, const std::string& v) { sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The bytes of column i of the row of s.
inline std::string column_text(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  int n = sqlite3_column_bytes(s, i);
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

// One value more into a record's check.
inline uint64_t mix_in(uint64_t h, uint64_t v) { return detail::mix(h ^ v, 0x9E3779B97F4A7C15ull) + v; }

// The check the meta table keeps of the archive's totals of blocks and events.
int64_t totals_check(uint64_t blocks, uint64_t events);

// The message of an archive at path that is not a regular file, or of a
// file SQLite keeps beside it that is not one; "" when there is none.
std::string side_file_problem(const std::string& path);

// The check a block's row keeps of its fields (of a block of a pack, its
// pack and place in it too).
int64_t block_check(const BlockRecord& b);
// The check a pack's row keeps of its count of blocks, size and data.
int64_t pack_check(uint64_t blocks, uint64_t size, std::string_view data);

}  // namespace loquax::import
