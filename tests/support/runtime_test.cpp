/*
 * Runs a Runtime's two pools and its timers on real threads, then checks where items ran, in what
 * order, what destruction finishes or drops, and what an escaping exception does. Items report
 * back through promises, atomics or a Countdown. They capture the test's locals by reference, so a
 * test waits for its items, or destroys the runtime, before it reads the results.
 */
#include "support/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fatal_probe.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using testing::FatalProbe;

// Waits (bounded) until `count` calls of `done()`.
class Countdown {
 public:
  explicit Countdown(int count) : count_(count) {}
  void done() {
    std::lock_guard lock(mutex_);
    // "<=" keeps the count finished if done() is called more often than expected.
    if (--count_ <= 0) zero_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a wait that begins after the last done() returns
    // true at once; false means the limit passed with calls outstanding.
    return zero_.wait_for(lock, limit, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_;
};

TEST(Runtime, RunsEveryItemOffTheCallingThread) {
  Runtime runtime(3, 1);
  Countdown countdown(100);
  std::atomic<int> on_caller{0};
  auto caller = std::this_thread::get_id();
  for (int index = 0; index < 100; ++index)
    runtime.spawn([&] {
      if (std::this_thread::get_id() == caller) ++on_caller;
      countdown.done();
    });
  // Each item bumps on_caller before its done(), so after this wait the counter is final.
  ASSERT_TRUE(countdown.wait());
  EXPECT_EQ(on_caller.load(), 0);
}

TEST(Runtime, BlockingPoolIsSeparateFromTheMainPool) {
  // One main worker: a blocking item that waits for main-pool work must not
  // starve it.
  Runtime runtime(1, 1);
  std::promise<void> main_ran;
  std::promise<bool> blocking_saw;
  // Queued first, so it may already be waiting when the main item arrives. If both shared one
  // thread, the wait would run out after 5 s and yield false.
  runtime.spawn_blocking(
      [&] { blocking_saw.set_value(main_ran.get_future().wait_for(5s) == std::future_status::ready); });
  runtime.spawn([&] { main_ran.set_value(); });
  EXPECT_TRUE(blocking_saw.get_future().get());
}

TEST(Runtime, TimersRunInDueOrderAfterTheirDelay) {
  Runtime runtime(1, 1);
  std::mutex mutex;
  std::vector<int> order;
  Countdown countdown(3);
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_delay{};
  auto record = [&](int id) {
    // `id` is a parameter of `record` and is gone by the time the item runs, hence the copy.
    return [&, id] {
      std::lock_guard lock(mutex);
      if (id == 1) first_delay = std::chrono::steady_clock::now() - start;
      order.push_back(id);
      countdown.done();
    };
  };
  // Scheduled in reverse of due order: running them as inserted would give 3, 2, 1.
  runtime.spawn_after(60ms, record(3));
  runtime.spawn_after(30ms, record(2));
  runtime.spawn_after(0ms, record(1));
  ASSERT_TRUE(countdown.wait());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  std::lock_guard lock(mutex);
  EXPECT_LT(first_delay, 1s);
}

TEST(Runtime, ADelayedItemWaitsAtLeastItsDelay) {
  Runtime runtime(1, 1);
  std::promise<std::chrono::steady_clock::time_point> ran;
  auto start = std::chrono::steady_clock::now();
  runtime.spawn_after(40ms, [&] { ran.set_value(std::chrono::steady_clock::now()); });
  EXPECT_GE(ran.get_future().get() - start, 40ms);
}

TEST(Runtime, ShutdownFinishesQueuedWorkAndDropsPendingTimers) {
  std::atomic<int> ran{0};
  std::atomic<bool> timer_ran{false};
  auto start = std::chrono::steady_clock::now();
  {
    Runtime runtime(1, 1);
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holds the one main worker so that the ten increments queue up behind it. The item owns a
    // copy of the shared future because `release` is destroyed before `runtime`.
    runtime.spawn([released] { released.wait(); });
    for (int index = 0; index < 10; ++index) runtime.spawn([&] { ++ran; });
    runtime.spawn_after(std::chrono::hours(1), [&] { timer_ran = true; });
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 10);
  EXPECT_FALSE(timer_ran.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Runtime, AnEscapingExceptionIsFatalOnceAndTheWorkerLivesOn) {
  FatalProbe probe;
  Runtime runtime(1, 1);
  std::promise<void> after;
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  // An int carries no message text, so its report is expected to hold nullopt.
  runtime.spawn_blocking([] { throw 7; });
  runtime.spawn([&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
  // The blocking item may still be running; give it a bounded moment.
  for (int tries = 0; tries < 500 && probe.seen().size() < 2; ++tries) std::this_thread::sleep_for(2ms);
  auto seen = probe.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The two pools may report in either order, so the messages are searched for, not compared by
  // index.
  std::vector<std::optional<std::string>> messages{seen[0].message, seen[1].message};
  EXPECT_NE(std::find(messages.begin(), messages.end(), std::optional<std::string>("task failed")), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), std::nullopt), messages.end());
}

}  // namespace
}  // namespace kx
