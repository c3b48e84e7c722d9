// The gate between synchronisations and purges of one owner.
#include "db/work_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kx {
namespace {

TEST(OwnerWorkGateTest, APurgeIsRefusedWhileASynchronisationOfItsOwnerRuns) {
  OwnerWorkGate gate;
  {
    auto syncing = gate.enter_sync("owner-a");
    EXPECT_TRUE(gate.sync_running("owner-a"));
    EXPECT_FALSE(gate.try_enter_purge("owner-a").has_value());
    // Another owner's purge is not held back.
    EXPECT_TRUE(gate.try_enter_purge("owner-b").has_value());
    // A ticket moved on still holds the gate until the last holder ends.
    auto moved = std::move(syncing);
    EXPECT_FALSE(gate.try_enter_purge("owner-a").has_value());
  }
  EXPECT_FALSE(gate.sync_running("owner-a"));
  EXPECT_TRUE(gate.try_enter_purge("owner-a").has_value());
}

TEST(OwnerWorkGateTest, ASynchronisationStartedDuringAPurgeWaitsForIt) {
  OwnerWorkGate gate;
  std::atomic<bool> entered{false};
  std::optional<OwnerWorkGate::Ticket> purging = gate.try_enter_purge("owner-a");
  ASSERT_TRUE(purging.has_value());
  // Purges do not exclude one another: the database lock orders them.
  EXPECT_TRUE(gate.try_enter_purge("owner-a").has_value());
  std::thread sync([&] {
    auto syncing = gate.enter_sync("owner-a");
    entered = true;
  });
  while (gate.syncs_waiting("owner-a") == 0) std::this_thread::yield();
  EXPECT_FALSE(entered.load());
  // Another owner's synchronisation goes ahead.
  { auto other = gate.enter_sync("owner-b"); }
  purging.reset();
  sync.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(gate.syncs_waiting("owner-a"), 0);
  EXPECT_TRUE(gate.try_enter_purge("owner-a").has_value());
}

}  // namespace
}  // namespace kx
