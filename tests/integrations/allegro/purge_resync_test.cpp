// The seller's purges against the order synchronisation: orders purged come
// back with the next run, and a purge asked for while a run stores is
// refused rather than passed by the run's cursor.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/maintenance/maintenance_commands.h"
#include "domain/maintenance/purge.h"
#include "domain/maintenance/retention.h"
#include "fakes/allegro_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/sync.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "server/account/account_purges.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;

// Every test starts from one account with a valid token, no cursor and no orders. The fake server,
// the manual clock and the database are shared by the direct calls and, through the context, by
// the commands.
class PurgeResyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    // The same value has to stand in the owner column below and in the key built by markers(),
    // since account and marker are looked up by it.
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-test"};
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("fresh"); };
    app.data_dir = folder.path();
    app.clock_source = &clock;
    app.database = database;
    // Expiry is counted from the manual clock, so the stored token has an hour left whatever day
    // the test runs.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.now_utc().time_since_epoch()).count();
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
                      "expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', 'allegro', 'stored', 'r', " +
                          std::to_string(now + 3600) + ")");
  }

  std::int64_t orders() { return kx::testing::query_i64(*database, "SELECT COUNT(*) FROM orders"); }
  // There is a single account row, so the result is 0 or 1: whether the cursor is set.
  std::int64_t cursors() {
    return kx::testing::query_i64(*database, "SELECT COUNT(*) FROM integrations WHERE last_event_id IS NOT NULL");
  }
  std::int64_t markers() {
    return kx::testing::query_i64(*database, "SELECT COUNT(*) FROM app_settings WHERE key = '" +
                                                 integration_state::allegro_backfill_marker_key("owner-a", "sklep") +
                                                 "'");
  }
  Result<AllegroSyncResult> sync() { return allegro_sync_orders(*database, services, std::nullopt); }

  // Members are destroyed from the bottom up: the context and the database give up their handles
  // before the folder holding the file goes away.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  AllegroSyncServices services;
  AppContext app;
};

TEST_F(PurgeResyncTest, OrdersPurgedByTheSellerComeBackWithTheNextSynchronisation) {
  struct Case {
    const char* purge;
    bool orders_return;  // the purge restarts the account's synchronisation
  } cases[] = {
      {"purge_account_orders", true},
      {"purge_account_all", true},
      {"purge_all_local_data", true},
      // The retention purge removes old orders for good: the cursor stays.
      {"purge_orders_older_than", false},
  };
  // Seeded once for the whole table. The fake keeps offering the same twelve forms, so whether
  // they return depends on what each purge left in the database.
  allegro.seed_forms(12, "2020-01-10T08:00:00.000Z");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purge);
    // Without a cursor the run reads from the start. From the second case on, the twelve orders of
    // the case before are still stored, so the count of 12 also shows that a repeated run adds no
    // duplicates.
    kx::testing::exec(*database, "UPDATE integrations SET last_event_id = NULL");
    ASSERT_TRUE(sync().has_value());
    ASSERT_EQ(orders(), 12);
    ASSERT_EQ(cursors(), 1);
    // A marker left by an earlier pass, as the backfill writes it.
    app_settings_set(*database, integration_state::allegro_backfill_marker_key("owner-a", "sklep"),
                     "2026-02-27T09:00:00.000Z");

    // A string, because == on two const char pointers would compare addresses.
    const std::string purge = c.purge;
    if (purge == "purge_account_orders") {
      ASSERT_EQ(purge_account_orders(*database, "allegro-sklep").value(), 12);
    } else if (purge == "purge_account_all") {
      ASSERT_EQ(purge_account_all(*database, "allegro-sklep").value()["orders"], 12);
    } else if (purge == "purge_all_local_data") {
      ASSERT_EQ(purge_all_local_data(app, *database).value().orders, 12u);
    } else {
      // Delivered: an old order still to ship is never removed by age.
      kx::testing::exec(*database, "UPDATE orders SET canonical_fulfillment_status = 'DELIVERED'");
      ASSERT_EQ(purge_orders_older_than(app, *database, 1).value().orders, 12u);
    }
    ASSERT_EQ(orders(), 0);
    // Cursor and marker go together: a purge that restarts the synchronisation drops both, the
    // retention purge keeps both.
    EXPECT_EQ(cursors(), c.orders_return ? 0 : 1);
    EXPECT_EQ(markers(), c.orders_return ? 0 : 1);

    auto again = sync();
    ASSERT_TRUE(again.has_value()) << again.error().debug();
    // After the retention purge the run succeeds but starts behind the twelve forms, so 0 orders
    // are stored.
    EXPECT_EQ(orders(), c.orders_return ? 12 : 0);
    EXPECT_EQ(cursors(), 1);
  }
}

