// stock_set_placement, stock_move_placement and stock_location_contents
// through the router.
#include "stockcore/placements/placement_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "stockcore/warehouse_fixture.h"

namespace kx::stockcore {
namespace {

using testing::Json;
using testing::query_i64;

// Tests write starting placements straight into the table with placement, past the commands'
// checks, and use set and move for the behaviour under test.
class PlacementCommands : public testing::WarehouseFixture {
 protected:
  void SetUp() override {
    WarehouseFixture::SetUp();
    location("A-1", "bin");
    location("A-2", "bin");
    location("B", "bin");
    // The rack has three shelves, which makes R1-1 to R1-3 usable codes without rows of their own;
    // R1-4 is not on the map.
    location("R1", "rack", 100, std::nullopt, ", meta", ", '{\"shelves\":3}'");
  }
  // The code goes out as the test wrote it, so lower case and spaces reach the command.
  CommandReply set(std::int64_t product_id, const std::string& code, std::int64_t qty) {
    return call("stock_set_placement", {{"productId", product_id}, {"code", code}, {"qty", qty}});
  }
  CommandReply move(std::int64_t product_id, const std::string& from, const std::string& to, std::int64_t qty) {
    return call("stock_move_placement", {{"productId", product_id}, {"fromCode", from}, {"toCode", to}, {"qty", qty}});
  }
};

// The limit is the product's quantity less what lies at other codes: with 10 in stock and 6 at
// A-1, A-2 may take 4 but not 5. A-1 itself may go to 8, since its own 6 are being replaced. Zero
// or less removes the row, and a limit below zero is reported as 0.
TEST_F(PlacementCommands, SetStaysWithinTheStockNotPlacedElsewhere) {
  struct Case {
    std::int64_t product_qty;
    std::int64_t at_a1;
    const char* code;
    std::int64_t qty;
    const char* failure;  // null: succeeds
    // Expected rows as "code=qty" joined by commas; an empty text means that no placement is left.
    const char* left;
  } cases[] = {
      {10, 6, "A-2", 4, nullptr, "A-1=6,A-2=4"},
      {10, 6, "A-2", 5, "Na stanie zostało 4 szt. do rozmieszczenia", "A-1=6"},
      {10, 6, "a-1", 8, nullptr, "A-1=8"},
      {10, 6, " A-1 ", 0, nullptr, ""},
      {10, 6, "A-1", -3, nullptr, ""},
      {2, 3, "A-2", 0, "Na stanie zostało 0 szt. do rozmieszczenia", "A-1=3"},
      {-5, 0, "A-2", 1, "Na stanie zostało 0 szt. do rozmieszczenia", ""},
      {10, 0, "r1-2", 3, nullptr, "R1-2=3"},
      {10, 0, "R1-4", 3, "Nie znaleziono takiego miejsca na mapie magazynu", ""},
      {10, 0, "NOWHERE", 3, "Nie znaleziono takiego miejsca na mapie magazynu", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own product, because the limit is worked out per product and earlier
    // placements would change it.
    auto id = product("P" + std::to_string(++n), c.product_qty);
    if (c.at_a1) placement(id, "A-1", c.at_a1);
    auto reply = set(id, c.code, c.qty);
    if (c.failure) {
      EXPECT_EQ(reply, CommandReply::failure(c.failure)) << n;
    } else {
      EXPECT_TRUE(reply.ok) << n << ": " << reply.body;
    }
    EXPECT_EQ(placements_of(id), c.left) << n;
  }
  EXPECT_EQ(set(4242, "A-1", 1), CommandReply::failure("Nie znaleziono produktu"));
}

// The summary in the reply is worked out after the write: 10 in stock less 4 placed leaves 6
// unplaced. The product's own location field follows the placement.
TEST_F(PlacementCommands, SetRepliesTheSummaryAndWorksForArchivedProducts) {
  auto id = product("OLD", 10, true);
  auto reply = set(id, "a-2", 4);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body), Json::parse(R"({"qty":10,"placed":4,"unplaced":6,"placements":[
    {"code":"A-2","qty":4,"name":"Miejsce A-2","kind":"bin","onMap":true}]})"));
  EXPECT_EQ(location_of(id), "A-2");
}

