// The start the marketplaces' order synchronisations share: the token
// refresh by the platform's rule, the owner, the gate and the filter.
#include "domain/orders/order_sync_start.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"
#include "support/log.h"

namespace kx::orders {
namespace {

using testing::kOwner;

// Runs order_sync_start against a fresh register and checks what a caller would see: the returned
// owner and filter, the work gate's state and the development log. The token refresh goes in as a
// callback, so a test can make it fail, count its calls or pass nullptr for none. The returned
// start holds the gate for as long as it lives, so the scope of that variable matters in these
// tests.
class OrderSyncStartTest : public testing::RegisterFixture {};

// The detail text set here comes back in the log message the best-effort case expects, so the two
// must change together.
StepStatus refused() {
  return step_fail(StepError{StepFailure::Failed, "i18n:err_server_unavailable", 0, AppErrorKey::ServerUnavailable});
}

TEST_F(OrderSyncStartTest, FailedRefreshFailsOnlyWhenRequired) {
  auto required = order_sync_start(*database, refused, std::nullopt, {"sync.test", TokenRefresh::Required});
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(required.error().key, AppErrorKey::ServerUnavailable);
  EXPECT_FALSE(database->work_gate().sync_running(kOwner));

  // Emptied first, so that an entry left by the required start can't pass for the one expected
  // below.
  dev_log_clear();
  auto best_effort = order_sync_start(*database, refused, std::nullopt, {"sync.test", TokenRefresh::BestEffort});
  ASSERT_TRUE(best_effort.has_value()) << best_effort.error().debug();
  EXPECT_EQ(best_effort->owner, kOwner);
  auto entries = dev_log_newest(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "WARN");
  EXPECT_EQ(entries[0].target, "sync.test");
  EXPECT_EQ(entries[0].message, "hydrate_failed detail=i18n:err_server_unavailable");
}

TEST_F(OrderSyncStartTest, TheGateIsHeldForTheRun) {
  {
    auto start = order_sync_start(*database, nullptr, std::nullopt, {"sync.test"});
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(database->work_gate().sync_running(kOwner));
  }
  // Leaving the block destroyed `start`, and that alone gave the gate back.
  EXPECT_FALSE(database->work_gate().sync_running(kOwner));
}

TEST_F(OrderSyncStartTest, NobodySignedInFailsBeforeTheGate) {
  // SetUp wrote this row; without it there is no owner to find.
  testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  int refreshes = 0;
  auto start = order_sync_start(*database,
                                [&]() -> StepStatus {
                                  ++refreshes;
                                  return {};
                                },
                                std::nullopt, {"sync.test"});
  EXPECT_FALSE(start.has_value());
  EXPECT_EQ(refreshes, 1);  // the refresh comes first
}

TEST_F(OrderSyncStartTest, FilterTrimmedByThePlatformsRule) {
  struct Case {
    std::optional<std::string> account;
    FilterTrim trim;
    // A blank account expects nullopt, not an empty string: "   " means no filter.
    std::optional<std::string> filter;
  } cases[] = {
      {std::nullopt, FilterTrim::Ascii, std::nullopt},
      {" \tsklep\n", FilterTrim::Ascii, "sklep"},
      {"   ", FilterTrim::Ascii, std::nullopt},
      {"\xC2\xA0sklep\xC2\xA0", FilterTrim::Ascii, "\xC2\xA0sklep\xC2\xA0"},  // a no-break space is kept
      {"\xC2\xA0sklep\xC2\xA0", FilterTrim::Unicode, "sklep"},
      {"\xC2\xA0 ", FilterTrim::Unicode, std::nullopt},
      {"moj sklep", FilterTrim::Unicode, "moj sklep"},
  };
  for (const auto& c : cases) {
    auto start = order_sync_start(*database, nullptr, c.account, {"sync.test", TokenRefresh::Required, c.trim});
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->filter, c.filter) << c.account.value_or("<none>");
  }
}

}  // namespace
}  // namespace kx::orders
