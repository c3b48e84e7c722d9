// The warehouse commands on a generated register of 20,000 products, a
// warehouse of 5,000 locations (a warehouse, 4 halls, 40 zones, 1,955 racks
// with 6 shelves each and 3,000 bins) and 50,000 placements at racks, their
// shelves and bins; each command dispatched through the router as the
// interface calls it, reply writing included, beside a floor that runs the
// bare statements of the command with sqlite3 alone in the same process.
// Targets (medians): stock_location_map < 50 ms; stock_location_contents of
// a zone and a placement move each within 2 x their floors.
//
//   cmake --build build --target kx_stockcore_warehouse_bench && build/bench/stockcore/kx_stockcore_warehouse_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_register.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "stockcore/warehouse/warehouse_commands.h"

namespace {

using namespace kx;

constexpr int kProducts = 20'000;
constexpr int kZones = 40;
// Brings the register to 5,000 locations: 1 warehouse + 4 halls + 40 zones + 1,955 racks + 3,000
// bins. Shelves are not counted, as they get no row of their own.
constexpr int kRacks = 1'955;
constexpr int kBins = 3'000;
constexpr int kPlacements = 50'000;

// Built once and shared by all benchmarks of this program, so the changes made by the moves stay
// visible to whatever runs after them.
struct Warehouse {
  bench::FreshRegister fresh;
  AppContext context;
  std::unique_ptr<Router> router;
  // Filled in by seed; the payload of the move needs a real product id.
  std::int64_t moving_product = 0;
};

// Stops the program on any SQL error, printing the message and the statement that caused it.
void must(sqlite3* connection, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", error ? error : "?", sql.c_str());
    std::abort();
  }
}

// Every step of the fill is a prepared statement bound in a loop.
void seed(sqlite3* connection, std::int64_t& moving_product) {
  // One transaction covers the whole fill, which spares a commit for each of the many inserts.
  must(connection, "BEGIN");
  // Returns the new row's id, which the caller passes on as the parent of the next level down.
  // Only the top location has no parent, and only racks carry meta.
  auto insert_location = [&](std::optional<std::int64_t> parent, const char* kind, const std::string& code,
                             int priority, const char* meta) {
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT INTO stock_locations (owner, parent_id, kind, name, code, priority, pos_x, pos_y, width, height, "
        "meta, created_at) VALUES ('owner-a', ?1, ?2, ?3, ?4, ?5, 10, 10, 96, 96, ?6, '2026-01-01T00:00:00+00:00')");
    (void)statement->bind_all(parent, std::string_view(kind), "Miejsce " + code, code, priority,
                              meta ? std::optional<std::string>(meta) : std::nullopt);
    (void)statement->execute();
    return sqlite3_last_insert_rowid(connection);
  };
  std::mt19937 random(15);
  // The tree is filled from the top, because a child can't be inserted before its parent's id is
  // known.
  auto mag = insert_location(std::nullopt, "warehouse", "MAG", 10, nullptr);
  std::vector<std::int64_t> halls, zones;
  for (int h = 0; h < 4; ++h) halls.push_back(insert_location(mag, "building", "H" + std::to_string(h), 10, nullptr));
  // Zones go round the four halls, ten to each, with priorities 5 to 7.
  for (int z = 0; z < kZones; ++z)
    zones.push_back(insert_location(halls[z % 4], "zone", "Z" + std::to_string(z), 5 + z % 3, nullptr));
  // Every code a placement may name: 1,955 racks with 7 codes each and 3,000 bins, 16,685 in all.
  std::vector<std::string> codes;
  // Racks go round the zones, so R7, R47 and R87 all stand in Z7. Since 1,955 is 48 x 40 + 35, the
  // first 35 zones hold 49 racks and the other five 48.
  for (int r = 0; r < kRacks; ++r) {
    std::string code = "R" + std::to_string(r);
    insert_location(zones[r % kZones], "rack", code, 10 + r % 20, R"({"shelves":6})");
    codes.push_back(code);
    // A shelf exists only as a code such as "R7-2" in a placement. The loop's 6 has to agree with
    // the shelves number in the rack's meta.
    for (int s = 1; s <= 6; ++s) codes.push_back(code + "-" + std::to_string(s));
  }
  for (int b = 0; b < kBins; ++b) {
    std::string code = "B" + std::to_string(b);
    insert_location(zones[b % kZones], "bin", code, 30 + b % 10, nullptr);
    codes.push_back(code);
  }
  for (int p = 0; p < kProducts; ++p) {
    // Each product holds 20 to 99 units; every fiftieth is archived, 400 in total.
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT INTO stock_products (owner, sku, name, qty, created_at, archived_at) VALUES ('owner-a', ?1, ?2, ?3, "
        "'2026-01-01T00:00:00+00:00', ?4)");
    (void)statement->bind_all("SKU-" + std::to_string(p), "Produkt " + std::to_string(p),
                              static_cast<std::int64_t>(20 + random() % 80),
                              p % 50 == 0 ? std::optional<std::string>("2026-02-01T00:00:00+00:00") : std::nullopt);
    (void)statement->execute();
  }
  int stored = 0;
  while (stored < kPlacements) {
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT OR IGNORE INTO stock_product_locations (owner, product_id, code, qty, updated_at) "
        "VALUES ('owner-a', ?1, ?2, ?3, '2026-01-01T00:00:00+00:00')");
    (void)statement->bind_all(static_cast<std::int64_t>(1 + random() % kProducts), codes[random() % codes.size()],
                              static_cast<std::int64_t>(1 + random() % 8));
    auto changed = statement->execute();
    // An ignored duplicate of product and code reports no change and isn't counted, so the loop
    // draws again until 50,000 rows are in.
    if (changed && *changed == 1) ++stored;
  }
  // The product the move benchmark shuttles: 3 placements, 40 units at R7-2.
  moving_product = 7;
  must(connection, "UPDATE stock_products SET qty = 100, archived_at = NULL WHERE id = 7");
  must(connection, "DELETE FROM stock_product_locations WHERE product_id = 7");
  must(connection,
       "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) VALUES "
       "('owner-a', 7, 'R7-2', 40, 'x'), ('owner-a', 7, 'B12', 5, 'x'), ('owner-a', 7, 'R9', 3, 'x')");
  must(connection, "COMMIT");
  // Gathers planner statistics over the finished data, used by commands and floors alike.
  must(connection, "ANALYZE");
}

