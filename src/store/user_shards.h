// The users of a log read in pieces, held by nick hash while the threads
// that read the pieces hand theirs on, so that they can add them at once.
//
// Tested through tests/analysis/parallel_log_test.cc, which reads logs in
// pieces cut everywhere and compares the store and the console with those
// of the reading in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/thread_pool.h"
#include "store/random.h"
#include "store/user_table.h"

namespace loquax {

class UserShards {
 public:
  // Room for the users of threads threads: a power of two of shards, a few
  // for each thread (so that their adding seldom waits for one another),
  // and many even for few threads (so that each stays small).
  explicit UserShards(int threads);

  // Adds every record of from to the shard of its nick, taking the shards'
  // locks in turn and coming back later to those another thread holds; a
  // quote stays one of the user's lines with the same chance, drawn from
  // rng. hints: prefetch hints for the lookups. Thread-safe.
  void add(const UserTable& from, Random& rng, bool hints);

  // Adds the shards to into, which then holds every user (its records in
  // another order), each shard freed once taken, on the pool's threads and
  // the calling one; the shards are gone after. Not thread-safe: every
  // add() has returned, and the pool has no batch under way.
  void add_to(UserTable& into, Random& rng, ThreadPool& pool);

 private:
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unique_ptr<UserTable> table;
  };

  size_t shard_of(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  // Adds the n records ids of from to into; hashes holds the hash_bytes()
  // of every nick of from, by id.
  void add_ids(UserTable& into, const UserTable& from, const int32_t* ids, const uint64_t* hashes, size_t n,
               Random& rng, bool hints) const;

  int shift_;  // 64 less the bits of the shard count
  size_t stride_;  // between the first shards of two calls of add()
  std::atomic<size_t> turn_{0};
  std::vector<Shard> shards_;
};

}  // namespace loquax
