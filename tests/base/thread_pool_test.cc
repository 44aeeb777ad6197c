#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace loquax {
namespace {

// Every job of every batch runs once, on a pool of threads or on the
// calling thread alone.
TEST(ThreadPool, RunsEveryJobOfEachBatchOnce) {
  for (size_t threads : {0, 1, 3}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    for (size_t jobs : {0, 1, 7, 1000}) {
      std::vector<std::atomic<int>> ran(jobs);
      pool.run(jobs, [&ran](size_t j) { ++ran[j]; });
      for (size_t j = 0; j < jobs; ++j) {
        EXPECT_EQ(ran[j].load(), 1) << threads << " threads, job " << j << " of " << jobs;
      }
    }
  }
}

// start() returns while the jobs run: here two that wait for each other
// and for the caller, on a pool of two.
TEST(ThreadPool, StartedJobsRunBesideTheCaller) {
  ThreadPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool go = false;
  ThreadPool::Job job = [&](size_t) {
    std::unique_lock<std::mutex> lock(mutex);
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return go; });
  };
  pool.start(2, job);
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return running == 2; });
    go = true;
  }
  changed.notify_all();
  pool.finish();
  EXPECT_EQ(running, 2);
}

// The first exception of a batch is thrown on once its other jobs are done;
// the pool runs the next batch.
TEST(ThreadPool, AJobsExceptionIsThrownOnByFinish) {
  ThreadPool pool(3);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.run(50,
                        [&ran](size_t j) {
                          ++ran;
                          if (j % 10 == 3) throw std::runtime_error("job");
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
  pool.run(5, [&ran](size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 55);
}

}  // namespace
}  // namespace loquax