// The first benchmark to call this pays for the seeding, ahead of its timed loop; later calls
// return the same instance.
Warehouse& warehouse() {
  static Warehouse instance;
  static bool built = [] {
    Warehouse& w = instance;
    w.fresh = bench::fresh_register("kx-bench-warehouse-");
    if (!w.fresh.database) std::abort();
    {
      // The lock lasts only for the seeding and is released at the end of the block, before any
      // dispatch.
      auto locked = w.fresh.database->lock();
      seed(locked.connection, w.moving_product);
    }
    // Has to come before the router, which is built from the context.
    w.context.database = w.fresh.database;
    w.router = std::make_unique<Router>(w.context);
    stockcore::register_stock_warehouse_commands(*w.router);
    std::fprintf(stderr, "seeded %d products, %d locations, %d placements\n", kProducts,
                 1 + 4 + kZones + kRacks + kBins, kPlacements);
    return true;
  }();
  (void)built;
  return instance;
}

// For commands with the same payload on every pass; the move alternates its payload and so has a
// loop of its own.
void run_command(benchmark::State& state, const std::string& name, const nlohmann::json& payload) {
  Warehouse& w = warehouse();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh failure on every pass, so an answer left from the pass before can't hide a missing
    // one.
    CommandReply reply = CommandReply::failure("no reply");
    w.router->dispatch(CommandMessage{name, payload},
                       ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    if (!reply.ok) state.SkipWithError(reply.body.c_str());
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// Steps every row of each statement, reading the columns as text or numbers.
struct Floor {
  sqlite3* connection;
  std::vector<sqlite3_stmt*> statements;
  explicit Floor(sqlite3* c) : connection(c) {}
  // Runs before the lock declared ahead of it is released, so the statements are finalized under
  // the lock.
  ~Floor() {
    for (auto* statement : statements) sqlite3_finalize(statement);
  }
  // Aborts on SQL that doesn't prepare, so callers always get a usable statement, which remains
  // the Floor's to finalize.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n%s\n", sqlite3_errmsg(connection), sql);
      std::abort();
    }
    statements.push_back(statement);
    return statement;
  }
  // Serves writes as well as reads: BEGIN or an UPDATE returns no row, finishes in its first step
  // and adds 0.
  static std::int64_t run(sqlite3_stmt* statement) {
    std::int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      int columns = sqlite3_column_count(statement);
      for (int i = 0; i < columns; ++i) {
        // Text adds its length, plus 1 if it isn't empty: "R7-2" gives 5. Looking at the first
        // character makes SQLite hand out the text itself and not only its size.
        if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
          sum += sqlite3_column_bytes(statement, i) + (sqlite3_column_text(statement, i)[0] != 0);
        else
          sum += sqlite3_column_int64(statement, i);
      }
    }
    // Also what allows the move's floor to bind another code to the same statement on the next
    // pass.
    sqlite3_reset(statement);
    return sum;
  }
};

void BM_LocationMap(benchmark::State& state) { run_command(state, "stock_location_map", nlohmann::json::object()); }

