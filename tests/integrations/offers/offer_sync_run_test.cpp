// The offer sync run: the platform names and their routines, the failure of
// an unknown one, the log lines, the reply, and the one lock that keeps two
// runs of any platforms from overlapping.
#include "integrations/offers/offer_sync_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "fakes/manual_clock.h"
#include "integrations/offers/offer_sync_commands.h"
#include "lib/command_edge_fixture.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::offer_sync {
namespace {

// Tests how a sync run picks a routine, logs its steps and holds its lock, using routines that
// only record their call and return fixed numbers. Most checks read the log: sync_lines() keeps
// the entries of the sync target, which is why the log is cleared before each case that counts or
// compares lines. The overlap test adds threads and holds one routine open to watch a second run
// wait. The command tests at the end go through the router and stop before any sync starts.
std::vector<LogEntry> sync_lines() {
  std::vector<LogEntry> lines;
  for (auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    if (entry.target == kOfferSyncTarget) lines.push_back(entry);
  return lines;
}

std::string reply_of(const offers::OfferSyncSummary& summary) {
  json::ReplyWriter out;
  offers::write_offer_sync_summary_json(summary, out);
  return out.take();
}

// Each routine notes "name:filter" in `calls`, with "-" for no filter, so a test sees both which
// routine ran and what it was given.
class OfferSyncRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_log_clear();
    // The name is captured by value because the routines outlive this function's arguments. `this`
    // is enough for `calls`, since the routines are members of the same fixture.
    auto routine = [this](std::string name) {
      return [this, name](const std::optional<std::string>& filter) -> Result<offers::OfferSyncSummary> {
        calls.push_back(name + ":" + filter.value_or("-"));
        offers::OfferSyncSummary summary;
        summary.accounts_synced = 2;
        summary.fetched = 57;
        summary.saved = 56;
        summary.conflicts = 1;
        return summary;
      };
    };
    // Filled by position, so the order must follow the fields of OfferSyncRoutines. A swap would
    // show in the first test, where each platform must reach the routine of its own name.
    routines = {routine("erli"), routine("inpost_merchant"), routine("allegro")};
  }

  fakes::ManualClock clock;
  OfferSyncRoutines routines;
  std::vector<std::string> calls;
};

TEST_F(OfferSyncRunTest, EachPlatformNameRunsItsRoutineAndInpostIsTheMerchantPlatform) {
  const std::pair<std::string, std::string> cases[] = {
      {"erli", "erli"}, {"inpost", "inpost_merchant"}, {"inpost_merchant", "inpost_merchant"}, {"allegro", "allegro"}};
  for (const auto& [platform, routine] : cases) {
    SCOPED_TRACE(platform);
    calls.clear();
    // Cleared for each platform, or the exact count of four lines below would also include those
    // of earlier rounds.
    dev_log_clear();
    auto summary = offer_sync_run(platform, std::string("shop-1"), routines, clock);
    ASSERT_TRUE(summary) << summary.error().debug();
    EXPECT_EQ(calls, std::vector<std::string>{routine + ":shop-1"});
    EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":2,"fetched":57,"saved":56,"conflicts":1,"failedPlatforms":[]})");
    const auto lines = sync_lines();
    ASSERT_EQ(lines.size(), 4u);
    // The log carries the resolved name: a run asked for as "inpost" is logged as
    // "inpost_merchant".
    EXPECT_EQ(lines[0].message, "start_single platform=" + routine + " account_filter=shop-1");
    EXPECT_EQ(lines[1].message, "waiting_for_sync_lock");
    EXPECT_EQ(lines[2].message, "sync_lock_acquired");
    // The duration is 0 because the manual clock is not moved during the run; the counts are those
    // of the recording routine.
    EXPECT_EQ(lines[3].message,
              "done_single platform=" + routine + " duration_ms=0 accounts=2 fetched=57 saved=56 conflicts=1");
  }
}

TEST_F(OfferSyncRunTest, AnUnknownPlatformFailsUnderTheMissingAdapterAndReleasesTheLock) {
  // Exact, case-sensitive, untrimmed.
  for (const std::string platform : {"Allegro", " erli", "all", "manual", ""}) {
    SCOPED_TRACE(platform);
    dev_log_clear();
    auto summary = offer_sync_run(platform, std::nullopt, routines, clock);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().key, AppErrorKey::Integration);
    EXPECT_EQ(summary.error().event, "commerce.adapter.missing");
    EXPECT_EQ(summary.error().detail, "no offer sync adapter for platform " + platform);
    const auto lines = sync_lines();
    ASSERT_FALSE(lines.empty());
    // The unknown name is logged as it was given. In `account_filter`, "all" stands for a missing
    // filter and has nothing to do with the platform name "all" tried in this loop.
    EXPECT_EQ(lines.front().message, "start_single platform=" + platform + " account_filter=all");
    EXPECT_EQ(lines.back().level, "ERROR");
    EXPECT_EQ(lines.back().message, "failed_single platform=" + platform + " detail=" + summary.error().detail);
    // Taking the lock here proves that the failed run let go of it. It must be released at once,
    // or the next round's run would wait for it forever.
    ASSERT_TRUE(offer_sync_lock().try_lock());
    offer_sync_lock().unlock();
  }
  // Checked after the loop because `calls` is not cleared in it: no name, not even the near
  // misses, reached a routine.
  EXPECT_TRUE(calls.empty());
}

