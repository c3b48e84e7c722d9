// The shared placement pieces: adding, taking out in pick order, fitting to
// the quantity on hand, the main location, target codes, pick priorities and
// the placement list.
#include "stockcore/placements/placements.h"

#include <gtest/gtest.h>

#include "stockcore/warehouse_fixture.h"

namespace kx::stockcore {
namespace {

using testing::Json;

// Checks the placement functions on a real migrated register, since most of them answer from rows
// of several tables at once. The fixture's builders write locations, products and placements as
// plain SQL rows; the helpers below then call one placement function as owner-a, and the outcome
// is read back through placements_of and location_of. Each helper takes the database lock for its
// single call and drops it on return. Pick order is the rule that ties the tests together: it
// decides what is emptied first, what is listed first and which of two equal placements is the
// main location.
class Placements : public testing::WarehouseFixture {
 protected:
  static WallTime now() { return system_clock_source().now_utc(); }
  void add(std::int64_t product_id, const std::string& code, std::int64_t qty) {
    auto locked = database->lock();
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after
    // the call still run.
    ASSERT_TRUE(stock_placement_add(locked.connection, testing::kOwner, product_id, code, qty, now()));
  }
  void reduce(std::int64_t product_id, std::int64_t amount) {
    auto locked = database->lock();
    ASSERT_TRUE(stock_placements_reduce(locked.connection, testing::kOwner, product_id, amount, now()));
  }
  std::optional<std::string> target(const std::string& code) {
    auto locked = database->lock();
    return stock_placement_target_code(locked.connection, testing::kOwner, code);
  }
  std::int64_t priority(const std::string& code) {
    auto locked = database->lock();
    return stock_code_pick_priority(locked.connection, testing::kOwner, code);
  }
  std::vector<StockPlacementQty> pick_order(std::int64_t product_id) {
    auto locked = database->lock();
    return stock_placements_in_pick_order(locked.connection, testing::kOwner, product_id);
  }
};

TEST_F(Placements, AddOfNothingChangesNothingNotEvenTheLocation) {
  auto id = product("P", 10);
  // STALE is a location no placement backs, so any recalculation of the main location would
  // overwrite it and show up here.
  testing::exec(*database, "UPDATE stock_products SET location = 'STALE' WHERE id = " + std::to_string(id));
  add(id, "A-1", 0);
  add(id, "   ", 4);
  EXPECT_EQ(placements_of(id), "");
  EXPECT_EQ(location_of(id), "STALE");
}

TEST_F(Placements, AddTrimsUpperCasesAndNeverGoesBelowZero) {
  auto id = product("P", 10);
  add(id, " a-1 ", 4);
  EXPECT_EQ(placements_of(id), "A-1=4");
  EXPECT_EQ(location_of(id), "A-1");
  add(id, "żółw", 2);  // full Unicode upper-casing
  EXPECT_EQ(placements_of(id), "A-1=4,ŻÓŁW=2");
  // A negative quantity takes off, but only from a placement that is already there.
  add(id, "B", -5);  // no placement at B: nothing is created
  EXPECT_EQ(placements_of(id), "A-1=4,ŻÓŁW=2");
  add(id, "a-1", -5);  // 4 - 5: the placement goes
  EXPECT_EQ(placements_of(id), "ŻÓŁW=2");
  EXPECT_EQ(location_of(id), "ŻÓŁW");
  add(id, "żółw", -2);
  EXPECT_EQ(placements_of(id), "");
  EXPECT_EQ(location_of(id), "NULL");
}

TEST_F(Placements, ReduceEmptiesInPickOrder) {
  location("A", "bin", 10);
  location("B", "bin", 100);
  // A has the lower priority number, so its 4 go before B's 8. Taking 10 uses up A and 6 of B,
  // leaving B=2; taking 5 leaves B=7; taking 4 empties A exactly and its row goes. 20 is more than
  // the 12 placed and simply empties both, while 0 and -3 take nothing.
  struct Case {
    std::int64_t amount;
    const char* left;
  } cases[] = {{10, "B=2"}, {20, ""}, {0, "A=4,B=8"}, {-3, "A=4,B=8"}, {4, "B=8"}, {5, "B=7"}};
  for (const auto& c : cases) {
    // Every case gets a product of its own, so no case starts from what another one left.
    auto id = product("P" + std::to_string(c.amount), 50);
    placement(id, "A", 4);
    placement(id, "B", 8);
    reduce(id, c.amount);
    EXPECT_EQ(placements_of(id), c.left) << c.amount;
  }
}

TEST_F(Placements, PickOrderIsPriorityThenLargerQuantityThenCode) {
  location("LOW", "bin", 5);
  location("R1", "rack", 20, std::nullopt, ", meta", ", '{\"shelves\":4}'");
  auto id = product("P", 100);
  // The rows go in neither in the expected order nor in code order, so only real sorting by
  // priority can pass.
  placement(id, "ZZ", 1);     // no location: 99999
  placement(id, "R1-2", 3);   // the rack's 20
  placement(id, "R1-3", 7);   // the rack's 20, larger first
  placement(id, "LOW", 1);    // 5
  placement(id, "AA", 1);     // 99999, before ZZ by code
  placement(id, "EMPTY", 0);  // not listed
  std::vector<StockPlacementQty> expected{{"LOW", 1}, {"R1-3", 7}, {"R1-2", 3}, {"AA", 1}, {"ZZ", 1}};
  EXPECT_EQ(pick_order(id), expected);
}

TEST_F(Placements, MainLocationIsTheLargestThenLastInPickOrder) {
  location("A", "bin", 10);
  location("B", "bin", 10);
  location("C", "bin", 1);
  auto equal = product("EQ", 20);
  // Uses add and not placement, because the main location is recalculated by the function under
  // test; a row written directly would leave it untouched.
  add(equal, "A", 5);
  add(equal, "B", 5);
  EXPECT_EQ(location_of(equal), "B");  // equal priorities: the greater code
  auto larger = product("LG", 20);
  add(larger, "C", 6);
  add(larger, "B", 5);
  EXPECT_EQ(location_of(larger), "C");  // 6 wins whatever the priorities
  auto later = product("LT", 20);
  add(later, "B", 5);
  // C comes last here and B still wins, so the order of adding is not what decides. C with
  // priority 1 is picked before B with 10, which makes B the last in pick order.
  add(later, "C", 5);
  EXPECT_EQ(location_of(later), "B");  // equal quantities: the greater priority number
}

TEST_F(Placements, FitTakesOffWhatExceedsTheQuantityOnHand) {
  location("A", "bin", 10);
  // 4 are placed: 3 at A with priority 10 and 1 at B, which has no location and so is picked last.
  // With 2 on hand the excess is 2 and comes off A alone. A quantity of -3 counts as 0, so 4 are
  // taken and not 7; spare stock changes nothing.
  struct Case {
    std::int64_t qty;
    const char* left;
    std::int64_t taken;
  } cases[] = {{-3, "", 4}, {0, "", 4}, {2, "A=1,B=1", 2}, {4, "A=3,B=1", 0}, {9, "A=3,B=1", 0}};
  for (const auto& c : cases) {
    auto id = product("P" + std::to_string(c.qty), c.qty);
    placement(id, "A", 3);
    placement(id, "B", 1);
    auto locked = database->lock();
    EXPECT_EQ(stock_placements_fit_to_qty(locked.connection, testing::kOwner, id, now()), c.taken) << c.qty;
    locked.guard.release();
    EXPECT_EQ(placements_of(id), c.left) << c.qty;
  }
  // A product that does not exist counts as 0 on hand.
  placement(product("GONE", 0), "A", 2);
  auto locked = database->lock();
  EXPECT_EQ(stock_placements_fit_to_qty(locked.connection, testing::kOwner, 424242, now()), 0);
}

TEST_F(Placements, TargetCodes) {
  // Walls and labels are only drawn on the map: their shape rules them out as targets even though
  // their kind is zone or bin.
  location("WALL", "zone", 100, std::nullopt, ", shape", ", 'wall'");
  location("LABEL", "bin", 100, std::nullopt, ", shape", ", 'text'");
  // The pickable flag set to 0 does not bar a zone, yet it bars the bin B0 and the shelves of rack
  // RN.
  location("Z1", "zone", 100, std::nullopt, ", pickable", ", 0");
  location("B0", "bin", 100, std::nullopt, ", pickable", ", 0");
  location("B1", "bin");
  // Shelf codes of a rack come from the shelves number in its meta, here 1 to 5. The next racks
  // have a meta that gives no whole number: 5.0, text that is not JSON, and a JSON string in place
  // of an object. Their shelves are all refused.
  location("R1", "rack", 100, std::nullopt, ", meta", ", '{\"shelves\":5}'");
  location("RF", "rack", 100, std::nullopt, ", meta", ", '{\"shelves\":5.0}'");
  location("RB", "rack", 100, std::nullopt, ", meta", ", 'not json'");
  location("RN", "rack", 100, std::nullopt, ", meta, pickable", ", '{\"shelves\":5}', 0");
  location("RS", "rack", 100, std::nullopt, ", meta", ", '\"shelves\"'");
  // Beyond R1's five shelves, but a location in its own right, so the exact code is accepted where
  // R1-6 is refused.
  location("R1-7", "bin", 100);
  struct Case {
    const char* entered;
    std::optional<std::string> expected;
  } cases[] = {
      {"wall", std::nullopt}, {"LABEL", std::nullopt},
      {"z1", "Z1"},           {"B0", std::nullopt},
      {"b1", "B1"},           {"R1", "R1"},
      {"r1-03", "R1-3"},      {"R1-5", "R1-5"},
      {"R1-+5", "R1-5"},      {"R1-0", std::nullopt},
      {"R1-", std::nullopt},  {"R1-x", std::nullopt},
      {"R1-6", std::nullopt}, {"RF-1", std::nullopt},
      {"RB-1", std::nullopt}, {"RN-1", std::nullopt},
      {"RS-1", std::nullopt}, {"R1-7", "R1-7"},
      {"NONE", std::nullopt}, {"R1-99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(target(c.entered), c.expected) << c.entered;
}

// A code without its own location takes the priority of what stands before its last dash: X-1-2
// gets the 3 of X-1, whatever its kind, while X-2 would need a location X and falls to 99999. R1-2
// gets 7 although R1 has no shelf count here, so shelf numbers are not checked as they are for
// target codes. An empty shelf part, as in R1-, gets nothing.
TEST_F(Placements, PickPriorities) {
  location("R1", "rack", 7);
  location("X-1", "bin", 3);
  location("other", "bin", 1, std::nullopt, "", "", testing::kOtherOwner);
  struct Case {
    const char* code;
    std::int64_t expected;
  } cases[] = {{"R1", 7},      {"r1", 7},          {"R1-2", 7},      {"X-1", 3},    {"X-1-2", 3},
               {"X-2", 99999}, {"NOWHERE", 99999}, {"OTHER", 99999}, {"R1-", 99999}};
  for (const auto& c : cases) EXPECT_EQ(priority(c.code), c.expected) << c.code;
}

TEST_F(Placements, JsonAndSummaryNameTheLocations) {
  location("R1", "rack", 10);
  location("B1", "bin", 20);
  auto id = product("P", 10);
  placement(id, "R1-2", 3);
  placement(id, "B1", 2);
  placement(id, "LOOSE", 1);
  auto locked = database->lock();
  // Listed in pick order: priorities 10, 20, then 99999. Placed is 3 + 2 + 1 = 6, which leaves 4
  // of the 10 unplaced. A shelf shows the name and kind of its rack.
  auto summary = stock_placement_summary(locked.connection, testing::kOwner, id);
  EXPECT_EQ(summary, Json::parse(R"({"qty":10,"placed":6,"unplaced":4,"placements":[
    {"code":"R1-2","qty":3,"name":"Miejsce R1","kind":"rack","onMap":true},
    {"code":"B1","qty":2,"name":"Miejsce B1","kind":"bin","onMap":true},
    {"code":"LOOSE","qty":1,"name":null,"kind":null,"onMap":false}]})"));
  EXPECT_EQ(stock_placed_qty(locked.connection, testing::kOwner, 999), 0);
  auto missing = stock_placement_summary(locked.connection, testing::kOwner, 999);
  EXPECT_EQ(missing, Json::parse(R"({"qty":0,"placed":0,"unplaced":0,"placements":[]})"));
}

TEST_F(Placements, SetQtyStoresOutrightAndZeroDeletes) {
  auto id = product("P", 10);
  auto set = [&](const std::string& code, std::int64_t qty) {
    auto locked = database->lock();
    ASSERT_TRUE(stock_placement_set_qty(locked.connection, testing::kOwner, id, code, qty, now()));
  };
  set(" a-1 ", 6);
  set("A-1", 8);
  set("B", 2);
  // The second set replaces the 6 with 8 instead of adding up to 14, and both spellings reach the
  // same row.
  EXPECT_EQ(placements_of(id), "A-1=8,B=2");
  EXPECT_EQ(location_of(id), "A-1");
  set("a-1", 0);
  set("  ", 5);
  EXPECT_EQ(placements_of(id), "B=2");
  EXPECT_EQ(location_of(id), "B");
}

TEST_F(Placements, OtherOwnersAreNeverTouched) {
  auto mine = product("P", 10);
  placement(mine, "A", 5, testing::kOtherOwner);  // a damaged row of another owner under my product
  // Own and foreign rows share product and code, so a match without the owner would turn the 5
  // into 7. The reduce by 10 then finds only the own 2 and must not go on to the other 5;
  // placements_of reads all owners, which is why the foreign row is visible.
  add(mine, "A", 2);
  reduce(mine, 10);
  EXPECT_EQ(placements_of(mine), "A=5");
}

}  // namespace
}  // namespace kx::stockcore
