// Threads shared by the work of a run: batches of jobs handed out by
// number (the pieces of a big log, the adding up of its users), and tasks
// whose results are taken back in the order given (the blocks of an
// archive, the pieces of its write-out). An exception of a job or a task,
// memory refused on a thread among them, is thrown on to the thread that
// waits for it, never out of the thread it ran on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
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

// Tasks done on a pool's threads while the giving thread goes on, their
// results taken back in the order the tasks were given. Should no thread
// be had, take() does the oldest task on the calling thread.
template <typename Task, typename Result>
class InOrder {
 public:
  // work(task, slot): slot, below max(threads, 1), is the thread's own
  // while it runs, for state kept by thread.
  using Work = std::function<Result(Task&, size_t slot)>;

  InOrder(size_t threads, Work work) : work_(std::move(work)), pool_(threads) {
    if (pool_.size() > 0) pool_.start(pool_.size(), serve_);
  }
  // Leaves the tasks that no thread has started, waits for those under way.
  ~InOrder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (pool_.size() > 0) pool_.finish();
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  void give(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.emplace_back().task = std::move(task);
    queue_.push_back(&tasks_.back());
    wake_.notify_one();
  }
  // Tasks given and not taken back.
  size_t waiting() const { return tasks_.size(); }
  // The result of the oldest task given and not taken, once it is done;
  // its exception, if it threw one, is thrown here instead.
  Result take() {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& oldest = tasks_.front();
    if (pool_.size() == 0) {
      queue_.pop_front();
      lock.unlock();
      do_task(oldest, 0);
      lock.lock();
    }
    done_.wait(lock, [&] { return oldest.done; });
    Slot slot = std::move(oldest);
    tasks_.pop_front();
    lock.unlock();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.result);
  }

 private:
  struct Slot {
    Task task;
    Result result{};
    std::exception_ptr error;
    bool done = false;
  };

  void do_task(Slot& s, size_t slot) {
    Result r{};
    std::exception_ptr error;
    try {
      r = work_(s.task, slot);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.result = std::move(r);
      s.error = error;
      s.done = true;
    }
    done_.notify_all();
  }

  // A thread's share of the pool's batch: tasks until the pool ends.
  void serve(size_t slot) {
    for (;;) {
      Slot* s;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        s = queue_.front();
        queue_.pop_front();
      }
      do_task(*s, slot);
    }
  }

  Work work_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Slot> tasks_;  // a deque: the queue points into it
  std::deque<Slot*> queue_;
  bool stop_ = false;
  const ThreadPool::Job serve_ = [this](size_t slot) { serve(slot); };
  ThreadPool pool_;  // last: its threads go before what they use
};

}  // namespace loquax
