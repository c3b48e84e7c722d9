// A booking killed (SIGKILL to a child process that runs it) right after
// the stand-in accepted its create command: the next booking of the same
// shipments follows the recorded command and stores what it booked, even
// when it asks for another day (which it then refuses, naming the booked
// one), and the stand-in counts one booking.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_pickup_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/pickups.h"
#include "support/test_child.h"

extern char** environ;

namespace kx::allegro {
namespace {

constexpr const char* kBookingDatabaseVariable = "KX_KILLED_BOOKING_DATABASE";
constexpr const char* kBookingApiVariable = "KX_KILLED_BOOKING_API";

CreatePickupRequest killed_booking_request() {
  CreatePickupRequest request;
  request.login = "sklep";
  request.shipment_ids = {"S1", "S2"};
  request.date = "2026-03-02";
  request.address = {{"name", "Magazyn"}};
  return request;
}

Result<PickupBooking> book_once(Database& database, std::string api, Clock& clock,
                                CreatePickupRequest request = killed_booking_request()) {
  AllegroPickupServices services;
  services.endpoints = {std::move(api), "https://allegro.example", "kartonix-test"};
  services.clock = &clock;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };
  return allegro_create_pickup(database, services, request);
}

// The child's body: started only by the test below (skipped in a normal
// run); it books until it is killed.
TEST(KilledBookingChild, DISABLED_Book) {
  const char* path = std::getenv(kBookingDatabaseVariable);
  const char* api = std::getenv(kBookingApiVariable);
  if (!path || !api) GTEST_SKIP();
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  fakes::ManualClock clock;
  // Its outcome does not matter: the child is killed before it has one.
  (void)book_once(*database, api, clock);
}

TEST(KilledBooking, TheNextBookingFollowsTheAcceptedCommand) {
  kx::testing::TempFolder folder;
  const auto path = folder.path() / "dorvantel.db";
  auto database = kx::testing::open_migrated(path);
  ASSERT_NE(database, nullptr);
  app_settings_set(*database, "srv_user_id", "owner-a");
  kx::testing::exec(*database,
                    "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                    "(1, 'sklep', 'F1', 'allegro', 'owner-a');"
                    "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id) VALUES "
                    "('owner-a', 1, 'allegro', 'allegro_wza', 'S1'), ('owner-a', 1, 'allegro', 'allegro_wza', 'S2')");
  fakes::AllegroFake allegro;
  fakes::AllegroPickupFake pickups(allegro.server());

  // The first status request of the accepted command kills the child
  // before any answer reaches it.
  std::atomic<pid_t> child{0};
  std::atomic<bool> killed{false};
  allegro.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    if (request.method == "GET" && request.path.starts_with("/shipment-management/pickups/create-commands/") &&
        child.load() > 0 && !killed.exchange(true)) {
      kill(child.load(), SIGKILL);
    }
    return reply;
  });

  // The filter reads the child's id from the first status request on; the
  // spawn writes it before the child can send one.
  const pid_t pid = kx::testing::spawn_test_child(
      "KilledBookingChild.DISABLED_Book",
      {{kBookingDatabaseVariable, path.string()}, {kBookingApiVariable, allegro.base_url()}}, child);
  ASSERT_GT(pid, 0);
  const int status = kx::testing::wait_test_child(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
  ASSERT_EQ(pickups.accepted_commands(), 1u);

  auto reopened = kx::testing::open_migrated(path);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pickup_commands"), 1);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pickups"), 0);

  fakes::ManualClock clock;
  auto another_day = killed_booking_request();
  another_day.date = "2026-03-03";
  auto refused = book_once(*reopened, allegro.base_url(), clock, another_day);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), std::string("i18n:") + kPickupAlreadyBookedNotice.data());
  EXPECT_NE(refused.error().detail.find("PICKUP-1 for 2026-03-02"), std::string::npos) << refused.error().detail;
  EXPECT_EQ(pickups.posted_commands(), 1u);
  EXPECT_EQ(pickups.confirmed_bookings(), 1u);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pickups"), 1);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pickup_commands"), 0);

  auto booked = book_once(*reopened, allegro.base_url(), clock);
  ASSERT_TRUE(booked) << booked.error().debug();
  EXPECT_EQ(booked->pickup_ids, std::vector<std::string>{"PICKUP-1"});
  EXPECT_EQ(pickups.posted_commands(), 1u);
  EXPECT_EQ(kx::testing::query_i64(*reopened, "SELECT COUNT(*) FROM pickups"), 1);
}

}  // namespace
}  // namespace kx::allegro
