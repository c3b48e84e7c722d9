// Shipment details read back and stored: blank columns filled, stored
// values kept (trimmed), a cancellation recorded over any status with the
// order's state following it, the candidates' limit and the accounts read
// one after another.

#include <gtest/gtest.h>

#include "integrations/allegro/shipping_fixture.h"
#include "support/json/reply_writer.h"

namespace kx::allegro {
namespace {

class ShippingDetails : public kx::testing::ShippingFixture {
 protected:
  // Inserts an allegro_wza row for owner-a. The values are joined into the SQL text unescaped, so
  // they must not contain a single quote.
  void shipment(const std::string& id, int order, const std::string& status, const char* tracking,
                const char* carrier) {
    // A null pointer becomes an unquoted SQL NULL while " " stays a stored blank string, which
    // lets the tests cover both kinds of empty column.
    auto quoted = [](const char* value) { return value ? "'" + std::string(value) + "'" : std::string("NULL"); };
    kx::testing::exec(*database,
                      "INSERT INTO shipments (owner, order_db_id, marketplace, provider, "
                      "external_shipment_id, status, tracking_number, carrier) VALUES ('owner-a', " +
                          std::to_string(order) + ", 'allegro', 'allegro_wza', '" + id + "', '" + status + "', " +
                          quoted(tracking) + ", " + quoted(carrier) + ")");
  }
};

TEST_F(ShippingDetails, DetailsFillTheirColumnsAndACancellationMovesTheOrder) {
  shipment("S1", 1, "CREATED", "  TR1 ", nullptr);
  shipment("S2", 1, "IN_TRANSIT", nullptr, " ");
  shipment("S3", 2, "DELIVERED", "TR3", "DPD");
  // Both orders start as SHIPPED so that a later change, or the lack of one, shows.
  kx::testing::exec(*database, "UPDATE orders SET local_status = 'SHIPPED' WHERE id IN (1, 2)");
  // No carrier is given here, so the first transport entry, DPD, serves as the carrier. The
  // waybill WB2 must not replace the stored TR1.
  shipping.set_shipment_details(
      "S1", {{"transport", {"DPD", "UPS"}}, {"packages", {{{"waybill", " "}}, {{"waybill", "WB2"}}}}});
  // The package without a waybill adds nothing to the list. The other is shown with its spaces, "
  // WB-9 ", but stored as WB-9.
  shipping.set_shipment_details("S2", {{"carrier", "INPOST"},
                                       {"packages", {nlohmann::json::object(), {{"waybill", "  WB-9 "}}}},
                                       {"createdDate", "2026-03-01T08:00:00Z"}});
  shipping.set_shipment_details("S3", {{"canceledDate", "2026-03-02T00:00:00Z"}});

  // S404 has no scripted details: its failure becomes an entry of its own in the list, and the
  // call as a whole still succeeds.
  auto infos = allegro_get_shipments_info(services, *database, "sklep", {"S1", "S2", "S3", "S404"});
  ASSERT_TRUE(infos.has_value()) << infos.error().debug();
  json::ReplyWriter out;
  write_shipments_info_json(*infos, out);
  EXPECT_EQ(out.take(),
            R"([{"id":"S1","carrier":"DPD","transport":["DPD","UPS"],"createdDate":null,"canceled":false,)"
            R"("canceledDate":null,"waybills":[" ","WB2"]},)"
            R"({"id":"S2","carrier":"INPOST","transport":[],"createdDate":"2026-03-01T08:00:00Z","canceled":false,)"
            R"("canceledDate":null,"waybills":["  WB-9 "]},)"
            R"({"id":"S3","carrier":null,"transport":[],"createdDate":null,"canceled":true,)"
            R"("canceledDate":"2026-03-02T00:00:00Z","waybills":[]},)"
            R"({"id":"S404","error":"HTTP 404 Not Found"}])");
  // A stored value stays (trimmed); a blank one takes Allegro's.
  EXPECT_EQ(text("SELECT tracking_number, carrier, status FROM shipments WHERE external_shipment_id = 'S1'"),
            "TR1|DPD|CREATED");
  EXPECT_EQ(text("SELECT tracking_number, carrier, created_at FROM shipments WHERE external_shipment_id = 'S2'"),
            "WB-9|INPOST|2026-03-01T08:00:00Z");
  // CANCELED over DELIVERED, and the order has no active shipment left.
  EXPECT_EQ(text("SELECT status, canceled_at FROM shipments WHERE external_shipment_id = 'S3'"),
            "CANCELED|2026-03-02T00:00:00Z");
  // S3 was the one shipment of order 2, whereas order 1 still has S1 and S2 open and so keeps its
  // status.
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 2"), "NULL");
  EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = 1"), "SHIPPED");

  // Nobody signed in: the details are shown, nothing is stored.
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  // With a user signed in, this date would turn S1 into CANCELED, so the unchanged CREATED below
  // shows that nothing was written.
  shipping.set_shipment_details("S1", {{"canceledDate", "2026-03-03T00:00:00Z"}});
  auto shown = allegro_get_shipments_info(services, *database, "sklep", {"S1"});
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->front().canceled);
  EXPECT_EQ(text("SELECT status FROM shipments WHERE external_shipment_id = 'S1'"), "CREATED");
}

TEST_F(ShippingDetails, TheSyncReadsTheCandidatesWithinItsLimitAccountByAccount) {
  // 205 open shipments on order 1 (none of which Allegro knows).
  kx::testing::exec(*database,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
                    "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status) "
                    "SELECT 'owner-a', 1, 'allegro', 'allegro_wza', 'N' || i, 'CREATED' FROM n");
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t asked;
  };
  // No limit means 120, 0 is raised to 1 and 500 is cut to 200. The 205 rows exceed the largest of
  // these, so the request count shows the limit and not the supply.
  for (const Case& c : {Case{std::nullopt, 120}, Case{0, 1}, Case{500, 200}}) {
    allegro.server().clear_requests();
    auto count = allegro_sync_shipment_details(services, *database, c.limit);
    ASSERT_TRUE(count.has_value()) << count.error().debug();
    // Failed reads are not counted and leave the rows as candidates, so each case starts from the
    // same 205.
    EXPECT_EQ(*count, 0);
    EXPECT_EQ(requests("GET", "/shipment-management/shipments/"), c.asked);
  }

