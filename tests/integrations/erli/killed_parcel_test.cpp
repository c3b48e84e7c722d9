// An Erli parcel call killed part-way (SIGKILL to a child process that runs
// it): killed once Erli made the parcel, or while the waybill is awaited,
// the order's next call follows that parcel even with other choices (a
// weight of 1.2 kg after 1 kg), so Erli holds one parcel and the register
// that one shipment with its label.

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_shipping_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/client.h"
#include "integrations/erli/parcels.h"
#include "support/test_child.h"

namespace kx::erli {
namespace {

constexpr const char* kKilledDatabase = "KX_ERLI_KILLED_PARCEL_DATABASE";
constexpr const char* kKilledApi = "KX_ERLI_KILLED_PARCEL_API";
constexpr const char* kKilledKey = "KX_ERLI_KILLED_PARCEL_KEY";

// The two calls differ in weight_kg alone, 1 and then 1.2, so the weight that reaches Erli tells
// which call made the parcel.
CreateErliParcelRequest killed_request(std::int64_t order_db_id, double weight_kg) {
  CreateErliParcelRequest request;
  request.account = "shop";
  request.order_id = "E-100";
  request.order_db_id = order_db_id;
  request.shipping_type_id = "inpost_courier";
  request.length_cm = 30;
  request.width_cm = 20;
  request.height_cm = 10;
  request.weight_kg = weight_kg;
  return request;
}

// Only a pointer to the clock is kept, so the caller's clock must outlive the returned services.
// The key is copied into the callback and has no such limit.
ErliServices killed_services(std::string base, std::string key, Clock& clock) {
  ErliServices services;
  services.api_base = std::move(base);
  services.clock = &clock;
  services.token_source = [key](std::string_view) -> StepResult<std::string> { return key; };
  return services;
}

// The child's body, started only by the test below.
TEST(ErliKilledParcelChild, DISABLED_Create) {
  const char* path = std::getenv(kKilledDatabase);
  const char* api = std::getenv(kKilledApi);
  const char* key = std::getenv(kKilledKey);
  // Without the variables there is no parent to serve, as when disabled tests are run by hand, so
  // the test is skipped and does not fail.
  if (!path || !api || !key) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  fakes::ManualClock clock;
  const HttpClient client = erli_http_client();
  // The folder of the database file is the one the parent passes to its own call, so both calls
  // work with the same data directory.
  const std::filesystem::path data_dir = std::filesystem::path(path).parent_path();
  // Killed before it ends; what it would answer does not matter.
  auto ignored = create_erli_parcel(*database, killed_services(api, key, clock), data_dir, client,
                                    killed_request(kx::testing::query_i64(*database, "SELECT MAX(id) FROM orders"), 1));
  EXPECT_TRUE(ignored.has_value());
}

TEST(ErliKilledParcel, TheRetryFollowsTheParcelOfTheKilledCall) {
  for (const char* killed_at : {"/shipping/parcels/", "/shipping/parcels/_search"}) {
    kx::testing::TempFolder folder;
    const auto path = folder.path() / "dorvantel.db";
    auto database = kx::testing::open_migrated(path);
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    kx::testing::exec(*database,
                      "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES "
                      "('shop', 'E-100', 'erli', 'owner-a')");
    fakes::ErliFake shop;
    fakes::ErliShippingFake shipping(shop);
    // Fixes the number of the next parcel, so the id expected below is "ep-4".
    shipping.set_next_number(4);

    // Atomic because the filter runs while the test thread is waiting for the child. The pid has
    // to be stored before the child's first matching request, since kill with pid 0 would signal
    // the parent's own process group.
    std::atomic<pid_t> child{0};
    std::atomic<bool> killed{false};
    // Erli has done the request; the child dies before it reads the answer.
    shop.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
      // exchange returns the old value while setting the flag, so the kill happens once, at the
      // first request for this path.
      if (request.path == killed_at && !killed.exchange(true)) {
        kill(child.load(), SIGKILL);
        // Holds the answer back for 200 ms, so that the signalled child is gone before there is
        // anything to read.
        reply.delay = std::chrono::milliseconds(200);
      }
      return reply;
    });
    const pid_t pid = kx::testing::spawn_test_child(
        "ErliKilledParcelChild.DISABLED_Create",
        {{kKilledDatabase, path.string()}, {kKilledApi, shop.base_url()}, {kKilledKey, shop.key()}}, child);
    ASSERT_GT(pid, 0);
    const int status = kx::testing::wait_test_child(pid);
    // A child that ended by itself would have completed the parcel, and the checks below would
    // then say nothing about an interrupted call.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killed_at << ": ended by itself " << status;
    // The filter refers to child and killed, which are destroyed before shop at the end of the
    // round, so it is removed while they still exist.
    shop.server().set_reply_filter({});
    // The dead call left its pending row behind; it is gone again once the retry has finished, as
    // the last check shows.
    EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM carrier_pending_shipments"), 1) << killed_at;

    fakes::ManualClock clock;
    const HttpClient client = erli_http_client();
    auto retried =
        create_erli_parcel(*database, killed_services(shop.base_url(), shop.key(), clock), folder.path(), client,
                           killed_request(kx::testing::query_i64(*database, "SELECT MAX(id) FROM orders"), 1.2));
    ASSERT_TRUE(retried) << killed_at << ": " << retried.error().debug();
    EXPECT_EQ(retried->parcel_id, "ep-4") << killed_at;
    EXPECT_NE(retried->label_path, "") << killed_at;
    ASSERT_EQ(shipping.created_bodies().size(), 1u) << killed_at;
    // The weight is sent in grams: 1000 is the killed call's 1 kg, while a parcel made by the
    // retry would show 1200.
    EXPECT_EQ(shipping.created_bodies()[0][0]["dimensions"]["weight"], 1000) << killed_at;
    // GROUP_CONCAT joins the ids of all labelled shipments, so a second one would change the text.
    // The count below also catches a shipment without a label.
    EXPECT_EQ(kx::testing::query_text(*database,
                                      "SELECT GROUP_CONCAT(external_shipment_id) FROM shipments WHERE "
                                      "label_path IS NOT NULL"),
              "ep-4")
        << killed_at;
    EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM shipments"), 1) << killed_at;
    EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM carrier_pending_shipments"), 0) << killed_at;
  }
}

}  // namespace
}  // namespace kx::erli
