// Cancelling moves the shipment and the order's local_status, and resets
// the fulfilment only when no active shipment is left; the sent mark checks
// its order row before anything goes to Allegro and never ships an
// archived order.

#include <gtest/gtest.h>

#include "integrations/allegro/shipping_fixture.h"

namespace kx::allegro {
namespace {

using fakes::CommandStep;

class ShippingCancel : public kx::testing::ShippingFixture {
 protected:
  void SetUp() override {
    // The base set-up must run first, because the statements below use its database and update
    // order rows that have to exist already.
    ShippingFixture::SetUp();
    kx::testing::exec(*database,
                      "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status) "
                      "VALUES ('owner-a', 1, 'allegro', 'allegro_wza', 'S1', 'CREATED'), "
                      "('owner-a', 1, 'allegro', 'allegro_wza', 'S2', 'IN_TRANSIT'), "
                      "('owner-a', 2, 'allegro', 'allegro_wza', 'S3', 'CREATED'), "
                      "('owner-a', 5, 'allegro', 'allegro_wza', 'S5', 'CREATED');"
                      "UPDATE orders SET local_status = 'SHIPPED' WHERE id IN (1, 2)");
  }
};

TEST_F(ShippingCancel, TheFulfilmentIsResetOnlyWhenNoActiveShipmentIsLeft) {
  // S2 is still IN_TRANSIT, which counts as active, so order 1 keeps SHIPPED and no fulfilment
  // change is sent for form-1.
  ASSERT_TRUE(allegro_cancel_shipment(services, *database, "sklep", "S1", "form-1", 1).has_value());
  EXPECT_EQ(text("SELECT status, canceled_at FROM shipments WHERE external_shipment_id = 'S1'"),
            "CANCELED|2026-03-01T10:00:01.200+00:00");
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 1"), "SHIPPED");
  EXPECT_TRUE(shipping.fulfillment_of("form-1").empty());

  ASSERT_TRUE(allegro_cancel_shipment(services, *database, "sklep", "S2", "form-1", 1).has_value());
  // With S1 and S2 both cancelled the order has no active shipment, so local_status is cleared to
  // SQL NULL, which the text helper returns as the word NULL.
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 1"), "NULL");
  EXPECT_EQ(shipping.fulfillment_of("form-1"), std::vector<std::string>{"NEW"});
  EXPECT_EQ(shipping.canceled_shipments(), (std::vector<std::string>{"S1", "S2"}));
  // Taking the last recorded command gives S2 only while no later cancel has been sent, so this
  // has to stay ahead of the S5 call.
  auto sent = allegro.server().requests_to("POST", "/shipment-management/shipments/cancel-commands").back();
  EXPECT_EQ(nlohmann::json::parse(sent.body)["input"], (nlohmann::json{{"shipmentId", "S2"}}));

  // An archived order stays archived.
  ASSERT_TRUE(allegro_cancel_shipment(services, *database, "sklep", "S5", "form-5", 5).has_value());
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 5"), "ARCHIVED");
}

// S3 is used twice: the scripted refusal leaves it CREATED, so the second call can still cancel
// it, this time under the wrong order.
TEST_F(ShippingCancel, FailuresLeaveWhatTheyShould) {
  // Allegro refuses: nothing changes.
  shipping.script_cancel({CommandStep::error(nullptr)});
  auto refused = allegro_cancel_shipment(services, *database, "sklep", "S3", "form-2", 2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "Allegro odrzuciło anulowanie (paczka mogła zostać już odebrana): []");
  EXPECT_EQ(text("SELECT status FROM shipments WHERE external_shipment_id = 'S3'"), "CREATED");

  // The shipment is another order's: cancelled, reported, fulfilment untouched.
  auto elsewhere = allegro_cancel_shipment(services, *database, "sklep", "S3", "form-1", 1);
  // The call reports failure although the cancel went through: S3 belongs to order 2 while the
  // request named order 1, and neither form gets a fulfilment change.
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(elsewhere.error().event, "allegro.shipment.cancel_order_mismatch");
  EXPECT_EQ(elsewhere.error().detail, "request order=1, shipment order=2");
  EXPECT_EQ(text("SELECT status FROM shipments WHERE external_shipment_id = 'S3'"), "CANCELED");
  EXPECT_TRUE(shipping.fulfillment_of("form-1").empty() && shipping.fulfillment_of("form-2").empty());

  // The order id and the row disagree: nothing is sent.
  allegro.server().clear_requests();
  // Row 1 belongs to form-1, so pairing it with form-2 fails before any request. The log was
  // cleared just above because the earlier cancels in this test had already filled it.
  auto mismatch = allegro_cancel_shipment(services, *database, "sklep", "S1", "form-2", 1);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().event, "allegro.order.order_mismatch");
  EXPECT_TRUE(allegro.server().requests().empty());
}

TEST_F(ShippingCancel, TheSentMarkChecksItsRowBeforeSending) {
  struct Case {
    std::int64_t order_db_id;
    const char* order_id;
    const char* event;         // nullptr: success
    const char* local_status;  // afterwards
  };
  for (const Case& c :
       {Case{3, "form-3", nullptr, "SHIPPED"}, Case{5, "form-5", "allegro.order.mark_sent_archived", "ARCHIVED"},
        Case{77, "form-77", "allegro.order.not_found", "<none>"}, Case{6, "form-6", "allegro.order.not_found", "NULL"},
        Case{2, "form-1", "allegro.order.order_mismatch", "SHIPPED"}}) {
    SCOPED_TRACE(c.order_db_id);
    // Clearing on each pass keeps the successful request for order 3 from failing the empty-log
    // check of the cases after it.
    allegro.server().clear_requests();
    auto marked = allegro_mark_order_sent(services, *database, "sklep", c.order_id, c.order_db_id);
    if (c.event) {
      ASSERT_FALSE(marked.has_value());
      EXPECT_EQ(marked.error().key, AppErrorKey::Shipment);
      EXPECT_EQ(marked.error().event, c.event);
      EXPECT_TRUE(allegro.server().requests().empty());
    } else {
      ASSERT_TRUE(marked.has_value()) << marked.error().debug();
      EXPECT_EQ(shipping.fulfillment_of(c.order_id), std::vector<std::string>{"SENT"});
      EXPECT_EQ(allegro.server().requests().back().body, R"({"status":"SENT"})");
    }
    // Checked for success and failure alike: order 3 moves to SHIPPED, while order 2 merely keeps
    // the SHIPPED it was seeded with.
    EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = " + std::to_string(c.order_db_id)), c.local_status);
  }
  // Allegro refuses the mark: the local order stays as it was.
  allegro.server().enqueue("PUT", "/order/checkout-forms/form-1/fulfillment",
                           fakes::FakeReply::json(422, R"({"errors":[]})"));
  // The seed left order 1 SHIPPED, the same value a successful mark writes, so it is emptied
  // first; otherwise the last check could not tell a refused mark from an accepted one.
  kx::testing::exec(*database, "UPDATE orders SET local_status = NULL WHERE id = 1");
  auto refused = allegro_mark_order_sent(services, *database, "sklep", "form-1", 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, R"(fulfillment 422 Unprocessable Entity : {"errors":[]})");
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 1"), "NULL");
}

}  // namespace
}  // namespace kx::allegro
