// stock_location_map and stock_create_starter_layout: the roll-up of
// placements through the tree, checked against straightforward statements
// on a generated warehouse, the unplaced totals, and the fixed layout.
#include "stockcore/warehouse/location_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "stockcore/placements/placements.h"
#include "stockcore/warehouse_fixture.h"

namespace kx::stockcore {
namespace {

using testing::Json;
using testing::query_i64;

// Builds warehouses from locations, products and placements, asks for the map and checks the
// totals on its nodes. A placement counts at the location its code names, either directly or as a
// numbered shelf slot, and from there at every ancestor through parent_id. The unassigned totals
// are worked out separately, per product, as stock minus everything placed. The last tests create
// the fixed starter layout, whose codes and order of insertion they rely on. Fixture calls write
// to the database, so a map has to be fetched again after each change.
class LocationMap : public testing::WarehouseFixture {
 protected:
  Json map() { return ok("stock_location_map"); }
  // The pointer leads into the map passed in, so that map must be kept in a variable while the
  // result is used. A code that is not on the map gives nullptr.
  static const Json* node(const Json& map, const std::string& code) {
    for (const auto& entry : map["nodes"])
      if (entry["code"] == code) return &entry;
    return nullptr;
  }
  // A missing node gives -1 for both numbers, so a mistyped code cannot pass for a location with
  // zero totals.
  static std::pair<std::int64_t, std::int64_t> totals(const Json& map, const std::string& code) {
    const Json* entry = node(map, code);
    if (!entry) return {-1, -1};
    return {(*entry)["productCount"].get<std::int64_t>(), (*entry)["units"].get<std::int64_t>()};
  }
};

TEST_F(LocationMap, StarterLayoutRollsUpAShelfSlotToEveryAncestor) {
  EXPECT_EQ(call("stock_create_starter_layout").body, "null");
  auto p = product("P", 20);
  placement(p, "H1-R01-3", 5);
  auto reply = map();
  using Totals = std::pair<std::int64_t, std::int64_t>;
  // The slot H1-R01-3 counts at the rack H1-R01, and the climb then passes H1-S01 and H1 up to
  // MAG. Each has the same one placement and 5 units.
  for (const char* code : {"H1-R01", "H1-S01", "H1", "MAG"}) EXPECT_EQ(totals(reply, code), Totals(1, 5)) << code;
  // Siblings on the way and the other hall must stay at zero.
  for (const char* code : {"H1-R02", "H1-S02", "H2", "H1-W01"}) EXPECT_EQ(totals(reply, code), Totals(0, 0)) << code;
  // Nodes come by priority, not by tree level, so a parent can follow its children: here H1 and
  // MAG come last of the six.
  std::vector<std::string> first;
  for (std::size_t i = 0; i < 6; ++i) first.push_back(reply["nodes"][i]["code"]);
  EXPECT_EQ(first, (std::vector<std::string>{"H1-W01", "H2-S01", "H1-S01", "H1-S02", "H1", "MAG"}));
  EXPECT_EQ(reply["unassignedProducts"], 1);
  // 20 in stock minus 5 placed.
  EXPECT_EQ(reply["unassignedUnits"], 15);
  const Json* wall = node(reply, "H1-W01");
  ASSERT_NE(wall, nullptr);
  // The stored text comes back as parsed JSON, not as a string inside JSON.
  EXPECT_EQ((*wall)["meta"], Json::parse(R"({"pts":[[496,96],[496,560],[440,656]]})"));
  EXPECT_EQ((*wall)["shape"], "wall");
  EXPECT_EQ((*wall)["pickable"], false);
  EXPECT_EQ((*wall)["parentId"], location_id("H1"));
  EXPECT_EQ(reply["nodes"].size(), 24u);
}

TEST_F(LocationMap, PlacementsCountWhereTheirCodeNamesALocation) {
  auto rack = location("H1-R01", "rack");
  auto other = location("X-1", "bin");
  (void)other;
  // Its code is a prefix of X-1, and it is not the parent of X-1. A match by prefix alone would
  // wrongly give it the 7 units below.
  location("X", "zone");
  (void)rack;
  auto p = product("P", 100);
  auto old = product("OLD", 100, true);
  placement(p, "h1-r01", 2);    // counts
  placement(p, "H1-R01-2", 3);  // a shelf slot: counts
  placement(p, "H1-R01-4", 4);  // another slot: a second row
  placement(p, "H1-R01-A", 5);  // nowhere
  placement(p, "H1-R01-", 6);   // nowhere
  placement(p, "X-1-2", 7);     // names X-1, never X
  placement(p, "ZERO", 0);      // a zero row counts nowhere
  placement(old, "H1-R01", 8);  // archived: nowhere
  auto reply = map();
  using Totals = std::pair<std::int64_t, std::int64_t>;
  // One product in three rows gives a productCount of 3: rows are counted, not distinct products.
  // The units are 2 + 3 + 4 = 9.
  EXPECT_EQ(totals(reply, "H1-R01"), Totals(3, 9));
  EXPECT_EQ(totals(reply, "X-1"), Totals(1, 7));
  EXPECT_EQ(totals(reply, "X"), Totals(0, 0));
  // 100 on hand, 27 placed (the uncounted codes still count as placed).
  EXPECT_EQ(reply["unassignedProducts"], 1);
  // Placed are 2 + 3 + 4 + 5 + 6 + 7 + 0 = 27, which leaves 73. The archived product's own
  // remainder is left out.
  EXPECT_EQ(reply["unassignedUnits"], 73);
}

TEST_F(LocationMap, UnplacedTotalsAndNodeFields) {
  auto ten = product("TEN", 10);
  placement(ten, "A", 4);
  auto three = product("THREE", 3);
  // More is placed than is in stock, 5 against 3. The -2 must not be set off against the 6 units
  // left of TEN, and the same holds for the negative stock of NEG.
  placement(three, "A", 5);
  product("NEG", -4);
  product("OLD", 9, true);
  product("THEIRS", 50, false, testing::kOtherOwner);
  auto reply = map();
  // With no location at all the nodes are an empty array, not null. The placements at A still
  // count as placed, although no location has that code.
  EXPECT_EQ(reply["nodes"], Json::array());
  EXPECT_EQ(reply["unassignedProducts"], 1);
  EXPECT_EQ(reply["unassignedUnits"], 6);
  // The last two arguments add columns and their values to the insert. This is how a broken meta
  // text, which has no other way in here, reaches the table.
  location("BAD", "bin", 1, std::nullopt, ", meta, pos_x, rotation", ", '{not json', 12.5, 90");
  // Inserted ahead of B-NAME with the same priority, so the order by name differs from the order
  // of insertion.
  location("LATER", "bin", 2);
  location("B-NAME", "bin", 2);
  reply = map();
  ASSERT_EQ(reply["nodes"].size(), 3u);
  EXPECT_EQ(reply["nodes"][0]["code"], "BAD");
  // An unreadable meta becomes null on its own node and does not fail the whole map.
  EXPECT_EQ(reply["nodes"][0]["meta"], nullptr);
  EXPECT_EQ(reply["nodes"][0]["x"], 12.5);
  EXPECT_EQ(reply["nodes"][0]["rotation"], 90.0);
  EXPECT_EQ(reply["nodes"][1]["name"], "Miejsce B-NAME");  // equal priorities in name order
  EXPECT_EQ(reply["nodes"][2]["name"], "Miejsce LATER");
}

// Racks share their meta texts: each node still carries its own, re-written
// as JSON (keys in order, no blanks), a broken one as null.
TEST_F(LocationMap, MetaTextsSharedByNodesAreEachWritten) {
  const std::vector<std::pair<std::string, std::string>> metas = {
      {"R1", R"({"shelves":6})"}, {"R2", R"({ "shelves" : 6 })"},
      {"R3", R"({"shelves":6})"}, {"R4", R"({"tiers":3,"shelves":2})"},
      {"R5", "{not json"},        {"R6", R"({"shelves":6})"}};
  // Rising priorities make the nodes come back in the order of the list, which the comparison by
  // position below needs.
  for (std::size_t i = 0; i < metas.size(); ++i)
    location(metas[i].first, "rack", static_cast<int>(i + 1), std::nullopt, ", meta", ", '" + metas[i].second + "'");
  auto reply = map();
  ASSERT_EQ(reply["nodes"].size(), metas.size());
  std::vector<std::string> written;
  for (const auto& node : reply["nodes"]) written.push_back(node["meta"].dump());
  EXPECT_EQ(written, (std::vector<std::string>{R"({"shelves":6})", R"({"shelves":6})", R"({"shelves":6})",
                                               R"({"shelves":2,"tiers":3})", "null", R"({"shelves":6})"}));
}

TEST_F(LocationMap, ParentLinksThatLoopEndTheClimb) {
  auto a = location("A", "zone");
  auto b = location("B", "zone", 100, a);
  // The loop is closed by a direct update, since A has to exist before B can name it as parent.
  testing::exec(*database,
                "UPDATE stock_locations SET parent_id = " + std::to_string(b) + " WHERE id = " + std::to_string(a));
  auto self = location("SELF", "zone");
  testing::exec(*database, "UPDATE stock_locations SET parent_id = id WHERE id = " + std::to_string(self));
  auto p = product("P", 10);
  placement(p, "B", 2);
  placement(p, "SELF", 3);
  auto reply = map();
  using Totals = std::pair<std::int64_t, std::int64_t>;
  // The 2 units at B climb to A, whose parent is B again. Each location counts them once: a second
  // round would give 4, and a climb without a stop would not end.
  EXPECT_EQ(totals(reply, "A"), Totals(1, 2));
  EXPECT_EQ(totals(reply, "B"), Totals(1, 2));
  // A location that is its own parent counts its placement a single time as well.
  EXPECT_EQ(totals(reply, "SELF"), Totals(1, 3));
}

// A generated warehouse: a random tree and placements at exact codes, lower
// case codes, shelf slots and codes that name nothing. The test records which
// location each placement names; the oracle rolls them up with a recursive
// statement.
TEST_F(LocationMap, AggregatesMatchStraightforwardStatements) {
  // The fixed seed gives the same warehouse on every run, so a failure can be repeated. Adding,
  // removing or moving a draw changes everything generated after it.
  std::mt19937 random(33);
  constexpr int kLocations = 150;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kLocations; ++i) {
    std::optional<std::int64_t> parent;
    // Parents are drawn from locations made earlier, so the tree cannot contain a loop. About one
    // location in five is left without a parent.
    if (i > 0 && random() % 5 != 0) parent = ids[random() % ids.size()];
    ids.push_back(location("L" + std::to_string(i), "zone", 1 + random() % 50, parent));
  }
  // Holds the expected link from placement to location, written down while generating. The check
  // therefore does not depend on how the map reads codes.
  testing::exec(*database, "CREATE TABLE names (placement_id INTEGER, location_id INTEGER)");
  for (int n = 0; n < 60; ++n) {
    bool archived = random() % 6 == 0;
    auto p = product("P" + std::to_string(n), random() % 40, archived);
    for (int k = 0; k < 6; ++k) {
      int target = random() % kLocations;
      std::string code;
      // Assumed to name the target until a case below says otherwise by resetting it.
      std::optional<std::int64_t> names = ids[target];
      switch (random() % 5) {
        case 0: code = "L" + std::to_string(target); break;
        case 1: code = "l" + std::to_string(target); break;
        case 2: code = "L" + std::to_string(target) + "-" + std::to_string(1 + random() % 9); break;
        case 3:
          code = "L" + std::to_string(target) + "-Q";
          names.reset();
          break;
        default:
          code = "NOWHERE-" + std::to_string(k);
          names.reset();
          break;
      }
      // The generator's numbers are unsigned, so the cast comes before the subtraction to make 0 -
      // 1 a real -1.
      std::int64_t qty = static_cast<std::int64_t>(random() % 7) - 1;  // -1 .. 5
      // A code this product already has is skipped. The comparison is exact, so L5 and l5 can both
      // appear for one product.
      if (query_i64(*database, "SELECT COUNT(*) FROM stock_product_locations WHERE product_id = " + std::to_string(p) +
                                   " AND code = " + testing::sql_quote(code)) > 0)
        continue;
      placement(p, code, qty);
      // MAX(id) means the placement added on the line before, so nothing may be inserted in
      // between. Rows of zero or less and those of archived products are placed but not recorded,
      // because the map must not count them.
      if (names && qty > 0 && !archived)
        testing::exec(*database, "INSERT INTO names VALUES ((SELECT MAX(id) FROM stock_product_locations), " +
                                     std::to_string(*names) + ")");
    }
  }
  // Guards against a run in which hardly any placement names a location: the totals would be
  // nearly all zero and the comparison would show little.
  ASSERT_GT(query_i64(*database, "SELECT COUNT(*) FROM names"), 50);
  auto reply = map();
  ASSERT_EQ(reply["nodes"].size(), static_cast<std::size_t>(kLocations));
  for (const auto& entry : reply["nodes"]) {
    // Goes down from the node where the map climbs up from the placement. Both must reach the same
    // rows, since a placement counts at a node exactly when its location is the node itself or
    // lies below it.
    std::string below = "WITH RECURSIVE below(id) AS (SELECT " + std::to_string(entry["id"].get<std::int64_t>()) +
                        " UNION SELECT s.id FROM stock_locations s JOIN below ON s.parent_id = below.id) ";
    auto count = query_i64(*database, below + "SELECT COUNT(*) FROM names WHERE location_id IN below");
    auto units = query_i64(*database, below +
                                          "SELECT COALESCE(SUM(l.qty), 0) FROM names n JOIN stock_product_locations l "
                                          "ON l.id = n.placement_id WHERE n.location_id IN below");
    EXPECT_EQ(entry["productCount"], count) << entry["code"];
    EXPECT_EQ(entry["units"], units) << entry["code"];
  }
  // The remainder of each active product. Every placement enters the sum, those naming nothing and
  // negative ones included: stock 10 with rows of 5 and -1 leaves 6.
  std::string excess =
      "SELECT p.qty - COALESCE((SELECT SUM(qty) FROM stock_product_locations l WHERE l.product_id = p.id), 0) AS d "
      "FROM stock_products p WHERE p.archived_at IS NULL";
  // Filtering before adding up keeps products with more placed than in stock from lowering the
  // total.
  EXPECT_EQ(reply["unassignedProducts"], query_i64(*database, "SELECT COUNT(*) FROM (" + excess + ") WHERE d >= 1"));
  EXPECT_EQ(reply["unassignedUnits"],
            query_i64(*database, "SELECT COALESCE(SUM(d), 0) FROM (" + excess + ") WHERE d >= 1"));
  // Ordered by priority, then name.
  for (std::size_t i = 1; i < reply["nodes"].size(); ++i) {
    const auto& a = reply["nodes"][i - 1];
    const auto& b = reply["nodes"][i];
    // Names compare as text, so the name for L10 sorts ahead of the one for L2.
    EXPECT_TRUE(a["priority"] < b["priority"] || (a["priority"] == b["priority"] && a["name"] <= b["name"]));
  }
}

TEST_F(LocationMap, StarterLayoutOnlyOnAnEmptyMap) {
  EXPECT_EQ(call("stock_create_starter_layout").body, "null");
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations WHERE owner = 'owner-a'"), 24);
  // Ordering by id shows the order of insertion. Each parent comes before its children, whose
  // parent_id needs the parent's id.
  EXPECT_EQ(testing::query_text(*database,
                                "SELECT GROUP_CONCAT(code, ' ') FROM (SELECT code FROM stock_locations ORDER BY id)"),
            "MAG H1 H1-S01 H1-S02 H1-W01 H1-R01 H1-R02 H1-R03 H1-R04 H1-R05 H1-R06 H1-P01 H1-P02 H1-P03 H1-P04 "
            "H1-P05 H1-P06 H2 H2-S01 H2-R01 H2-R02 H2-R03 H2-P01 H2-P02");
  EXPECT_EQ(testing::query_text(*database, "SELECT meta FROM stock_locations WHERE code = 'H1-P01'"), "{\"tiers\":3}");
  EXPECT_EQ(testing::query_text(*database, "SELECT COUNT(*) FROM stock_locations WHERE meta IS NOT NULL"), "9");
  EXPECT_EQ(testing::query_text(*database,
                                "SELECT parent_id = (SELECT id FROM stock_locations WHERE code = 'H2') "
                                "FROM stock_locations WHERE code = 'H2-P01'"),
            "1");
  EXPECT_EQ(failure("stock_create_starter_layout"), "Mapa magazynu już istnieje");
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations"), 24);
  // Another owner with a single location of any kind is refused as well.
  app_settings_set(*database, "srv_user_id", testing::kOtherOwner);
  // One location is enough for the refusal; it need not come from the starter layout.
  location("ONE", "bin", 100, std::nullopt, "", "", testing::kOtherOwner);
  EXPECT_EQ(failure("stock_create_starter_layout"), "Mapa magazynu już istnieje");
  testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(failure("stock_create_starter_layout"), "err_server_no_session");
  EXPECT_EQ(failure("stock_location_map"), "err_server_no_session");
}

TEST_F(LocationMap, StarterLayoutTargets) {
  ASSERT_TRUE(call("stock_create_starter_layout").ok);
  // A target comes back in upper case. Rack H1-R01 has slots up to 4, so slot 5 gives nothing,
  // while H2-R01 is a target itself but its slot 1 is not. The wall, the hall and the warehouse
  // take no goods.
  struct Case {
    const char* code;
    std::optional<std::string> target;
  } cases[] = {{"H1-R01-1", "H1-R01-1"},   {"h1-r01-4", "H1-R01-4"}, {"H1-R01-5", std::nullopt},
               {"H2-R01-1", std::nullopt}, {"H2-R01", "H2-R01"},     {"H1-S01", "H1-S01"},
               {"H2-S01", "H2-S01"},       {"H1-W01", std::nullopt}, {"MAG", std::nullopt},
               {"H1", std::nullopt},       {"H1-P03", "H1-P03"}};
  auto locked = database->lock();
  for (const auto& c : cases)
    EXPECT_EQ(stock_placement_target_code(locked.connection, testing::kOwner, c.code), c.target) << c.code;
}

TEST_F(LocationMap, StarterLayoutStopsAtAFailingInsert) {
  // Lets the inserts ahead of H1-R03 through and fails that one.
  testing::exec(*database,
                "CREATE TRIGGER refuse BEFORE INSERT ON stock_locations WHEN NEW.code = 'H1-R03' "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(failure("stock_create_starter_layout"), "Tworzenie mapy: disk full");
  // MAG, H1, H1-S01, H1-S02, H1-W01, H1-R01 and H1-R02 were inserted before the failure, and they
  // stay.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations"), 7);
  // Those seven rows make the map non-empty, so a second attempt meets the ordinary refusal.
  EXPECT_EQ(failure("stock_create_starter_layout"), "Mapa magazynu już istnieje");
}

}  // namespace
}  // namespace kx::stockcore