TEST_F(PurgeResyncTest, APurgeDuringARunningSynchronisationIsRefusedAndTheRunCompletes) {
  // The run stops on the picture of the fifth form's offer until released.
  nlohmann::json fifth;
  for (int i = 0; i < 40; ++i) {
    fakes::CheckoutFormSeed seed;
    seed.id = "form-" + std::to_string(i + 1);
    auto form = fakes::make_checkout_form(seed, i);
    // Copied before the move below empties the form; the handler's path needs its offer id.
    if (i == 4) fifth = form;
    allegro.put_form(std::move(form));
  }
  // One promise reports that the run has arrived, the other lets it go on, so the purges fall
  // inside the run without any sleeping.
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  allegro.server().handle("GET", "/sale/product-offers/" + fifth["lineItems"][0]["offer"]["id"].get<std::string>(),
                          [&, first = true](const fakes::RecordedRequest&) mutable {
                            // Only the first request stops. A second set_value on the same promise
                            // would throw.
                            if (first) {
                              first = false;
                              reached.set_value();
                              released.wait();
                            }
                            // The picture is answered with 404, yet all forty orders are expected
                            // below: a missing picture costs no order.
                            return FakeReply{404, {}, "", "text/plain"};
                          });
  Router router(app);
  register_maintenance_commands(router);
  auto call = [&](const std::string& name) {
    // Starts as a failure, so a command that never answers cannot pass for a successful one.
    CommandReply reply = CommandReply::failure("no reply");
    router.dispatch(CommandMessage{name, nlohmann::json::object()}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  };

  // Written by the run's thread and read only after join, which is why it needs no lock.
  std::optional<Result<AllegroSyncResult>> result;
  std::thread run([&] { result = sync(); });
  reached.get_future().wait();

  // Up to the join the checks are EXPECT: an ASSERT would leave the test with the thread still
  // joinable, which ends the whole process.
  EXPECT_EQ(purge_account_orders(*database, "allegro-sklep").error().text, "err_sync_in_progress");
  EXPECT_EQ(purge_account_all(*database, "allegro-sklep").error().text, "err_sync_in_progress");
  EXPECT_EQ(purge_account_stock(*database, "allegro-sklep").error().text, "err_sync_in_progress");
  CommandReply refused = call("purge_all_local_data");
  EXPECT_FALSE(refused.ok);
  // The command passes on the same error key as the direct calls, with the i18n: prefix in front.
  EXPECT_EQ(refused.body, "i18n:err_sync_in_progress");

  // Has to come before join, as the run is still waiting for it.
  release.set_value();
  run.join();
  ASSERT_TRUE(result && result->has_value());
  // All forty, so the refused purges neither removed orders nor cut the run short.
  EXPECT_EQ((*result)->total_saved, 40u);
  EXPECT_EQ(orders(), 40);
  // Once the run has ended the purge goes ahead.
  EXPECT_TRUE(call("purge_all_local_data").ok);
  EXPECT_EQ(orders(), 0);
}

}  // namespace
}  // namespace kx::allegro