  // Final shipments with their columns are no candidates; the accounts go
  // in byte order, and one without a token does not stop the other.
  kx::testing::exec(*database,
                    "DELETE FROM shipments; UPDATE orders SET account_name = 'b-shop' WHERE id = 2;"
                    "UPDATE orders SET account_name = 'a-shop' WHERE id = 1;"
                    "UPDATE orders SET account_name = ' ' WHERE id = 3");
  shipment("A1", 1, "CREATED", nullptr, nullptr);
  shipment("B1", 2, "IN_TRANSIT", nullptr, nullptr);
  // B2 is final with both columns filled and is skipped; B3 differs in its blank carrier, which is
  // enough to make it a candidate.
  shipment("B2", 2, "DELIVERED", "T", "DPD");
  shipment("B3", 2, "DELIVERED", "T", "  ");
  shipment("C1", 3, "CREATED", nullptr, nullptr);
  std::vector<std::string> logins;
  // Records each login asked for, which shows the account order and that the blank account of
  // order 3 is never tried.
  services.token_source = [&](std::string_view login) -> StepResult<std::string> {
    logins.emplace_back(login);
    if (login == "a-shop") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
    return std::string("token-b");
  };
  shipping.set_shipment_details("B1", {{"carrier", "DPD"}});
  shipping.set_shipment_details("B3", {{"carrier", "DPD"}});
  allegro.server().clear_requests();
  auto count = allegro_sync_shipment_details(services, *database, std::nullopt);
  ASSERT_TRUE(count.has_value()) << count.error().debug();
  EXPECT_EQ(*count, 2);  // B1 and B3
  EXPECT_EQ(logins, (std::vector<std::string>{"a-shop", "b-shop"}));
  // The two requests are for B1 and B3: A1 stops at the missing token, before any request is sent.
  EXPECT_EQ(requests("GET", "/shipment-management/shipments/"), 2u);
  EXPECT_EQ(text("SELECT carrier FROM shipments WHERE external_shipment_id = 'B3'"), "DPD");
  // The call succeeds although a-shop was skipped, so the log is where that failure must show.
  bool warned = false;
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    warned = warned || (entry.level == "WARN" && entry.target == "allegro.shipments" &&
                        entry.message == "a-shop: i18n:err_marketplace_token_unavailable");
  EXPECT_TRUE(warned);

  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  // Unlike the read by id, which still shows details without a user, the sync fails outright.
  auto nobody = allegro_sync_shipment_details(services, *database, std::nullopt);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().key, AppErrorKey::ServerNoSession);
}

}  // namespace
}  // namespace kx::allegro