// The map's three reads, stepped bare.
void BM_LocationMapFloor(benchmark::State& state) {
  Warehouse& w = warehouse();
  // Taken once around the loop, so locking is left out of the floor but remains part of what the
  // command is measured with.
  auto locked = w.fresh.database->lock();
  Floor floor(locked.connection);
  auto* locations = floor.prepare(
      "SELECT id, parent_id, kind, name, code, color, capacity, pickable, priority, pos_x, pos_y, width, height, "
      "shape, rotation, meta FROM stock_locations WHERE owner = 'owner-a' ORDER BY priority, name");
  auto* placements = floor.prepare("SELECT product_id, code, qty FROM stock_product_locations WHERE owner = 'owner-a'");
  // The 19,600 products that aren't archived; set against the placements, their quantities show
  // how much is not yet placed.
  auto* unplaced = floor.prepare("SELECT id, qty FROM stock_products WHERE owner = 'owner-a' AND archived_at IS NULL");
  for (auto _ : state) {
    benchmark::DoNotOptimize(Floor::run(locations) + Floor::run(placements) + Floor::run(unplaced));
  }
}

void BM_LocationContentsZone(benchmark::State& state) {
  // The seeded code is "Z7", so the lower-case request also exercises matching without regard to
  // case. The zone holds 49 racks with 7 codes each and 75 bins, 418 codes of 16,685, or roughly
  // 1,250 of the 50,000 placements.
  run_command(state, "stock_location_contents", {{"code", "z7"}});
}

// The contents' two reads, stepped bare.
void BM_LocationContentsFloor(benchmark::State& state) {
  Warehouse& w = warehouse();
  auto locked = w.fresh.database->lock();
  Floor floor(locked.connection);
  // Neither read is limited to the zone: this one brings the whole tree, whose parent ids are what
  // lead from a rack or bin up to its zone.
  auto* locations = floor.prepare("SELECT id, parent_id, code FROM stock_locations WHERE owner = 'owner-a'");
  // In SQLite a CROSS JOIN fixes the nesting, so placements form the outer loop and each one looks
  // up its product by id.
  auto* rows = floor.prepare(
      "SELECT l.product_id, p.sku, p.name, p.image_url, l.code, l.qty FROM stock_product_locations l "
      "CROSS JOIN stock_products p ON p.id = l.product_id AND p.owner = l.owner "
      "WHERE l.owner = 'owner-a' AND l.qty > 0 AND p.archived_at IS NULL");
  for (auto _ : state) benchmark::DoNotOptimize(Floor::run(locations) + Floor::run(rows));
}

