// A synchronisation killed in the middle (SIGKILL to a child process that
// runs it) leaves every saved order whole, every form its cursor passed
// stored or set aside, and the next run completes from the cursor it left.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "integrations/allegro/sync.h"
#include "support/test_child.h"

extern char** environ;

namespace kx::allegro {
namespace {

constexpr const char* kDatabaseVariable = "KX_KILLED_RUN_DATABASE";
constexpr const char* kApiVariable = "KX_KILLED_RUN_API";

AllegroSyncServices services_for(std::string api_base) {
  AllegroSyncServices services;
  services.endpoints = {std::move(api_base), "https://allegro.example", "kartonix-test"};
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  return services;
}

// The child's body: started only by the test below (it is skipped in a
// normal run), it synchronises until it is killed.
TEST(KilledRunChild, DISABLED_Synchronise) {
  const char* path = std::getenv(kDatabaseVariable);
  const char* api = std::getenv(kApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  (void)allegro_sync_orders(*database, services_for(api), std::nullopt);
}

TEST(KilledRun, EverySavedOrderIsWholeAndTheNextRunCompletes) {
  constexpr std::size_t kForms = 300;
  constexpr std::size_t kUnreadable[] = {40, 280};
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  app_settings_set(*database, "srv_user_id", "owner-a");
  fakes::AllegroFake allegro;
  allegro.seed_forms(kForms);
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, owner, platform, last_event_id, access_token, "
                    "refresh_token, expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', 'allegro', 'start', "
                    "'stored', 'r', 99999999999)");
  // The event road from a known cursor: every form is fetched one by one.
  nlohmann::json events = nlohmann::json::array();
  for (std::size_t i = 0; i < kForms; ++i) {
    events.push_back(
        {{"id", allegro.event_id(i)}, {"order", {{"checkoutForm", {{"id", "form-" + std::to_string(i + 1)}}}}}});
  }
  allegro.server().enqueue("GET", "/order/events",
                           fakes::FakeReply::json(200, nlohmann::json{{"events", events}}.dump()));

  std::atomic<pid_t> child{0};
  std::atomic<int> served{0};
  std::thread killer;
  std::atomic<bool> killed{false};
  std::atomic<bool> kill_sent{false};
  // Kill soon after the 250th form has gone out. The forms travel at most
  // kFormPrefetchDepth (32) ahead of the storing, which commits them in runs
  // of at most kSaveBatchSize (64): by then at least 218 have been taken in
  // and at least 155 stored, and the child is between two commits or
  // inside one.
  for (std::size_t i = 1; i <= kForms; ++i) {
    const std::string id = "form-" + std::to_string(i);
    fakes::CheckoutFormSeed seed;
    seed.id = id;
    seed.line_items = 1 + static_cast<int>((i - 1) % 3);
    auto document = fakes::make_checkout_form(seed, static_cast<int>(i - 1));
    // Two forms that do not read, one before the kill and one after it.
    if (i == kUnreadable[0] || i == kUnreadable[1]) document.erase("fulfillment");
    const std::string form = document.dump();
    allegro.server().handle("GET", "/order/checkout-forms/" + id, [&, form](const fakes::RecordedRequest&) {
      const int number = ++served;
      if (number == 250 && !killed.exchange(true)) {
        killer = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          kill(child.load(), SIGKILL);
          kill_sent = true;
        });
      }
      // Forms after the 250th wait for the kill, so a slow machine cannot let
      // the child finish the run before it is killed.
      while (number > 250 && !kill_sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return fakes::FakeReply::json(200, form);
    });
  }

  const pid_t pid =
      kx::testing::spawn_test_child("KilledRunChild.DISABLED_Synchronise",
                                    {{kDatabaseVariable, path.string()}, {kApiVariable, allegro.base_url()}}, child);
  ASSERT_GT(pid, 0);
  const int status = kx::testing::wait_test_child(pid);
  if (killer.joinable()) killer.join();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;

  // What the killed run left: a sound file; each stored order has all its
  // lines and detail rows; no line without its order.
  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  {
    auto locked = reopened->lock();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(locked.connection, "PRAGMA integrity_check", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok");
    sqlite3_finalize(statement);
  }
  const auto stored = kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders");
  EXPECT_GE(stored, 155);
  EXPECT_LT(stored, static_cast<std::int64_t>(kForms));
  // Form n (from 1) has 1 + (n - 1) % 3 lines.
  EXPECT_EQ(
      kx::testing::query_i64(
          *reopened,
          "SELECT COUNT(*) FROM orders o WHERE (SELECT COUNT(*) FROM order_items i WHERE i.order_db_id = o.id) <> "
          "1 + (CAST(SUBSTR(o.external_order_id, 6) AS INTEGER) - 1) % 3"),
      0);
  EXPECT_EQ(kx::testing::query_i64(*reopened,
                                   "SELECT COUNT(*) FROM orders WHERE buyer_id IS NULL OR delivery_id IS NULL "
                                   "OR total_to_pay IS NULL"),
            0);
  EXPECT_EQ(kx::testing::query_i64(*reopened,
                                   "SELECT COUNT(*) FROM order_items WHERE order_db_id NOT IN "
                                   "(SELECT id FROM orders)"),
            0);

  // Every form whose event the kept cursor passed is stored or set aside;
  // nothing else is set aside.
  const std::string cursor = kx::testing::query_text(*reopened, "SELECT last_event_id FROM integrations");
  std::size_t passed = 0;
  while (passed < kForms && allegro.event_id(passed) != cursor) ++passed;
  if (passed < kForms)
    ++passed;  // the cursor's own event is done too
  else
    passed = 0;  // "start": before the first event
  EXPECT_EQ(kx::testing::query_i64(*reopened,
                                   "SELECT COUNT(*) FROM allegro_set_aside_forms WHERE form_id NOT IN "
                                   "('form-40', 'form-280')"),
            0);
  for (std::size_t n = 1; n <= passed; ++n) {
    const std::string id = "form-" + std::to_string(n);
    EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT (SELECT COUNT(*) FROM orders WHERE external_order_id = '" + id +
                                                    "') + (SELECT COUNT(*) FROM allegro_set_aside_forms WHERE "
                                                    "form_id = '" +
                                                    id + "')"),
              1)
        << id;
  }

  // The next run starts over from the cursor the killed one kept and
  // stores the rest; the two unreadable forms are set aside.
  allegro.server().enqueue("GET", "/order/events",
                           fakes::FakeReply::json(200, nlohmann::json{{"events", events}}.dump()));
  auto again = allegro_sync_orders(*reopened, services_for(allegro.base_url()), std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM orders"), static_cast<std::int64_t>(kForms) - 2);
  std::vector<std::string> set_aside;
  for (const auto& order : again->set_aside) set_aside.push_back(order.order_id);
  std::sort(set_aside.begin(), set_aside.end());
  EXPECT_EQ(set_aside, (std::vector<std::string>{"form-280", "form-40"}));
  EXPECT_EQ(kx::testing::query_text(*reopened, "SELECT last_event_id FROM integrations"), allegro.event_id(kForms - 1));
}

}  // namespace
}  // namespace kx::allegro