TEST_F(PlacementCommands, MoveChecksTheSourceAndNeverTouchesTheQuantity) {
  auto id = product("P", 10);
  placement(id, "A-1", 3);
  // The refusal names the code in its stored form, A-1, not as it was typed.
  EXPECT_EQ(move(id, "a-1", "B", 5), CommandReply::failure("W miejscu A-1 leży tylko 3 szt."));
  // The source is judged by the units lying there, not by the map, so an unknown code reads as 0
  // units. The target in the next call does have to be on the map.
  EXPECT_EQ(move(id, "C", "B", 1), CommandReply::failure("W miejscu C leży tylko 0 szt."));
  EXPECT_EQ(move(id, "A-1", "NOWHERE", 1), CommandReply::failure("Nie znaleziono takiego miejsca na mapie magazynu"));
  auto reply = move(id, " a-1", "b", 2);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(placements_of(id), "A-1=1,B=2");
  // A move only shifts units between places, so 1 + 2 still makes the 3 placed at the start.
  EXPECT_EQ(Json::parse(reply.body)["placed"], 3);
  EXPECT_TRUE(move(id, "A-1", "B", 1).ok);  // all of it: no row is left at the source
  EXPECT_EQ(placements_of(id), "B=3");
  EXPECT_EQ(location_of(id), "B");
  // "B" and "b" are compared after upper-casing. Were they taken for two places, the move could
  // lose or double the units.
  EXPECT_TRUE(move(id, "B", "b", 3).ok);  // the same place: nothing moves
  EXPECT_EQ(placements_of(id), "B=3");
  placement(id, "LOOSE", 2);  // a code that is not on the map can give units
  EXPECT_TRUE(move(id, "loose", "R1-1", 2).ok);
  EXPECT_EQ(placements_of(id), "B=3,R1-1=2");
  EXPECT_EQ(query_i64(*database, "SELECT qty FROM stock_products WHERE id = " + std::to_string(id)), 10);
}

// A quantity of zero or less is refused before the session is looked at, so the first two calls
// give that message with nobody signed in. Only a valid quantity gets as far as the session error.
TEST_F(PlacementCommands, MoveOfNothingIsRefusedFirst) {
  testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(move(1, "A-1", "B", 0), CommandReply::failure("Podaj ilość większą od zera"));
  EXPECT_EQ(move(1, "A-1", "B", -2), CommandReply::failure("Podaj ilość większą od zera"));
  EXPECT_EQ(move(1, "A-1", "B", 1), CommandReply::failure("err_server_no_session"));
  // Product 1 does not exist either, and the missing session is still what gets reported.
  EXPECT_EQ(set(1, "A-1", 1), CommandReply::failure("err_server_no_session"));
  EXPECT_EQ(call("stock_location_contents", {{"code", "A"}}), CommandReply::failure("err_server_no_session"));
}

// Breaks the Database lock while the owner read of a command runs (the read
// holds the lock then), so the command's own lock step meets a broken lock.
int break_lock_on_owner_read(unsigned, void* context, void* statement, void*) {
  // For a statement event SQLite passes the prepared statement here. Its text is tested for null
  // first, because a string_view must not be built from a null pointer.
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && std::string_view(sql).find("FROM app_settings") != std::string_view::npos)
    static_cast<Database*>(context)->mutex().mark_poisoned();
  return 0;
}

// A broken lock reads as it does in every register, whatever the command.
TEST_F(PlacementCommands, ABrokenLockIsTheHouseDatabaseFailure) {
  auto id = product("P", 10);
  struct Case {
    const char* command;
    Json payload;
  };
  const Case cases[] = {
      {"stock_set_placement", {{"productId", id}, {"code", "A-1"}, {"qty", 1}}},
      {"stock_move_placement", {{"productId", id}, {"fromCode", "A-1"}, {"toCode", "B"}, {"qty", 1}}},
      {"stock_location_contents", {{"code", "A"}}},
      {"stock_location_map", Json::object()},
      {"stock_delete_location", {{"id", 1}}},
      {"stock_create_starter_layout", Json::object()},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.command);
    // A fresh handle on the same file for each case: the broken mark stays.
    app.database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    // The replaced app.database is the handle the commands are to meet; a failed open has to stop
    // the test before it is dereferenced.
    ASSERT_NE(app.database, nullptr);
    {
      // The lock is held only while the trace is installed. The block ends before the call, which
      // needs to take the same lock for its owner read.
      auto locked = app.database->lock();
      sqlite3_trace_v2(locked.connection, SQLITE_TRACE_STMT, break_lock_on_owner_read, app.database.get());
    }
    EXPECT_EQ(call(entry.command, entry.payload), CommandReply::failure("i18n:err_backend_database"));
  }
  // None of the refused commands, the set on A-1 included, left a placement behind.
  EXPECT_EQ(placements_of(id), "");
}

TEST_F(PlacementCommands, AMoveWhoseSourceCannotGiveUpNeverCreatesStock) {
  auto id = product("P", 10);
  placement(id, "A-1", 3);
  // B needs a row beforehand, so that adding to it is an UPDATE and the second trigger below can
  // refuse it.
  placement(id, "B", 1);
  testing::exec(*database,
                "CREATE TRIGGER refuse BEFORE UPDATE ON stock_product_locations WHEN OLD.code = 'A-1' "
                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  EXPECT_EQ(move(id, "A-1", "B", 2), CommandReply::failure("Przenoszenie towaru: disk I/O error"));
  // If B alone were written, it would hold 3 with A-1 still at 3, two units more than before.
  EXPECT_EQ(placements_of(id), "A-1=3,B=1");
  testing::exec(*database, "DROP TRIGGER refuse");
  // A failing target undoes the source as well.
  testing::exec(*database,
                "CREATE TRIGGER refuse BEFORE UPDATE ON stock_product_locations WHEN OLD.code = 'B' "
                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  EXPECT_EQ(move(id, "A-1", "B", 2), CommandReply::failure("Przenoszenie towaru: disk I/O error"));
  // Keeping only the source's change would leave A-1=1 and B=1, and two units would be gone.
  EXPECT_EQ(placements_of(id), "A-1=3,B=1");
}

// A statement that fails reads differently from a product or a place that
// is not there: the failure carries the database's words.
TEST_F(PlacementCommands, AFailedReadIsNotAMissingProductOrAnEmptyPlace) {
  auto id = product("P", 10);
  // Placements whose sum leaves 64 bits: the read fails as it runs.
  placement(id, "A-1", 5'000'000'000'000'000'000);
  // The two placements add up to 10^19, past the 64-bit maximum of about 9.22 * 10^18, and
  // SQLite's SUM then raises an error instead of wrapping.
  placement(id, "B", 5'000'000'000'000'000'000);
  EXPECT_EQ(set(id, "A-2", 1), CommandReply::failure("Odczyt produktu: integer overflow"));
  // This id has no placements, so its read does not overflow and the product is truly absent.
  EXPECT_EQ(set(id + 1, "A-2", 1), CommandReply::failure("Nie znaleziono produktu"));
  // A quantity stored as a real number is no integer to work with.
  auto unreadable = product("R", 10);
  // 9.5e18 is too large for a 64-bit integer, so SQLite keeps it as a real number.
  testing::exec(*database, "UPDATE stock_products SET qty = 9.5e18 WHERE id = " + std::to_string(unreadable));
  auto refused = set(unreadable, "A-2", 1);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body.starts_with("Odczyt produktu: ")) << refused.body;
  // The placements gone: the source cannot be read, which is not "0 units there".
  testing::exec(*database, "ALTER TABLE stock_product_locations RENAME TO stock_product_locations_away");
  // The table is renamed away and back rather than dropped, so the placements survive for the next
  // step.
  EXPECT_EQ(move(id, "A-1", "B", 1), CommandReply::failure("Odczyt miejsca: no such table: stock_product_locations"));
  testing::exec(*database, "ALTER TABLE stock_product_locations_away RENAME TO stock_product_locations");
  // The map gone: the contents are not those of the code alone.
  testing::exec(*database, "ALTER TABLE stock_locations RENAME TO stock_locations_away");
  EXPECT_EQ(call("stock_location_contents", {{"code", "A-1"}}),
            CommandReply::failure("prepare contents: no such table: stock_locations"));
}

TEST_F(PlacementCommands, AMoveFromALowerCaseRowTakesTheUnitsFromIt) {
  auto id = product("P", 10);
  placement(id, "a-1", 3);  // stored before codes were upper-cased
  EXPECT_TRUE(move(id, "A-1", "B", 2).ok);
  // The row keeps its stored spelling with the unit that remains; no second row appears under A-1.
  EXPECT_EQ(placements_of(id), "B=2,a-1=1");
}

TEST_F(PlacementCommands, ContentsOfALocationAndEverythingBelowIt) {
  // The fixture's own places are cleared so that the map holds the starter layout alone, with the
  // H1 and MAG codes used below.
  testing::exec(*database, "DELETE FROM stock_locations");
  ASSERT_TRUE(call("stock_create_starter_layout").ok);
  auto cup = product("CUP", 50);
  auto mug = product("MUG", 50);
  auto old = product("OLD", 50, true);
  testing::exec(*database,
                "UPDATE stock_products SET image_url = 'https://img/c.jpg' WHERE id = " + std::to_string(cup));
  placement(cup, "H1-S01", 1);
  placement(cup, "H1-R01-2", 7);
  placement(mug, "H1-R06", 4);
  placement(mug, "H1-P01", 9);  // another zone
  placement(old, "H1-R02", 5);  // archived
  // The contents follow the parent links, not the spelling: racks R01 and R06 lie below H1-S01
  // though their codes do not begin with it. 7 + 4 + 1 = 12 units; the archived 5 and the 9 of the
  // other zone stay out. Rows are ordered by code, and CUP in two places counts twice in products.
  auto reply = ok("stock_location_contents", {{"code", " h1-s01 "}});
  EXPECT_EQ(
      reply,
      Json::parse(R"({"products":3,"units":12,"rows":[
    {"productId":)" +
                  std::to_string(cup) +
                  R"(,"sku":"CUP","name":"Produkt CUP","imageUrl":"https://img/c.jpg","code":"H1-R01-2","qty":7},
    {"productId":)" +
                  std::to_string(mug) + R"(,"sku":"MUG","name":"Produkt MUG","imageUrl":null,"code":"H1-R06","qty":4},
    {"productId":)" +
                  std::to_string(cup) +
                  R"(,"sku":"CUP","name":"Produkt CUP","imageUrl":"https://img/c.jpg","code":"H1-S01","qty":1}]})"));
  // From the root the other zone is included: 12 + 9 = 21, still without the archived product.
  EXPECT_EQ(ok("stock_location_contents", {{"code", "MAG"}})["units"], 21);
  // A blank code matches nothing, rather than the whole warehouse.
  EXPECT_EQ(ok("stock_location_contents", {{"code", "   "}}), Json::parse(R"({"products":0,"units":0,"rows":[]})"));
}

// Without a map entry the code still covers itself and its numbered shelves: X-9 and X-9-3 give 1
// + 2 = 3 units. X-9-A has no number after the dash, and X-99 merely starts with the same
// characters.
TEST_F(PlacementCommands, ContentsOfACodeWithoutALocation) {
  auto id = product("P", 50);
  placement(id, "X-9", 1);
  placement(id, "X-9-3", 2);
  placement(id, "X-9-A", 4);
  placement(id, "X-99", 8);
  auto reply = ok("stock_location_contents", {{"code", "x-9"}});
  EXPECT_EQ(reply["products"], 2);
  EXPECT_EQ(reply["units"], 3);
}

TEST_F(PlacementCommands, ContentsWalkEndsOnParentLinksThatLoop) {
  auto top = location("TOP", "zone");
  auto below = location("BELOW", "zone", 100, top);
  // The loop can only be closed afterwards, as each place needs the other's id: BELOW lies under
  // TOP, and TOP now lies under BELOW.
  testing::exec(*database, "UPDATE stock_locations SET parent_id = " + std::to_string(below) +
                               " WHERE id = " + std::to_string(top));
  auto id = product("P", 50);
  placement(id, "BELOW", 2);
  placement(id, "TOP-1", 3);
  // The walk must stop and take each place once, giving 2 + 3 = 5 units. TOP-1 has no row on the
  // map and counts as a numbered shelf of TOP.
  auto reply = ok("stock_location_contents", {{"code", "TOP"}});
  EXPECT_EQ(reply["products"], 2);
  EXPECT_EQ(reply["units"], 5);
}

}  // namespace
}  // namespace kx::stockcore
