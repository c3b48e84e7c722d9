// The parcels of a checkout form and the per-account backfill pass with its
// marker.

#include "integrations/allegro/order_shipments.h"

#include "allegro_fixture.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;
using shipments::ShipmentStatus;

// Tests two readers of parcels: allegro_fetch_order_shipments, which works on one form, and
// allegro_shipments_backfill, which lists the forms of a time window, reads the parcels of each
// and stores them. A completed pass leaves a marker in app_settings, from which the next window is
// worked out. Database rows, the clock and the fake's recorded requests carry over between the
// steps of a test, so the steps rely on their order and clear requests or delete rows before they
// count again.
class OrderShipmentsTest : public kx::testing::AllegroFixture {
 protected:
  std::string marker() {
    return scalar("SELECT value FROM app_settings WHERE key = '" + allegro_backfill_marker_key("owner-a", "sklep") +
                  "'");
  }
  // Lists the windows in the order they were requested, each as "from..to state". Requests without
  // updatedAt.gte are passed over; one that has it must also carry updatedAt.lte and the
  // lineItemsSent filter, which are read without a further test.
  std::vector<std::string> backfill_windows() {
    std::vector<std::string> windows;
    for (const auto& request : allegro.server().requests_to("GET", "/order/checkout-forms")) {
      auto query = fakes::query_of(request.target);
      if (!query.contains("updatedAt.gte")) continue;
      windows.push_back(query.find("updatedAt.gte")->second + ".." + query.find("updatedAt.lte")->second + " " +
                        query.find("fulfillment.shipmentSummary.lineItemsSent")->second);
    }
    return windows;
  }
};

TEST_F(OrderShipmentsTest, OnlySentFormsAreAskedForParcels) {
  struct Case {
    const char* fulfillment;
    const char* line_items_sent;
    // Either field is enough: PICKED_UP is read despite NONE, and NEW is read with SOME. The
    // status is matched by case, so "sent" does not count.
    bool read;
  } cases[] = {
      {"READY_FOR_SHIPMENT", nullptr, false},
      {"NEW", "NONE", false},
      {"NEW", "SOME", true},
      {"PROCESSING", "ALL", true},
      {"SENT", nullptr, true},
      {"PICKED_UP", "NONE", true},
      {"READY_FOR_PICKUP", nullptr, true},
      {"sent", nullptr, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A separate id for each case keeps the request counts below apart.
    const std::string id = "form-" + std::to_string(++index);
    // The result has two layers: the outer one says the call did not fail, the inner one whether
    // parcels were asked for. A form not yet sent is thus a success without a list, which differs
    // from an empty list.
    auto parcels = allegro_fetch_order_shipments(context(), parsed(form_json(id, c.fulfillment, c.line_items_sent)));
    ASSERT_TRUE(parcels.has_value()) << id;
    EXPECT_EQ(parcels->has_value(), c.read) << id;
    EXPECT_EQ(allegro.server().requests_to("GET", "/order/checkout-forms/" + id + "/shipments").size(),
              c.read ? 1u : 0u)
        << id;
  }
}

TEST_F(OrderShipmentsTest, ParcelsFromTheListWithTrackingOrTheFormsState) {
  allegro.put_form(form_json("form-1", "SENT", "ALL"));
  // The blank waybill drops the first entry, leaving three. The second has no id, so its external
  // id is built from the carrier and the trimmed waybill, "INPOST:123". The third has a carrier
  // name but no carrier id, which makes its service "OTHER". In the fourth the empty name gives
  // way to the trimmed carrier id.
  allegro.set_shipments("form-1", nlohmann::json::array({
                                      {{"id", "s-1"}, {"waybill", "   "}, {"carrierId", "DPD"}},
                                      {{"waybill", " 123 "}, {"carrierId", "INPOST"}},
                                      {{"id", "s-3"}, {"waybill", "W3"}, {"carrierName", "Poczta"}},
                                      {{"id", "s-4"}, {"waybill", "W4"}, {"carrierId", " DPD "}, {"carrierName", ""}},
                                  }));
  // Only W4 has tracking, so it alone takes its status from there, with the external status joined
  // as "code: description".
  allegro.set_tracking("DPD", "W4", nlohmann::json::array({{{"code", "DELIVERED"}, {"description", "Doręczono"}}}));
  auto parcels = allegro_fetch_order_shipments(context(), parsed(form_json("form-1", "SENT", "ALL")));
  ASSERT_TRUE(parcels.has_value()) << parcels.error().text;
  ASSERT_TRUE(parcels->has_value());
  const auto& list = **parcels;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].external_shipment_id, "INPOST:123");
  EXPECT_EQ(list[0].tracking_number, "123");
  EXPECT_EQ(list[0].carrier, "INPOST");
  EXPECT_EQ(list[0].status, ShipmentStatus::InTransit);  // no tracking: SENT
  EXPECT_EQ(list[0].external_status, "ORDER_SHIPMENT");
  EXPECT_EQ(list[1].service, "OTHER");
  EXPECT_EQ(list[1].carrier, "Poczta");
  EXPECT_EQ(list[2].service, "DPD");
  EXPECT_EQ(list[2].carrier, "DPD");
  EXPECT_EQ(list[2].status, ShipmentStatus::Delivered);
  EXPECT_EQ(list[2].external_status, "DELIVERED: Doręczono");
  // "OTHER" is never looked up.
  EXPECT_TRUE(allegro.server().requests_to("GET", "/order/carriers/OTHER/tracking").empty());

  // A 404 means the form has no parcels: the call succeeds and the list is present but empty.
  allegro.server().reply("GET", "/order/checkout-forms/form-1/shipments", FakeReply::json(404, ""));
  auto gone = allegro_fetch_order_shipments(context(), parsed(form_json("form-1", "SENT", "ALL")));
  ASSERT_TRUE(gone.has_value() && gone->has_value());
  EXPECT_TRUE((*gone)->empty());

  // This reply stays in force for both calls below. The first returns the error, while the
  // _or_skip variant turns it into an empty result and a WARN entry. The error text holds the path
  // with {id} unfilled, so the log detail adds the order id.
  allegro.server().reply("GET", "/order/checkout-forms/form-1/shipments", FakeReply::json(400, "zle"));
  auto failed = allegro_fetch_order_shipments(context(), parsed(form_json("form-1", "SENT", "ALL")));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "Błąd GET /order/checkout-forms/{id}/shipments: 400 Bad Request zle");
  EXPECT_FALSE(allegro_fetch_order_shipments_or_skip(context(), parsed(form_json("form-1", "SENT", "ALL"))));
  EXPECT_TRUE(logged("WARN", "allegro.orders.shipments",
                     "skip order=form-1 detail=Błąd GET /order/checkout-forms/{id}/shipments: 400 Bad Request zle"));
}

// The marker moves only after a pass in which every form's parcels were
// read; an incomplete pass still stores every form.
TEST_F(OrderShipmentsTest, MarkerOnlyAfterACompletePass) {
  allegro.put_form(form_json("form-1", "SENT", "ALL", 1));
  allegro.put_form(form_json("form-2", "PROCESSING", "SOME", 2));
  // Nothing of this form has been sent, so neither the ALL nor the SOME listing returns it, and
  // three forms are fetched instead of four.
  allegro.put_form(form_json("form-3", "NEW", "NONE", 3));
  allegro.put_form(form_json("form-4", "SENT", "ALL", 4));
  // The parcels share carrier and waybill and differ only in id, yet the full pass must store
  // three of them.
  for (auto id : {"form-1", "form-2", "form-4"}) {
    allegro.set_shipments(
        id, nlohmann::json::array({{{"id", std::string("s-") + id}, {"waybill", "W"}, {"carrierId", "DPD"}}}));
  }
  // Form-2 is still saved as an order, but its parcel is not, which gives 3 orders and 2 shipments
  // and holds the marker back.
  allegro.server().reply("GET", "/order/checkout-forms/form-2/shipments", FakeReply::json(400, "{}"));

  auto first = allegro_shipments_backfill(context());
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->fetched, 3u);
  EXPECT_EQ(first->saved, 3u);
  EXPECT_EQ(marker(), "<none>");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders"), "3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shipments"), "2");
  // Without a marker the window reaches 14 days back from the clock's time, and it is listed
  // twice, for ALL and then for SOME.
  EXPECT_EQ(backfill_windows(), (std::vector<std::string>{"2026-02-15T10:00:00.000Z..2026-03-01T10:00:00.000Z ALL",
                                                          "2026-02-15T10:00:00.000Z..2026-03-01T10:00:00.000Z SOME"}));

  // Same start next time; once complete, the marker is the window's end.
  allegro.server().reply("GET", "/order/checkout-forms/form-2/shipments",
                         FakeReply::json(200, R"({"shipments":[{"id":"s-2","waybill":"W","carrierId":"DPD"}]})"));
  // Earlier listings must go, or index 0 below would still be a window of the first pass.
  allegro.server().clear_requests();
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(allegro_shipments_backfill(context()).has_value());
  // There is still no marker, so the 14 days are counted from the new time and both ends move by
  // the hour that passed.
  EXPECT_EQ(backfill_windows()[0], "2026-02-15T11:00:00.000Z..2026-03-01T11:00:00.000Z ALL");
  EXPECT_EQ(marker(), "2026-03-01T11:00:00.000Z");
  // Only form-2's parcel is new; those of form-1 and form-4 are read again without being
  // duplicated.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shipments"), "3");

  allegro.server().clear_requests();
  clock.advance(std::chrono::hours(2));
  ASSERT_TRUE(allegro_shipments_backfill(context()).has_value());
  // The start lies 30 minutes before the marker, 11:00 becoming 10:30, so consecutive windows
  // overlap. Index 1 is the SOME listing.
  EXPECT_EQ(backfill_windows()[1], "2026-03-01T10:30:00.000Z..2026-03-01T13:00:00.000Z SOME");

  // A marker that is not a time counts as none.
  app_settings_set(*database, allegro_backfill_marker_key("owner-a", "sklep"), "wczoraj");
  allegro.server().clear_requests();
  ASSERT_TRUE(allegro_shipments_backfill(context()).has_value());
  // The clock has not moved since the last pass, so the fallback is 14 days before 13:00.
  EXPECT_EQ(backfill_windows()[0], "2026-02-15T13:00:00.000Z..2026-03-01T13:00:00.000Z ALL");
}