// One unit from R7-2 to B12 and back on alternate calls.
void BM_PlacementMove(benchmark::State& state) {
  Warehouse& w = warehouse();
  // Starts again at true whenever the benchmark function is entered. A run with an odd number of
  // passes therefore leaves one unit at B12, and the 40 units seeded at R7-2 are there to cover
  // such runs.
  bool forth = true;
  for (auto _ : state) {
    nlohmann::json payload = {{"productId", w.moving_product},
                              {"fromCode", forth ? "R7-2" : "B12"},
                              {"toCode", forth ? "B12" : "R7-2"},
                              {"qty", 1}};
    CommandReply reply = CommandReply::failure("no reply");
    w.router->dispatch(CommandMessage{"stock_move_placement", payload},
                       ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    if (!reply.ok) state.SkipWithError(reply.body.c_str());
    benchmark::DoNotOptimize(reply);
    forth = !forth;
  }
}

// The statements a move of a product with three placements runs, bare: the
// target check, the source read, the transaction with the two writes and the
// location recompute (the placements and their three priorities), then the
// summary (quantity, placed sum, placements with priorities and names).
void BM_PlacementMoveFloor(benchmark::State& state) {
  Warehouse& w = warehouse();
  // The loop opens its own transaction on this connection, so nothing else may have one open
  // meanwhile; the lock is held throughout.
  auto locked = w.fresh.database->lock();
  Floor floor(locked.connection);
  // Finds a row for B12 but none for R7-2, since only the rack R7 is in stock_locations. A zone is
  // accepted even if it isn't pickable.
  auto* target = floor.prepare(
      "SELECT code FROM stock_locations WHERE owner = 'owner-a' AND UPPER(code) = UPPER(?1) "
      "AND shape NOT IN ('wall', 'text') AND (pickable <> 0 OR kind = 'zone') LIMIT 1");
  // Only the column is upper-cased, so the code bound here must already be in upper case, as all
  // those used below are.
  auto* source = floor.prepare(
      "SELECT qty FROM stock_product_locations WHERE owner = 'owner-a' AND product_id = 7 AND UPPER(code) = ?1 "
      "LIMIT 1");
  auto* begin = floor.prepare("BEGIN");
  // The condition on qty keeps the source from going below zero: with nothing there, no row is
  // changed.
  auto* take = floor.prepare(
      "UPDATE stock_product_locations SET qty = qty - 1, updated_at = 'x' WHERE owner = 'owner-a' "
      "AND product_id = 7 AND UPPER(code) = ?1 AND qty >= 1");
  // Drops the source's row once its last unit is gone; as long as units remain it matches nothing,
  // yet its cost still counts.
  auto* emptied_source = floor.prepare(
      "DELETE FROM stock_product_locations WHERE owner = 'owner-a' AND product_id = 7 AND UPPER(code) = ?1 "
      "AND qty <= 0");
  // B12 already has a row, so its 5 units become 6 instead of a second row appearing. The conflict
  // clause needs a unique key on owner, product and code. MAX with two arguments is SQLite's
  // scalar form and stops the sum at 0.
  auto* add = floor.prepare(
      "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) VALUES ('owner-a', 7, ?1, 1, "
      "'x') ON CONFLICT(owner, product_id, code) DO UPDATE SET qty = MAX(stock_product_locations.qty + 1, 0), "
      "updated_at = 'x'");
  auto* emptied_target = floor.prepare(
      "DELETE FROM stock_product_locations WHERE owner = 'owner-a' AND product_id = 7 AND code = ?1 AND qty <= 0");
  auto* placements = floor.prepare(
      "SELECT code, qty FROM stock_product_locations WHERE owner = 'owner-a' AND product_id = 7 AND qty > 0");
  auto* priority =
      floor.prepare("SELECT priority FROM stock_locations WHERE owner = 'owner-a' AND UPPER(code) = UPPER(?1) LIMIT 1");
  auto* location = floor.prepare("UPDATE stock_products SET location = ?1 WHERE id = 7 AND owner = 'owner-a'");
  auto* commit = floor.prepare("COMMIT");
  auto* qty = floor.prepare("SELECT qty FROM stock_products WHERE id = 7 AND owner = 'owner-a'");
  auto* placed = floor.prepare(
      "SELECT COALESCE(SUM(qty), 0) FROM stock_product_locations WHERE owner = 'owner-a' AND product_id = 7 "
      "AND qty > 0");
  auto* label = floor.prepare(
      "SELECT name, kind FROM stock_locations WHERE owner = 'owner-a' AND UPPER(code) = UPPER(?1) LIMIT 1");
  // SQLITE_TRANSIENT makes SQLite copy the text. Returning the statement lets the call sit inside
  // Floor::run, whose reset after each run is what makes the next binding possible.
  auto bind = [](sqlite3_stmt* statement, const char* text) {
    sqlite3_bind_text(statement, 1, text, -1, SQLITE_TRANSIENT);
    return statement;
  };
  // Prefix codes of the shelf slots, looked up when the slot itself is none.
  const char* held[] = {"R7-2", "R7", "B12", "R9"};
  bool forth = true;
  for (auto _ : state) {
    const char* from = forth ? "R7-2" : "B12";
    const char* to = forth ? "B12" : "R7-2";
    // Both checks come before BEGIN, so the transaction holds only the move and the location
    // recompute.
    std::int64_t sum = Floor::run(bind(target, to)) + Floor::run(bind(source, from));
    // From here to the commit the product's placed total drops to 47 and returns to 48; the
    // transaction keeps others from seeing the state between.
    Floor::run(begin);
    Floor::run(bind(take, from));
    Floor::run(bind(emptied_source, from));
    Floor::run(bind(add, to));
    Floor::run(bind(emptied_target, to));
    // Read inside the transaction, so it already sees the unit at its new place.
    sum += Floor::run(placements);
    for (const char* code : held) sum += Floor::run(bind(priority, code));
    // Bound to the same code in both directions, so every pass does the same write.
    Floor::run(bind(location, "R7-2"));
    Floor::run(commit);
    // The summary is read after the commit, with the placements fetched a second time.
    sum += Floor::run(qty) + Floor::run(placed) + Floor::run(placements);
    for (const char* code : held) sum += Floor::run(bind(priority, code)) + Floor::run(bind(label, code));
    benchmark::DoNotOptimize(sum);
    // Sends the unit back on the next pass, so the quantities swing between two states and don't
    // drift within a run.
    forth = !forth;
  }
}

// Registered ahead of the moves, and benchmarks run in that order by default, so the map and the
// zone are read before any unit has been shuttled.
BENCHMARK(BM_LocationMap)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LocationMapFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LocationContentsZone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LocationContentsFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Reported in microseconds, as a move touches a handful of rows where the reads above go through
// thousands.
BENCHMARK(BM_PlacementMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlacementMoveFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
