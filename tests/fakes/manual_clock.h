// fakes/manual_clock.h
//
// A clock that moves only when told: `advance` moves both the UTC and the
// monotonic time, `sleep_for` advances at once and records the wait, so code
// that waits 20 or 60 seconds runs instantly in tests. Safe to share between
// threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "support/time.h"

namespace kx::fakes {

class ManualClock final : public Clock {
 public:
  // 2026-03-01T10:00:00Z, a time with no fraction.
  ManualClock()
      : utc_(std::chrono::sys_seconds(std::chrono::seconds(1772359200))), monotonic_(std::chrono::hours(1000)) {}

  WallTime now_utc() override {
    std::lock_guard lock(mutex_);
    return utc_;
  }
  MonoTime now_monotonic() override {
    std::lock_guard lock(mutex_);
    return monotonic_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void(std::chrono::milliseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      utc_ += duration;
      monotonic_ += duration;
      hook = on_sleep_;
    }
    if (hook) hook(duration);
  }

  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    utc_ += std::chrono::duration_cast<WallTime::duration>(duration);
    monotonic_ += std::chrono::duration_cast<MonoTime::duration>(duration);
  }
  // Moves only the monotonic time (negative: a clock that cannot tell).
  void advance_monotonic(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    monotonic_ += std::chrono::duration_cast<MonoTime::duration>(duration);
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Called after every sleep, outside the clock's lock (a test may stop a
  // loop from here by throwing).
  void on_sleep(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  WallTime utc_;
  MonoTime monotonic_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::chrono::milliseconds)> on_sleep_;
};

}  // namespace kx::fakes
