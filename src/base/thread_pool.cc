/*
 * Runs numbered jobs in batches on threads that sleep between them. start() publishes a batch,
 * workers and the thread in finish() draw numbers from one counter, and the last job done wakes
 * finish(). The mutex guards this state but is released while a job runs.
 */
#include "base/thread_pool.h"

#include <system_error>
#include <utility>

namespace loquax {

ThreadPool::ThreadPool(size_t threads) {
  for (size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // Fewer threads, even none, will do, since finish() runs jobs itself.
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::start(size_t jobs, const Job& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    jobs_ = jobs;
    next_ = done_ = 0;
    ++batch_;
  }
  work_.notify_all();
}

void ThreadPool::finish() {
  take_jobs();
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return done_ == jobs_; });
  // A worker that wakes late finds null and waits again.
  job_ = nullptr;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void ThreadPool::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = 0;
  for (;;) {
    work_.wait(lock, [&] { return stop_ || batch_ != seen; });
    if (stop_) return;
    seen = batch_;
    lock.unlock();
    take_jobs();
    lock.lock();
  }
}

void ThreadPool::take_jobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_ && job_ != nullptr && next_ < jobs_) {
    size_t j = next_++;
    const Job& job = *job_;
    lock.unlock();
    try {
      job(j);
    } catch (...) {
      std::lock_guard<std::mutex> error_lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
    lock.lock();
    // Counted after a throw too, or finish() would wait forever.
    if (++done_ == jobs_) finished_.notify_all();
  }
}

}  // namespace loquax