TEST_F(OrderShipmentsTest, FormInBothReadingsIsStoredOnceAndStoreFailureEndsThePass) {
  const auto both =
      nlohmann::json{{"checkoutForms", nlohmann::json::array({form_json("form-1", "SENT", "SOME")})}}.dump();
  // One queued reply answers the ALL listing and the next the SOME listing, so the same form
  // arrives twice.
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, both));
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, both));
  auto counts = allegro_shipments_backfill(context());
  ASSERT_TRUE(counts.has_value()) << counts.error().text;
  // The repeated form is counted once, and its parcels are requested once.
  EXPECT_EQ(counts->fetched, 1u);
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/checkout-forms/form-1/shipments").size(), 1u);
  EXPECT_NE(marker(), "<none>");

  // A form the adapter refuses (a line of quantity 0) and one that does not
  // read are set aside; the others are stored and the marker moves.
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key LIKE 'allegro_order_shipments_backfill_v1%'");
  auto broken = form_json("form-2", "SENT", "ALL");
  broken["lineItems"][0]["quantity"] = 0;
  auto unreadable = form_json("form-5", "SENT", "ALL");
  // With fulfillment null the form cannot be read at all, whereas the one with quantity 0 reads
  // but is refused later.
  unreadable["fulfillment"] = nullptr;
  const auto page =
      nlohmann::json{{"checkoutForms", nlohmann::json::array({form_json("form-3", "SENT", "ALL"), broken, unreadable,
                                                              form_json("form-4", "SENT", "ALL")})}};
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, page.dump()));
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, R"({"checkoutForms":[]})"));
  auto passed = allegro_shipments_backfill(context());
  ASSERT_TRUE(passed.has_value()) << passed.error().text;
  // All four forms on the page count as fetched, including the two set aside; only form-3 and
  // form-4 count as saved.
  EXPECT_EQ(passed->fetched, 4u);
  EXPECT_EQ(passed->saved, 2u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE external_order_id IN ('form-3', 'form-4')"), "2");
  // The inner query sorts first because group_concat on its own promises no order.
  EXPECT_EQ(scalar("SELECT group_concat(form_id, ',') FROM (SELECT form_id FROM allegro_set_aside_forms "
                   "ORDER BY form_id)"),
            "form-2,form-5");
  EXPECT_NE(marker(), "<none>");

  // A store the register fails ends the pass: the form before it stays, no
  // marker moves.
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key LIKE 'allegro_order_shipments_backfill_v1%'");
  // Orders of the earlier passes must go, so that the count below shows only what this pass
  // stored.
  kx::testing::exec(*database, "DELETE FROM orders");
  kx::testing::exec(*database,
                    "CREATE TRIGGER refuse_form4 BEFORE INSERT ON orders WHEN NEW.external_order_id = 'form-4' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, page.dump()));
  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(200, R"({"checkoutForms":[]})"));
  auto failed = allegro_shipments_backfill(context());
  ASSERT_FALSE(failed.has_value());
  // Form-3 comes before form-4 on the page, so it is already stored when the trigger aborts the
  // insert, and it is not rolled back.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orders WHERE external_order_id IN ('form-3', 'form-4')"), "1");
  EXPECT_EQ(marker(), "<none>");

  allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(503, "{}"));
  // Together with the one above, six 503 replies are queued, so up to five further attempts would
  // still meet the same answer.
  for (int i = 0; i < 5; ++i) allegro.server().enqueue("GET", "/order/checkout-forms", FakeReply::json(503, "{}"));
  auto unavailable = allegro_shipments_backfill(context());
  ASSERT_FALSE(unavailable.has_value());
  // The text for a 503 leaves out the reply body, unlike the 400 for parcels, which ends with it.
  EXPECT_EQ(unavailable.error().text, "Błąd API allegro (GET /order/checkout-forms): 503 Service Unavailable");
}

}  // namespace
}  // namespace kx::allegro
