// A shipment command killed (SIGKILL, in a child process) after the
// stand-in accepted the create: the next run for that order follows the
// journalled command, and the stand-in has made one shipment only.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_shipping_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/shipping.h"
#include "support/test_child.h"

extern char** environ;

namespace kx::allegro {
namespace {

constexpr const char* kShipmentDatabaseVariable = "KX_KILLED_SHIPMENT_DATABASE";
constexpr const char* kShipmentApiVariable = "KX_KILLED_SHIPMENT_API";

AllegroShippingServices killed_services_for(std::string api_base, Clock& clock) {
  AllegroShippingServices services;
  services.api_base = std::move(api_base);
  services.client_identification = "kartonix-test";
  services.clock = &clock;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };
  return services;
}

CreateShipmentRequest killed_order_one() { return CreateShipmentRequest{"form-1", 1, {{"deliveryMethodId", "m"}}, {}}; }

// The child's body: started only by the test below (skipped in a normal
// run), it creates the shipment until it is killed.
TEST(ShippingKilledChild, DISABLED_Create) {
  const char* path = std::getenv(kShipmentDatabaseVariable);
  const char* api = std::getenv(kShipmentApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  fakes::ManualClock clock;
  // The child is killed before this returns; what it would return is never looked at.
  (void)allegro_create_shipment(killed_services_for(api, clock), *database, "sklep", killed_order_one());
}

enum class KillPoint { AtAcceptance, WhilePolling };

void run_killed(KillPoint point) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  {
    auto database = kx::testing::open_migrated(path);
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    kx::testing::exec(*database,
                      "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) "
                      "VALUES (1, 'sklep', 'form-1', 'allegro', 'owner-a')");
  }
  fakes::AllegroShippingFake shipping;
  std::atomic<pid_t> child{0};
  std::atomic<bool> killed{false};
  auto kill_child = [&](const std::string&) {
    while (child.load() == 0) std::this_thread::yield();
    if (!killed.exchange(true)) kill(child.load(), SIGKILL);
  };
  std::atomic<int> statuses{0};
  if (point == KillPoint::AtAcceptance) {
    shipping.on_create_accepted(kill_child);  // before the 2xx reaches the child
  } else {
    // The first status says "in progress" (the child marks the command
    // accepted); the child dies asking again.
    shipping.script_create({fakes::CommandStep::of(fakes::CommandStep::Kind::InProgress),
                            fakes::CommandStep::of(fakes::CommandStep::Kind::Success)});
    shipping.on_create_status([&](const std::string& id) {
      if (++statuses == 2) kill_child(id);
    });
  }

  const pid_t pid = kx::testing::spawn_test_child(
      "ShippingKilledChild.DISABLED_Create",
      {{kShipmentDatabaseVariable, path.string()}, {kShipmentApiVariable, shipping.base_url()}}, child);
  ASSERT_GT(pid, 0);
  const int status = kx::testing::wait_test_child(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  shipping.on_create_accepted({});
  shipping.on_create_status({});
  ASSERT_EQ(shipping.create_commands(), 1u);

  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  const std::string left = point == KillPoint::AtAcceptance ? "PENDING" : "ACCEPTED";
  EXPECT_EQ(
      kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pending_shipment_commands WHERE state = '" + left + "'"),
      1);

  fakes::ManualClock clock;
  auto again =
      allegro_create_shipment(killed_services_for(shipping.base_url(), clock), *reopened, "sklep", killed_order_one());
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(shipping.create_commands(), 1u);
  EXPECT_EQ(shipping.shipments_created(), 1u);
  EXPECT_EQ(again->shipment_id, shipping.shipment_ids().front());
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM shipments WHERE order_db_id = 1"), 1);
  EXPECT_EQ(
      kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pending_shipment_commands WHERE state = 'RECORDED'"), 1);
}

TEST(ShippingKilledRun, KilledAtTheAcceptanceTheNextRunFollowsTheCommand) { run_killed(KillPoint::AtAcceptance); }

TEST(ShippingKilledRun, KilledWhilePollingTheNextRunFollowsTheCommand) { run_killed(KillPoint::WhilePolling); }

}  // namespace
}  // namespace kx::allegro
