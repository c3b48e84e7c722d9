// The shipped mark of an Erli order: the carrier codes, the update body,
// and the call against the stand-in (the local order checked first, never
// an archived order made shipped, a refused key reported).

#include "integrations/erli/mark_shipped.h"

#include <gtest/gtest.h>

#include "integrations/erli/erli_shipping_fixture.h"

namespace kx::erli {
namespace {

using kx::testing::ErliShippingFixture;

TEST(ErliCarrierCode, TableOrderDecides) {
  // Letter case, spaces around the text and separators such as "-" and "_" make no difference in
  // these cases, and a matching part of the text is enough: "D-H-L" gives dhl and "InPost
  // Paczkomaty" gives inpost. An empty or unknown vendor gives other, never an error.
  struct Case {
    const char* vendor;
    const char* code;
  } cases[] = {
      {"InPost Paczkomaty", "inpost"},
      {"paczkomat", "inpost"},
      {"ORLEN Paczka", "ruch"},
      {"Ruch", "ruch"},
      {"self_pickup", "selfPickup"},
      {"Odbiór osobisty", "selfPickup"},
      {"Own-Transport", "ownTransport"},
      {"wlasny transport", "ownTransport"},
      {"własny transport", "other"},  // the ł does not match "wlasn"
      {"Raben", "other"},
      {"  Poczta Polska  ", "pocztaPolska"},
      {"UPS Express DPD", "dpd"},  // rows in table order, not by position in the text
      {"D-H-L", "dhl"},
      {"GLS", "gls"},
      {"FedEx", "fedex"},
      {"", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(erli_carrier_code(c.vendor), c.code) << c.vendor;
}

// A number made of spaces alone removes the trackingNumber member instead of sending an empty
// text. The bodies are compared as dumped text, so the order of the members counts too.
TEST(ErliMarkShippedBody, TrackingNumberTrimmedOrLeftOut) {
  EXPECT_EQ(erli_mark_shipped_body("DPD", "  123 ").dump(),
            R"({"deliveryTracking":{"status":"sent","trackingNumber":"123","vendor":"dpd"}})");
  EXPECT_EQ(erli_mark_shipped_body("x", "   ").dump(), R"({"deliveryTracking":{"status":"sent","vendor":"other"}})");
}

class ErliMarkShipped : public ErliShippingFixture {
 protected:
  // The row id and the Erli order id are separate arguments so that a test can make them disagree.
  // The spaces around 6200 are there to show that the number is trimmed on its way to Erli and
  // into the register.
  Status mark(std::int64_t id, const std::string& order_id = "E-100") {
    ErliMarkShippedInput input{"shop", order_id, id, "InPost", " 6200 "};
    return erli_mark_shipped(*database, services, client, input);
  }
};

TEST_F(ErliMarkShipped, TellsErliThenMarksTheOrder) {
  shop.put_order(fakes::make_erli_order("E-100", "2026-03-01T10:00:00Z"));
  ASSERT_TRUE(mark(order_db_id));
  ASSERT_EQ(shipping.patches().size(), 1u);
  EXPECT_EQ(shipping.patches()[0]["body"].dump(),
            R"({"deliveryTracking":{"status":"sent","trackingNumber":"6200","vendor":"inpost"}})");
  EXPECT_EQ(shop.order("E-100")->at("deliveryTracking")["trackingNumber"], "6200");
  EXPECT_EQ(order_status(order_db_id), "SHIPPED");
  // The parcel shows at once, as Erli will report it at the next synchronisation.
  EXPECT_EQ(
      kx::testing::query_text(*database,
                              "SELECT provider || ' ' || external_shipment_id || ' ' || tracking_number || ' ' || "
                              "carrier || ' ' || status || ' ' || origin || ' ' || order_db_id FROM shipments"),
      "erli 6200 6200 inpost IN_TRANSIT SOURCE " + std::to_string(order_db_id));
}

// Left as it is, "E/1?x" would be read as the path /orders/E/1 with the query "x". The raw target
// is compared, where the escapes can still be seen, and the single recorded request shows that
// nothing else was sent.
TEST_F(ErliMarkShipped, TheOrderIdIsEncodedIntoThePath) {
  const std::int64_t odd = add_order("owner-a", "erli", "E/1?x");
  ASSERT_TRUE(mark(odd, "E/1?x"));
  auto patches = shop.server().requests();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].target, "/orders/E%2F1%3Fx");
}

TEST_F(ErliMarkShipped, NothingIsSentForAnOrderThatIsNotTheOne) {
  const std::int64_t archived = add_order("owner-a", "erli", "E-300", "ARCHIVED");
  // Shares the external id E-100 with the Erli order, so the ids agree and only the marketplace
  // can cause the mismatch.
  const std::int64_t allegro = add_order("owner-a", "allegro", "E-100");
  // 999 is an id that no order here has. All four refusals share the key Shipment, so the event is
  // what tells them apart.
  struct Case {
    std::int64_t id;
    const char* order_id;
    std::string_view event;
  } cases[] = {
      {999, "E-100", "erli.order.not_found"},
      {allegro, "E-100", "erli.order.order_mismatch"},
      {order_db_id, "E-999", "erli.order.order_mismatch"},
      {archived, "E-300", "erli.order.mark_shipped_archived"},
  };
  for (const auto& c : cases) {
    auto marked = mark(c.id, c.order_id);
    ASSERT_FALSE(marked) << c.id;
    EXPECT_EQ(marked.error().key, AppErrorKey::Shipment);
    EXPECT_EQ(marked.error().event, c.event);
  }
  // Checked once after the loop, which covers all four calls: each was refused before any request.
  EXPECT_TRUE(shop.server().requests().empty());
  EXPECT_EQ(order_status(archived), "ARCHIVED");
}

TEST_F(ErliMarkShipped, RefusalsAndFaultsLeaveTheOrderUnchanged) {
  // The detail of an answered request holds its status and raw body, so the empty 500 body leaves
  // nothing after the colon. A dropped connection has no status and uses the shorter text.
  struct Case {
    const char* name;
    fakes::FakeReply reply;
    std::string detail_start;
  } cases[] = {
      {"401", fakes::FakeReply::json(401, R"({"message":"bad key"})"), R"(ERLI patch 401 : {"message":"bad key"})"},
      {"429", fakes::FakeReply::json(429, "later"), "ERLI patch 429 : later"},
      {"500", fakes::FakeReply::json(500, ""), "ERLI patch 500 : "},
      {"dropped", fakes::FakeReply::dropped(), "ERLI patch: "},
  };
  // The same order serves each round. This works because a failed call leaves its local_status
  // NULL, which order_status reads as empty text.
  for (auto& c : cases) {
    shop.server().enqueue("PATCH", "/orders/E-100", c.reply);
    auto marked = mark(order_db_id);
    ASSERT_FALSE(marked) << c.name;
    EXPECT_EQ(marked.error().key, AppErrorKey::Integration) << c.name;
    EXPECT_TRUE(marked.error().detail.starts_with(c.detail_start)) << c.name << ": " << marked.error().detail;
    EXPECT_EQ(order_status(order_db_id), "") << c.name;
  }
  // Four failures but one report: of these answers only 401 means a refused key.
  ASSERT_EQ(auth_reports.size(), 1u);
  EXPECT_EQ(auth_reports[0], R"(shop|401|Erli PATCH /orders zwrocilo 401: {"message":"bad key"})");
  // A 2xx with any body is accepted unread.
  shop.server().enqueue("PATCH", "/orders/E-100", fakes::FakeReply::json(200, "not json"));
  // The order that failed four times can still be marked, so the earlier failures left nothing
  // behind that blocks a later attempt.
  EXPECT_TRUE(mark(order_db_id));
  EXPECT_EQ(order_status(order_db_id), "SHIPPED");
}

}  // namespace
}  // namespace kx::erli
