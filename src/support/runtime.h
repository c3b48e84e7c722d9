// support/runtime.h
//
// The asynchronous runtime: a fixed pool of worker threads for task commands
// and the report uploader, a small blocking pool for file dialogs and the
// credential store, and timers. Work items are plain callables; a task that
// waits does so through a Clock so tests never sleep for real.
//
// Every work item runs under a guard: an exception escaping it is a fatal
// internal error and goes through the fatal-error hook once (support/fatal.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kx {

class Runtime {
 public:
  using Work = std::function<void()>;

  // workers: threads of the main pool; blocking: threads of the blocking pool.
  Runtime(unsigned workers, unsigned blocking);
  ~Runtime();  // stops accepting work, finishes what is queued, joins
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(Work work);
  void spawn_blocking(Work work);
  // Runs `work` on the main pool once `delay` has passed.
  void spawn_after(std::chrono::milliseconds delay, Work work);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx
