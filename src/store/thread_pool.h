// Threads that run the jobs of one batch at a time: those of a log read in
// pieces, then those that add up its users.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace loquax {

class ThreadPool {
 public:
  using Job = std::function<void(size_t)>;

  // Starts up to threads threads, as many as the system grants (size()).
  explicit ThreadPool(size_t threads);
  // Leaves the jobs of the batch that no thread has taken, waits for those
  // under way, and ends the threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  size_t size() const { return threads_.size(); }

  // Hands job(0) to job(jobs - 1) to the threads and returns at once; job
  // must live until finish(). The batch before it must be finished.
  void start(size_t jobs, const Job& job);
  // Runs the jobs of the batch that no thread has taken on the calling
  // thread too, and returns once all have; the first exception of a job is
  // thrown on.
  void finish();
  // start(), then finish().
  void run(size_t jobs, const Job& job) {
    start(jobs, job);
    finish();
  }

 private:
  void serve();
  void take_jobs();

  std::mutex mutex_;
  std::condition_variable work_;      // a batch to take, or stop
  std::condition_variable finished_;  // every job of the batch is done
  const Job* job_ = nullptr;
  size_t jobs_ = 0, next_ = 0, done_ = 0;
  uint64_t batch_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace loquax
