// The runtime's two thread pools and its timer thread.
//
// Lifecycle of a work item:
//   spawn / spawn_blocking  -> queued in its pool -> run by a pool thread
//   spawn_after             -> held by the timer thread until due -> queued in
//                              the main pool as if spawned then
// Shutdown (the destructor): the timer thread stops first and drops the
// timers that are not due yet (a long-lived task re-arming itself, such as
// the report uploader, ends there); then each pool stops accepting work, runs
// what is already queued and joins its threads. Work offered after that is
// dropped. The destructor must not run on one of the runtime's own threads.
#include "support/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fatal.h"

namespace kx {
namespace {

class Pool {
 public:
  explicit Pool(unsigned threads) {
    threads = std::max(threads, 1u);
    for (unsigned index = 0; index < threads; ++index) threads_.emplace_back([this] { run(); });
  }

  ~Pool() { stop(); }

  void push(Runtime::Work work) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

  // Finishes what is queued and joins the threads.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  void run() {
    for (;;) {
      Runtime::Work work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and drained
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      run_guarded(work);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Runtime::Work> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct Runtime::Impl {
  Impl(unsigned workers, unsigned blocking) : main(workers), blocking_pool(blocking) {
    timer_thread = std::thread([this] { run_timers(); });
  }

  void run_timers() {
    std::unique_lock lock(timer_mutex);
    for (;;) {
      if (timers_stopping) return;
      if (timers.empty()) {
        timer_ready.wait(lock);
        continue;
      }
      auto due = timers.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        timer_ready.wait_until(lock, due);
        continue;
      }
      Work work = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      lock.unlock();
      main.push(std::move(work));
      lock.lock();
    }
  }

  void stop_timers() {
    {
      std::lock_guard lock(timer_mutex);
      timers_stopping = true;
      timers.clear();
    }
    timer_ready.notify_all();
    if (timer_thread.joinable()) timer_thread.join();
  }

  Pool main;
  Pool blocking_pool;

  std::mutex timer_mutex;
  std::condition_variable timer_ready;
  // Ordered by due time; items due at the same moment keep their order.
  std::multimap<std::chrono::steady_clock::time_point, Work> timers;
  bool timers_stopping = false;
  std::thread timer_thread;
};

Runtime::Runtime(unsigned workers, unsigned blocking) : impl_(std::make_unique<Impl>(workers, blocking)) {}

Runtime::~Runtime() {
  impl_->stop_timers();
  impl_->main.stop();
  impl_->blocking_pool.stop();
}

void Runtime::spawn(Work work) { impl_->main.push(std::move(work)); }

void Runtime::spawn_blocking(Work work) { impl_->blocking_pool.push(std::move(work)); }

void Runtime::spawn_after(std::chrono::milliseconds delay, Work work) {
  auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds(0));
  {
    std::lock_guard lock(impl_->timer_mutex);
    if (impl_->timers_stopping) return;
    impl_->timers.emplace(due, std::move(work));
  }
  impl_->timer_ready.notify_one();
}

}  // namespace kx
