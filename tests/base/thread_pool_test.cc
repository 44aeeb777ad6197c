#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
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

// Results come back in the order the tasks were given, whatever order the
// threads finish them in, and no two tasks run at once under one slot;
// with no thread at all take() does the task itself.
TEST(InOrder, ResultsComeBackInTheOrderGiven) {
  for (size_t threads : {0, 1, 4}) {
    const size_t slots = threads == 0 ? 1 : threads;
    std::vector<std::atomic<int>> busy(slots);
    std::atomic<bool> shared_slot{false};
    InOrder<int, std::string> pool(threads, [&](int& task, size_t slot) {
      if (slot >= slots || busy[slot]++ != 0) shared_slot = true;
      if (task % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      --busy[slot];
      return std::to_string(task);
    });
    int taken = 0;
    for (int task = 0; task < 200; ++task) {
      pool.give(task);
      while (pool.waiting() > 6) EXPECT_EQ(pool.take(), std::to_string(taken++)) << threads << " threads";
    }
    while (pool.waiting() > 0) EXPECT_EQ(pool.take(), std::to_string(taken++)) << threads << " threads";
    EXPECT_EQ(taken, 200);
    EXPECT_FALSE(shared_slot) << threads << " threads";
  }
}

// A task's exception, memory refused among them, is thrown by the take()
// of that task, not out of its thread: the results before and after it
// still come back, and a pool left with tasks given and not taken ends
// without running them all.
TEST(InOrder, ATasksExceptionIsThrownByItsTake) {
  for (size_t threads : {0, 3}) {
    std::atomic<int> ran{0};
    {
      InOrder<int, int> pool(threads, [&ran](int& task, size_t) {
        ++ran;
        if (task == 2) throw std::bad_alloc();
        if (task == 4) throw std::runtime_error("task 4");
        if (task >= 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return task * 10;
      });
      for (int task = 0; task < 6; ++task) pool.give(task);
      EXPECT_EQ(pool.take(), 0);
      EXPECT_EQ(pool.take(), 10);
      EXPECT_THROW(pool.take(), std::bad_alloc) << threads << " threads";
      EXPECT_EQ(pool.take(), 30);
      EXPECT_THROW(pool.take(), std::runtime_error) << threads << " threads";
      EXPECT_EQ(pool.take(), 50);
      for (int task = 0; task < 1000; ++task) pool.give(task + 10);
    }
    EXPECT_LT(ran.load(), 1006) << threads << " threads";
  }
}

}  // namespace
}  // namespace loquax
