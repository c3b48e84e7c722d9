// The scan receive: the place and product look-ups with their failure texts
// in order, a receipt at a place, and a relocation of the whole stock.
#include "stockcore/warehouse/scan_receive.h"

#include "stockcore/catalog/catalog_fixture.h"

namespace kx::stockcore {
namespace {

using testing::kOwner;

class ScanReceive : public testing::StockFixture {
 protected:
  // The receive needs a locked connection. The lock lasts until this helper returns, so the
  // queries that follow a scan run after it is released.
  StockResult<ScanReceiveReply> scan(const std::string& product_code, const std::string& place, std::int64_t qty) {
    auto locked = database->lock();
    return stock_scan_receive(locked.connection, kOwner, product_code, place, qty, system_clock_source().now_utc());
  }
  std::string placements() {
    return text(
        "SELECT group_concat(code || '=' || qty, ' ') FROM (SELECT * FROM stock_product_locations "
        "ORDER BY code)");
  }
};

TEST_F(ScanReceive, BooksUnitsAtThePlaceAsStored) {
  // The scanned code matches the EAN, not the SKU, with spaces and case ignored. Ignoring case
  // must also work for Polish letters, since półka-a has to find PÓŁKA-A.
  std::int64_t mug = product("KUBEK", 2, std::string("59AbC"));
  location("PÓŁKA-A");
  auto reply = scan(" 59abc ", "  półka-a ", 5);
  ASSERT_TRUE(reply) << stock_failure_text(reply.error());
  // The reply gives the SKU and the place as stored, not as scanned. The total is 2 + 5 = 7, but
  // just the 5 scanned units are placed.
  EXPECT_EQ(*reply, (ScanReceiveReply{mug, "KUBEK", "Produkt KUBEK", "PÓŁKA-A", 7, 5}));
  EXPECT_EQ(qty_of(mug), 7);
  EXPECT_EQ(text("SELECT delta || ' ' || reason || ' ' || note FROM stock_history"), "5 receipt skan → PÓŁKA-A");
  EXPECT_EQ(placements(), "PÓŁKA-A=5");
  EXPECT_EQ(text("SELECT location FROM stock_products"), "PÓŁKA-A");
}

TEST_F(ScanReceive, ZeroUnitsMoveTheWholeStock) {
  std::int64_t mug = product("KUBEK", 7);
  location("A");
  // The stock is split 4 and 3 between B and C. Scanning with 0 gathers all 7 at A and writes no
  // journal row, because the total does not change.
  place(mug, "B", 4);
  place(mug, "C", 3);
  auto reply = scan("KUBEK", "a", 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->qty, 7);
  EXPECT_EQ(reply->added, 0);
  EXPECT_EQ(placements(), "A=7");
  EXPECT_EQ(text("SELECT location FROM stock_products"), "A");
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history"), 0);
  // With a quantity of -1 there is nothing to move. The 2 units still placed at B are removed, and
  // the product ends with no place instead of a negative entry at A.
  std::int64_t empty = product("PUSTY", -1);
  place(empty, "B", 2);
  ASSERT_TRUE(scan("PUSTY", "A", 0));
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_product_locations WHERE product_id = " + std::to_string(empty)), 0);
  EXPECT_EQ(text("SELECT location FROM stock_products WHERE id = " + std::to_string(empty)), "NULL");
}

TEST_F(ScanReceive, FailuresInTheirOrder) {
  product("KUBEK", 1);
  product("STARY", 1, std::nullopt, kOwner, true);
  location("R1", "rack", 100, 1, std::string(R"({"shelves":5})"));
  location("ZAMKNIETE", "bin", 100, 0);
  struct Case {
    const char* product;
    const char* place;
    std::int64_t qty;
    StockRefusalKind kind;
    const char* text;
  };
  // The rows follow the order of the checks: quantity, blank codes, place, whether it takes
  // products, product. The first row breaks several rules and gets the quantity text. Shelf code
  // R1-3 is refused here, although the adjust command accepts one.
  const Case cases[] = {
      {"", "", -1, StockRefusalKind::QtyNegative, "Ilość nie może być ujemna"},
      {" ", "R1", 1, StockRefusalKind::ScanIncomplete, "Zeskanuj produkt i miejsce"},
      {"KUBEK", "R1-3", 1, StockRefusalKind::NoPlaceWithCode, "Nie znaleziono miejsca o tym kodzie"},
      {"KUBEK", "zamkniete", 1, StockRefusalKind::PlaceNotPickable,
       "Wybierz miejsce odkładcze oznaczone jako dostępne dla produktów"},
      {"STARY", "R1", 1, StockRefusalKind::ProductNotFoundByCode, "Nie znaleziono produktu o tym SKU/EAN"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.text);
    auto reply = scan(entry.product, entry.place, entry.qty);
    ASSERT_FALSE(reply);
    ASSERT_NE(reply.error().stock_refusal(), nullptr);
    EXPECT_EQ(reply.error().stock_refusal()->kind, entry.kind);
    EXPECT_EQ(stock_failure_text(reply.error()), entry.text);
  }
  // The two products hold 1 unit each, so a sum of 2 shows that no refused scan booked anything.
  EXPECT_EQ(number("SELECT SUM(qty) FROM stock_products"), 2);
  // Through the router: a negative quantity fails before the session is looked at.
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(call("stock_scan_receive", {{"productCode", "KUBEK"}, {"locationCode", "R1"}, {"qty", -1}}),
            CommandReply::failure("Ilość nie może być ujemna"));
  EXPECT_EQ(call("stock_scan_receive", {{"productCode", "KUBEK"}, {"locationCode", "R1"}, {"qty", 1}}),
            CommandReply::failure("err_server_no_session"));
}

}  // namespace
}  // namespace kx::stockcore
