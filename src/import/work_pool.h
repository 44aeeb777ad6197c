// The threads of a run of the archive: how many, how much work each piece
// of a write-out takes, and a pool whose results come back in the order given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace loquax::import {

// LOQUAX_THREADS, else the processors, at most 8.
inline unsigned thread_count() {
  if (const char* n = std::getenv("LOQUAX_THREADS"); n != nullptr && std::atoi(n) > 0) {
    return static_cast<unsigned>(std::atoi(n));
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 8u);
}

// Bytes of events, before compression, of each stretch of days written on
// a thread of its own: standard, or LOQUAX_PIECE_SIZE for tests.
inline size_t piece_size(size_t standard) {
  if (const char* n = std::getenv("LOQUAX_PIECE_SIZE"); n != nullptr && std::atol(n) > 0) {
    return static_cast<size_t>(std::atol(n));
  }
  return standard;
}

template <typename Task, typename Result>
class Pool {
 public:
  Pool(unsigned threads, std::function<Result(Task&, unsigned)> work) : work_(std::move(work)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { serve(i); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void give(Task task) {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(task), Result{}, false});
    queue_.push_back(&jobs_.back());
    wake_.notify_one();
  }
  size_t waiting() const { return jobs_.size(); }
  // The result of the oldest task given, once done.
  Result take() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return jobs_.front().done; });
    Result r = std::move(jobs_.front().result);
    jobs_.pop_front();
    return r;
  }

 private:
  struct Job {
    Task task;
    Result result;
    bool done;
  };
  void serve(unsigned thread) {
    for (;;) {
      Job* job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Result r = work_(job->task, thread);
      {
        std::lock_guard lock(mutex_);
        job->result = std::move(r);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::function<Result(Task&, unsigned)> work_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;  // a deque: the queue points into it
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace loquax::import
