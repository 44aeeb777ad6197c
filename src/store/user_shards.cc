#include "store/user_shards.h"

#include <functional>
#include <utility>

#include "base/hash.h"
#include "store/merge.h"

namespace loquax {

namespace {

// At least so many that a shard of a few hundred thousand users stays
// small, its records below the size that takes huge pages.
constexpr size_t kMinShards = 64;
constexpr size_t kMaxShards = 256;

size_t shard_count(int threads) {
  size_t want = threads < 1 ? 1 : static_cast<size_t>(threads) * 4;
  size_t n = kMinShards;
  while (n < want && n < kMaxShards) n *= 2;
  return n;
}

int bits_of(size_t power_of_two) { return __builtin_ctzll(power_of_two); }

// Records below which add_to() takes them on the calling thread alone.
constexpr size_t kThreadsFrom = 16384;

size_t size_of(const std::vector<std::unique_ptr<UserTable>>& parts) {
  size_t n = 0;
  for (const auto& p : parts) n += static_cast<size_t>(p->nbusers());
  return n;
}

}  // namespace

UserShards::UserShards(int threads) : shards_(shard_count(threads)) {
  shift_ = 64 - bits_of(shards_.size());
  stride_ = shards_.size() / static_cast<size_t>(threads < 1 ? 1 : threads);
  if (stride_ == 0) stride_ = 1;
  for (Shard& s : shards_) s.table = std::make_unique<UserTable>();
}

void UserShards::add_ids(UserTable& into, const UserTable& from, const int32_t* ids, const uint64_t* hashes,
                         size_t n, Random& rng, bool hints) const {
  // In a table too big for the caches, the lookups of the users ahead
  // start loading: the index slot of the 16th ahead, and the record of the
  // 8th, whose slot an earlier step has brought in; and so for the first
  // ones before the adding starts, since a thread adds few to each shard.
  if (hints) {
    for (size_t k = 0; k < n && k < 16; ++k) into.prefetch_slot(hashes[ids[k]]);
    for (size_t k = 0; k < n && k < 8; ++k) into.prefetch_record(hashes[ids[k]]);
  }
  for (size_t k = 0; k < n; ++k) {
    if (hints) {
      if (k + 16 < n) into.prefetch_slot(hashes[ids[k + 16]]);
      if (k + 8 < n) into.prefetch_record(hashes[ids[k + 8]]);
    }
    const user& u = from[ids[k]];
    add_user(rng, into[into.dichotomic(u.nick.view(), false)], u);
  }
}

void UserShards::add(const UserTable& from, Random& rng, bool hints) {
  // The records of each shard, by a counting sort on the shard.
  size_t count = shards_.size();
  std::vector<uint32_t> start(count + 1, 0);
  std::vector<uint16_t> shard(static_cast<size_t>(from.nbusers()));
  std::vector<uint64_t> hashes(shard.size());  // of each nick, once for the shard and the hints
  for (int32_t id = 0; id < from.nbusers(); ++id) {
    hashes[static_cast<size_t>(id)] = hash_bytes(from[id].nick.view());
    shard[static_cast<size_t>(id)] = static_cast<uint16_t>(shard_of(hashes[static_cast<size_t>(id)]));
    ++start[shard[static_cast<size_t>(id)] + 1];
  }
  for (size_t s = 0; s < count; ++s) start[s + 1] += start[s];
  std::vector<int32_t> ids(shard.size());
  std::vector<uint32_t> at(start.begin(), start.end() - 1);
  for (int32_t id = 0; id < from.nbusers(); ++id) ids[at[shard[static_cast<size_t>(id)]]++] = id;

  // The shards to visit, from a place that differs from one call to the
  // next, so that threads flushing at once start apart.
  std::vector<size_t> pending;
  size_t first = turn_.fetch_add(stride_, std::memory_order_relaxed) % count;
  for (size_t k = 0; k < count; ++k) {
    size_t s = (first + k) % count;
    if (start[s + 1] > start[s]) pending.push_back(s);
  }
  auto add_shard = [&](size_t s) {
    UserTable& table = *shards_[s].table;
    bool hint = hints && static_cast<uint64_t>(table.nbusers()) * count > UserTable::kHintUsers;
    add_ids(table, from, ids.data() + start[s], hashes.data(), start[s + 1] - start[s], rng, hint);
  };
  while (!pending.empty()) {
    size_t kept = 0;
    for (size_t s : pending) {
      std::unique_lock<std::mutex> lock(shards_[s].mutex, std::try_to_lock);
      if (lock.owns_lock()) {
        add_shard(s);
      } else {
        pending[kept++] = s;  // busy: come back to it
      }
    }
    if (kept == pending.size()) {  // every one was busy: wait for the first
      std::lock_guard<std::mutex> lock(shards_[pending[0]].mutex);
      add_shard(pending[0]);
      pending.erase(pending.begin());
      --kept;
    }
    pending.resize(kept);
  }
}

void UserShards::add_to(UserTable& into, Random& rng, ThreadPool& pool) {
  // into's own records (photos, users of the lines read on this thread)
  // join their shards first, so that no nick of a shard is into's.
  for (int32_t id = 0; id < into.nbusers(); ++id) {
    user& u = into[id];
    UserTable& shard = *shards_[shard_of(hash_bytes(u.nick.view()))].table;
    user& to = shard[shard.dichotomic(u.nick.view(), false)];
    add_user(rng, to, u);
    if (to.photo.empty()) to.photo = std::move(u.photo);
  }
  into.clear();
  std::vector<std::unique_ptr<UserTable>> parts;
  for (Shard& s : shards_) parts.push_back(std::move(s.table));
  // Threads pay only for many records.
  bool alone = size_of(parts) < kThreadsFrom;
  into.append_parts(parts, alone ? 1 : pool.size() + 1, [&](size_t jobs, const ThreadPool::Job& job) {
    if (!alone) return pool.run(jobs, job);
    for (size_t j = 0; j < jobs; ++j) job(j);
  });
}

}  // namespace loquax