TEST_F(OfferSyncRunTest, ARoutineFailureIsTheRunsFailure) {
  // Only this routine is replaced; the run must hand its error back unchanged.
  routines.allegro = [](const std::optional<std::string>&) -> Result<offers::OfferSyncSummary> {
    return fail(AppError::marketplace_authentication("allegro.offer_events.response", "token refused"));
  };
  auto summary = offer_sync_run("allegro", std::nullopt, routines, clock);
  ASSERT_FALSE(summary);
  // The caller is shown the key's text, while the log line below carries the detail "token
  // refused".
  EXPECT_EQ(summary.error().display(), "i18n:err_marketplace_authentication");
  EXPECT_EQ(sync_lines().back().message, "failed_single platform=allegro detail=token refused");
}

TEST_F(OfferSyncRunTest, TwoOverlappingRunsOfDifferentPlatformsRunOneAfterTheOther) {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_inside = false, release_first = false;
  std::atomic<int> inside{0}, most_inside{0};
  // `inside` is the number of routines running right now and `most_inside` the highest value seen.
  // An overlap would leave 2 there, so the final check for 1 is what proves the runs were serial.
  auto track = [&] {
    const int now = ++inside;
    most_inside = std::max(most_inside.load(), now);
  };
  routines.allegro = [&](const std::optional<std::string>&) -> Result<offers::OfferSyncSummary> {
    track();
    // The routine parks here while its run holds the sync lock. Waiting frees `mutex`, so the main
    // thread can enter, see `first_inside` and later set `release_first`.
    std::unique_lock lock(mutex);
    first_inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release_first; });
    --inside;
    return offers::OfferSyncSummary{};
  };
  routines.erli = [&](const std::optional<std::string>&) -> Result<offers::OfferSyncSummary> {
    track();
    --inside;
    return offers::OfferSyncSummary{};
  };
  std::thread first([&] { EXPECT_TRUE(offer_sync_run("allegro", std::nullopt, routines, clock)); });
  {
    std::unique_lock lock(mutex);
    // The predicate makes this work in either order: if the first routine got in before this wait
    // began, its notification is past but the flag is already set.
    changed.wait(lock, [&] { return first_inside; });
  }
  std::thread second([&] { EXPECT_TRUE(offer_sync_run("erli", std::nullopt, routines, clock)); });
  // The second run announces itself at once and waits for the lock.
  auto waiting = [] {
    // Adds one for each matching line. The count reaches 2 when the second run has also logged
    // that it is waiting, so the loop needs no fixed sleep.
    int seen = 0;
    for (const auto& line : sync_lines()) seen += line.message == "waiting_for_sync_lock";
    return seen;
  };
  while (waiting() < 2) std::this_thread::yield();
  // Both runs have announced themselves and the first is still parked, so one acquisition means
  // that the second is held back.
  int acquired = 0;
  for (const auto& line : sync_lines()) acquired += line.message == "sync_lock_acquired";
  EXPECT_EQ(acquired, 1);
  {
    // The flag is set under the mutex the waiting routine uses, so the change cannot slip in
    // between its check and its sleep and be missed.
    std::lock_guard lock(mutex);
    release_first = true;
  }
  changed.notify_all();
  // Both threads must be finished before the results are read, and they use locals of this test by
  // reference.
  first.join();
  second.join();
  EXPECT_EQ(most_inside.load(), 1);
  std::vector<std::string> order;
  // Cuts each message at " dur", dropping duration and counts: "done_single platform=allegro
  // duration_ms=0 ..." becomes "done_single platform=allegro". Allegro must finish first because
  // it held the lock.
  for (const auto& line : sync_lines())
    if (line.message.starts_with("done_single")) order.push_back(line.message.substr(0, line.message.find(" dur")));
  EXPECT_EQ(order, (std::vector<std::string>{"done_single platform=allegro", "done_single platform=erli"}));
}

// The context gets no database here, so a payload with good arguments ends at the missing session
// and no platform is contacted.
class OfferSyncCommandTest : public testing::CommandEdgeTest {
 protected:
  void SetUp() override { register_offer_sync_commands(router_); }
};

TEST_F(OfferSyncCommandTest, ThePlatformIsRequiredAndTheSessionComesNext) {
  // The flag says whether the arguments themselves are at fault. An empty payload and a number for
  // either field are; a missing account and an explicit null both pass and reach the session
  // check.
  const std::pair<nlohmann::json, bool> cases[] = {
      {nlohmann::json::object(), true},
      {{{"platform", 5}}, true},
      {{{"platform", "erli"}, {"account", 5}}, true},
      {{{"platform", "erli"}}, false},
      {{{"platform", "inpost"}, {"account", nullptr}}, false},
  };
  for (const auto& [payload, argument_failure] : cases) {
    SCOPED_TRACE(payload.dump());
    auto reply = call("sync_marketplace_offer_platform", payload);
    EXPECT_FALSE(reply.ok);
    if (argument_failure)
      EXPECT_TRUE(reply.body.starts_with("invalid args `")) << reply.body;
    else
      EXPECT_EQ(reply.body, "i18n:err_server_no_session");
  }
}

}  // namespace
}  // namespace kx::offer_sync
