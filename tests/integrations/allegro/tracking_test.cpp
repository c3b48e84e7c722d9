// Carrier tracking: the code table, one waybill's newest status, and the
// refresh pass over an account's open parcels.

#include "integrations/allegro/tracking.h"

#include "allegro_fixture.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;
using shipments::ShipmentStatus;

// Checks tracking from the bottom up: text codes become shipment statuses, a list of statuses is
// reduced to one result, and that result is written to stored parcels. The first test calls a pure
// mapping, while the others share a fixture whose fake server supplies the replies and records the
// requests. Replies and parcels must therefore be set up before the call under test. Request
// counts and log lines are checked along with results, since a skipped lookup and an empty answer
// can otherwise look the same.
TEST(AllegroTrackingCode, TrimmedUpperCasedTable) {
  // Codes match after trimming and ignoring case, so " Notice_Left " counts as NOTICE_LEFT. An
  // empty or unlisted code gives Created, not an error.
  const std::pair<const char*, ShipmentStatus> cases[] = {
      {"delivered", ShipmentStatus::Delivered},
      {" Notice_Left ", ShipmentStatus::ReadyForPickup},
      {"AVAILABLE_FOR_PICKUP", ShipmentStatus::ReadyForPickup},
      {"IN_TRANSIT", ShipmentStatus::InTransit},
      {"released_for_delivery", ShipmentStatus::InTransit},
      {"RETURNED", ShipmentStatus::Failed},
      {"Issue", ShipmentStatus::Failed},
      {"PENDING", ShipmentStatus::Created},
      {"", ShipmentStatus::Created},
      {"CANCELED", ShipmentStatus::Created},  // no code gives CANCELED
  };
  for (const auto& [code, status] : cases) EXPECT_EQ(allegro_tracking_code_status(code), status) << code;
}

class TrackingTest : public kx::testing::AllegroFixture {};

TEST_F(TrackingTest, NewestStatusWinsAndItsTextCarriesTheDescription) {
  // An empty expected value means the lookup yields no result at all, which differs from a result
  // whose status is Created.
  struct Case {
    const char* name;
    nlohmann::json statuses;
    std::optional<AllegroTrackingResult> expected;
  } cases[] = {
      {"equal times: the later one",
       nlohmann::json::array(
           {{{"code", "IN_TRANSIT"}, {"occurredAt", "2026-03-01T08:00:00Z"}},
            {{"code", "NOTICE_LEFT"}, {"description", "Awizo"}, {"occurredAt", "2026-03-01T09:00:00Z"}},
            {{"code", "DELIVERED"}, {"description", "  "}, {"occurredAt", "2026-03-01T09:00:00Z"}},
            {{"code", "ISSUE"}}}),
       AllegroTrackingResult{ShipmentStatus::Delivered, "DELIVERED"}},
      {"untimed only when nothing has a time",
       nlohmann::json::array({{{"code", "PENDING"}}, {{"code", "in_transit"}, {"description", "W drodze"}}}),
       AllegroTrackingResult{ShipmentStatus::InTransit, "in_transit: W drodze"}},
      {"no statuses", nlohmann::json::array(), std::nullopt},
  };
  // In the first case two entries share 09:00, so the later in the list, DELIVERED, wins; its
  // blank description adds no text after the code. ISSUE comes last but has no time, so it loses
  // to timed entries. With no times at all, the last entry wins, and its text keeps the code's
  // original lower case.
  for (const auto& c : cases) {
    allegro.set_tracking("INPOST", "W1", c.statuses);
    EXPECT_EQ(allegro_fetch_carrier_tracking(context(), "INPOST", "W1"), c.expected) << c.name;
  }
  auto sent = allegro.server().requests_to("GET", "/order/carriers/INPOST/tracking");
  // One request per case, the empty list included; the assertion also guards the indexing below.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/order/carriers/INPOST/tracking?waybill=W1");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-a");
}

