// The tracking refresh of merchant shipments: the status words, the rounds
// of 8 lookups, and what a failed lookup leaves.

#include "integrations/inpost_merchant/tracking.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "merchant_fixture.h"

namespace kx::inpost_merchant {
namespace {

using fakes::FakeReply;
using fakes::RecordedRequest;
using shipments::ShipmentStatus;

TEST(InpostTrackingStatus, WordsAreComparedInLowerCase) {
  struct Case {
    const char* word;
    ShipmentStatus status;
  };
  const Case cases[] = {
      {"avizo", ShipmentStatus::ReadyForPickup},
      {"CONFIRMED", ShipmentStatus::Created},
      {"offers_prepared", ShipmentStatus::Created},
      {"DELIVERED", ShipmentStatus::Delivered},
      {"Delivered", ShipmentStatus::Delivered},
      {"taken_by_receiver", ShipmentStatus::Delivered},
      {"canceled_by_sender", ShipmentStatus::Canceled},
      {"ready_to_pickup_from_branch", ShipmentStatus::ReadyForPickup},
      {"stored_by_courier", ShipmentStatus::ReadyForPickup},
      {"returned_to_sender", ShipmentStatus::Failed},
      {"undelivered_wrong_address", ShipmentStatus::Failed},
      {"delivery_error", ShipmentStatus::Failed},
      {"out_for_delivery", ShipmentStatus::InTransit},
      {"", ShipmentStatus::InTransit},
  };
  for (const auto& c : cases) EXPECT_EQ(inpost_tracking_status_from_text(c.word), c.status) << c.word;
}

class TrackingTest : public kx::testing::MerchantFixture {
 protected:
  // 60 generated orders: every third (index 1, 4, ...) has a sent parcel
  // "TN{id}", stored as an open shipment.
  void seed_shipments() {
    add_account("org-1");
    fake.seed_orders("org-1", 60);
    ASSERT_TRUE(run().has_value());
    ASSERT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND status = 'IN_TRANSIT'"), 20);
    fake.server().clear_requests();
  }
};

TEST_F(TrackingTest, LookupsGoInRoundsOfEightAndTheWordsAreApplied) {
  seed_shipments();
  // Each lookup is held until its whole round has arrived: 8, 8, then 4.
  // A refresh that asked one after another, or started a round before the
  // last one ended, would never fill a round (and fail the order check).
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  std::vector<std::string> events;
  for (int index = 1; index < 60; index += 3) {
    const std::string number = "TNim" + std::to_string(index + 1);  // "TNim-2" cleaned
    fake.server().handle("GET", "/v1/tracking/" + number, [&, number](const RecordedRequest&) {
      std::unique_lock lock(mutex);
      const int me = arrived++;
      const int round_end = me < 8 ? 8 : me < 16 ? 16 : 20;
      events.push_back("in");
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= round_end; });
      events.push_back("out");
      return FakeReply::json(200, number == "TNim2"   ? R"({"status":"mystery"})"
                                  : number == "TNim5" ? R"({"message":"no status"})"
                                                      : R"({"status":"delivered"})");
    });
  }
  auto updated = inpost_merchant_refresh_tracking(client, fake.base_url(), "owner-a", *database);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(*updated, 19u);  // one without a status is left alone
  ASSERT_EQ(events.size(), 40u);
  // In every round all lookups arrive before any leaves.
  std::vector<std::string> expected;
  for (int round : {8, 8, 4}) {
    expected.insert(expected.end(), round, "in");
    expected.insert(expected.end(), round, "out");
  }
  EXPECT_EQ(events, expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'DELIVERED' AND external_status = 'delivered'"), 18);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'IN_TRANSIT' AND external_status = 'mystery'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE external_shipment_id = 'TNim-5' AND external_status = 'SENT'"),
            1);
  // A delivered order's shipments are no candidates any more.
  fake.server().clear_requests();
  ASSERT_TRUE(inpost_merchant_refresh_tracking(client, fake.base_url(), "owner-a", *database).has_value());
  EXPECT_EQ(fake.server().requests().size(), 2u);
}

TEST_F(TrackingTest, AFailedLookupLeavesItsShipmentAndNotTheOthers) {
  seed_shipments();
  for (int index = 1; index < 60; index += 3) fake.set_tracking("TNim" + std::to_string(index + 1), "avizo");
  fake.server().reply("GET", "/v1/tracking/TNim2", FakeReply::json(404, "{}"));
  fake.server().reply("GET", "/v1/tracking/TNim5", FakeReply::dropped());
  fake.server().reply("GET", "/v1/tracking/TNim8", FakeReply::json(200, "{\"status\":"));
  auto updated = inpost_merchant_refresh_tracking(client, fake.base_url(), "owner-a", *database);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(*updated, 17u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'READY_FOR_PICKUP'"), 17);
  // No credentials go to the public tracking.
  for (const auto& request : fake.server().requests()) EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(TrackingTest, ATrackingNumberOfSeparatorsOnlyIsNeverAsked) {
  auto result = shipx_fetch_tracking_status(client, fake.base_url(), "id-1", " - - ");
  EXPECT_EQ(result.status, std::nullopt);
  EXPECT_TRUE(fake.server().requests().empty());
  fake.set_tracking("62001234", "Delivered");
  EXPECT_EQ(shipx_fetch_tracking_status(client, fake.base_url(), "id-2", "6200 12-34").status, "Delivered");
}

}  // namespace
}  // namespace kx::inpost_merchant
