// The demo's merchant company against the application's own code: its
// orders synchronise whole, and an order still to send, to a parcel locker
// and by courier, ships with its label saved; an organisation connected
// while the demo runs ships too.

#include "fakes/demo/demo_merchant.h"

#include <gtest/gtest.h>

#include "integrations/inpost_merchant/shipment.h"
#include "merchant_fixture.h"

namespace kx::inpost_merchant {
namespace {

class DemoMerchantTest : public kx::testing::MerchantFixture {
 protected:
  void SetUp() override {
    MerchantFixture::SetUp();
    fakes::demo::seed_merchant(fake);
    add_account(fakes::demo::kDemoMerchantOrg);
    shipment_services.api_base = fake.base_url();
    shipment_services.data_dir = folder.path();
    shipment_services.clock = &clock;
    // Gives a fixed token for any organisation, so shipping does not depend on a sign-in.
    shipment_services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  }
  // The first order still to send (paid, not cancelled, no parcel yet) of
  // that kind.
  std::string order_to_send(bool parcel_locker) {
    // A pickup row marks a locker order and its absence a courier order, so the two kinds never
    // overlap. Ordering by id makes the choice the same on every run, and the result is empty if
    // no order fits.
    return kx::testing::query_text(*database,
                                   std::string("SELECT external_order_id FROM orders WHERE canonical_status = "
                                               "'CONFIRMED' AND canonical_fulfillment_status = 'UNFULFILLED' AND "
                                               "pickup_id IS ") +
                                       (parcel_locker ? "NOT NULL" : "NULL") + " ORDER BY id LIMIT 1");
  }

  MerchantShipmentServices shipment_services;
  HttpClient shipment_client = inpost_merchant_shipment_client();
};

TEST_F(DemoMerchantTest, TheCompanysOrdersAreStoredAndOneOfEachKindShipsWithItsLabel) {
  auto synced = run();
  ASSERT_TRUE(synced.has_value()) << synced.error().debug();
  // Saving the full number with nothing set aside shows that every seeded order is one the
  // application accepts.
  EXPECT_EQ(synced->saved, static_cast<std::uint64_t>(fakes::demo::kDemoMerchantOrders));
  EXPECT_TRUE(synced->set_aside.empty());
  expect_whole_orders();
  // Every state a seller meets.
  for (const char* state : {"canonical_fulfillment_status = 'SHIPPED'", "canonical_fulfillment_status = 'UNFULFILLED'",
                            "canonical_status = 'CANCELED'", "canonical_status = 'PENDING_PAYMENT'"})
    EXPECT_GT(count(std::string("SELECT COUNT(*) FROM orders WHERE ") + state), 0) << state;

  for (bool parcel_locker : {true, false}) {
    CreateInpostMerchantShipmentRequest request;
    request.account = fakes::demo::kDemoMerchantOrg;
    request.order_id = order_to_send(parcel_locker);
    // Stops here if the seed has no order of this kind. Otherwise the lookup below would search
    // for an empty id.
    ASSERT_FALSE(request.order_id.empty()) << parcel_locker;
    // `count` returns the single number a query gives, used here to read the row's id.
    request.order_db_id = count("SELECT id FROM orders WHERE external_order_id = '" + request.order_id + "'");
    auto shipped = create_inpost_merchant_shipment(*database, shipment_services, shipment_client, request);
    ASSERT_TRUE(shipped.has_value()) << shipped.error().debug();
    // The request names no service, so it must follow from the order itself: locker with a pickup
    // point, courier without.
    EXPECT_EQ(shipped->service, parcel_locker ? "inpost_locker_standard" : "inpost_courier_standard");
    EXPECT_EQ(shipped->label_path, (folder.path() / "labels" / ("inpostm_" + request.order_id + ".pdf")).string());
    EXPECT_TRUE(read_file(shipped->label_path).starts_with("%PDF-1.4"));
    // The tracking number in the row must be the one returned, which ties the stored shipment to
    // the parcel just created.
    EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND order_db_id = " +
                    std::to_string(request.order_db_id) + " AND tracking_number = '" + shipped->tracking_number + "'"),
              1);
  }
  // One parcel for each kind and no more, so neither shipment was created twice.
  EXPECT_EQ(fake.created_tracking_numbers().size(), 2u);
}

TEST_F(DemoMerchantTest, AnOrganisationConnectedLaterShipsAndGetsItsLabel) {
  HttpRequest create;
  create.method = "POST";
  // This organisation is not the seeded one, and the encoded space in its name has to work in the
  // path as well.
  create.url = fake.base_url() + "/shipping/v2/organizations/org-Kubki%20Hurt/shipments";
  create.body = R"({"service":"inpost_locker_standard"})";
  auto created = client.send(create);
  ASSERT_TRUE(created.has_value());
  // Stops before the parse below, which needs a body that carries `trackingNumber`.
  ASSERT_EQ(created->status, 201);
  const std::string number = nlohmann::json::parse(created->body).at("trackingNumber");
  HttpRequest label;
  label.url = fake.base_url() + "/shipping/v2/organizations/org-Kubki%20Hurt/shipments/" + number + "/label";
  auto fetched = client.send(label);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(fetched->status, 200);
  EXPECT_TRUE(fetched->body.starts_with("%PDF-1.4"));
  // Only the shipping path answers for any organisation.
  HttpRequest other = create;
  // A copy of the create request with its method and body, so the path alone accounts for the 404.
  other.url = fake.base_url() + "/shipping/v2/organizations/org-x/shipments/1/cancel";
  auto refused = client.send(other);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 404);
}

}  // namespace
}  // namespace kx::inpost_merchant