TEST_F(TrackingTest, NothingForBlankOtherOrFailedLookupsWhichAreNotRetried) {
  // Carrier "other" and a blank waybill are turned away before any request goes out.
  EXPECT_FALSE(allegro_fetch_carrier_tracking(context(), "other", "W1"));
  EXPECT_FALSE(allegro_fetch_carrier_tracking(context(), "DPD", "  "));
  EXPECT_TRUE(allegro.server().requests().empty());
  for (int status : {404, 500, 503}) {
    allegro.server().reply("GET", "/order/carriers/DPD/tracking", FakeReply::json(status, "{}"));
    EXPECT_FALSE(allegro_fetch_carrier_tracking(context(), "DPD", "W1")) << status;
  }
  // A successful reply can still have the wrong shape: here trackingDetails is a number, which
  // must give no result rather than an exception.
  allegro.server().reply("GET", "/order/carriers/DPD/tracking",
                         FakeReply::json(200, R"({"waybills":[{"trackingDetails":7}]})"));
  EXPECT_FALSE(allegro_fetch_carrier_tracking(context(), "DPD", "W1"));
  // Three error replies plus the malformed one make four calls, so each lookup asked once. The
  // empty sleep list shows that no backoff wait took place either.
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/carriers/DPD/tracking").size(), 4u);
  EXPECT_TRUE(clock.sleeps().empty());
}

// Parcels stored through the adapter, then refreshed from the stand-in.
TEST_F(TrackingTest, RefreshAppliesNewStatesToOpenParcelsOnly) {
  auto parcel = [](std::string id, std::optional<std::string> service, std::string waybill, ShipmentStatus status) {
    orders::ImportedShipment shipment;
    shipment.provider = std::string(kAllegroTrackingProvider);
    shipment.external_shipment_id = std::move(id);
    shipment.tracking_number = std::move(waybill);
    shipment.carrier = "InPost";
    shipment.service = std::move(service);
    shipment.status = status;
    shipment.external_status = "ORDER_SHIPMENT";
    return shipment;
  };
  // Service takes precedence over carrier: W1 is looked up under "INPOST". A missing service falls
  // back to the carrier "InPost", but a blank one does not, so W2 is never looked up. W4 is
  // already delivered and is not pending.
  std::vector<orders::ImportedShipment> parcels = {
      parcel("p-moving", "INPOST", "W1", ShipmentStatus::InTransit),
      parcel("p-blank-service", " ", "W2", ShipmentStatus::Created),
      parcel("p-carrier-only", std::nullopt, "W3", ShipmentStatus::Created),
      parcel("p-done", "INPOST", "W4", ShipmentStatus::Delivered),
  };
  auto form = parsed(form_json("form-1", "SENT", "ALL"));
  ASSERT_TRUE(
      allegro_save_checkout_form(*database, form, {}, "sklep", "owner-a", parcels, endpoints.offer_page_base, clock));
  allegro.set_tracking("INPOST", "W1",
                       nlohmann::json::array({{{"code", "DELIVERED"}, {"occurredAt", "2026-03-01T09:00:00Z"}}}));
  // Registered under the carrier's own spelling, because W3 has no service to supply the id.
  allegro.set_tracking("InPost", "W3",
                       nlohmann::json::array({{{"code", "NOTICE_LEFT"}, {"occurredAt", "2026-03-01T09:00:00Z"}}}));

  allegro_refresh_tracking(context());
  // The newest code also replaces the stored external status, which began as ORDER_SHIPMENT.
  EXPECT_EQ(scalar("SELECT status || '/' || external_status FROM shipments WHERE external_shipment_id = 'p-moving'"),
            "DELIVERED/DELIVERED");
  EXPECT_EQ(scalar("SELECT status FROM shipments WHERE external_shipment_id = 'p-carrier-only'"), "READY_FOR_PICKUP");
  EXPECT_EQ(scalar("SELECT status FROM shipments WHERE external_shipment_id = 'p-blank-service'"), "CREATED");
  // Pending counts W1, W2 and W3; checked drops W2 for its blank service; both remaining parcels
  // change status.
  EXPECT_TRUE(logged("INFO", "allegro.orders.tracking_refresh", "done login=sklep pending=3 checked=2 changed=2"));

  // Another account of the owner sees none of these parcels: no line.
  dev_log_clear();
  // Only the login differs from the first pass. The log was cleared beforehand because that pass
  // wrote a line with the same target.
  auto other = context();
  other.login = "inny";
  allegro_refresh_tracking(other);
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{})) {
    EXPECT_NE(entry.target, "allegro.orders.tracking_refresh") << entry.message;
  }
}

}  // namespace
}  // namespace kx::allegro
