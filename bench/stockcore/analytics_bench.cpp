// The stock analytics commands on a generated register of 20,000 products
// (unit values on most), 50,000 placements, 100,000 shipped orders already
// taken off stock (1 to 5 lines each) and a journal of 500,000 movements, of
// which 50,000 fall in the last 90 days; each command dispatched through the
// router as the interface calls it, reply writing included, beside a floor
// that steps the command's bare statements with sqlite3 alone in the same
// process. Targets (medians): stock_overview < 50 ms; stock_movements for 90
// days < 100 ms (the first page, then a reason and a search filter).
//
//   cmake --build build --target kx_stockcore_analytics_bench && build/bench/stockcore/kx_stockcore_analytics_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_register.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "stockcore/analytics/analytics_commands.h"
#include "support/time.h"

namespace {

using namespace kx;

// Seeding assumes the ids in the new table run from 1 to this count: placements and movements draw
// their product as 1 + random() % kProducts.
constexpr int kProducts = 20'000;
constexpr int kPlacements = 50'000;
constexpr int kOrders = 100'000;
constexpr int kMovements = 500'000;
// Counts towards kMovements, not on top of it: the last 50,000 of the 500,000 are the recent ones,
// which leaves 450,000 older.
constexpr int kRecentMovements = 50'000;

// Shared state of all the benchmarks here. Members are destroyed in reverse order, so the router
// goes before the context and the register it was built from.
struct Register {
  bench::FreshRegister fresh;
  AppContext context;
  std::unique_ptr<Router> router;
  // Start of the period as text in the format the journal rows were written in, so the floor can
  // compare it with created_at directly.
  std::string since_90_days;
};

// Aborts on the first SQL error, since timings over a half-filled register would mean nothing.
void must(sqlite3* connection, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", error ? error : "?", sql.c_str());
    std::abort();
  }
}

// Fills every table in one transaction. The generator's seed is constant, so a given build draws
// the same values on each run; only the timestamps move, with now.
void seed(sqlite3* connection, WallTime now) {
  // A reason is picked evenly from the eight entries, so repeating one weights it: sales make up
  // about 3/8 of the journal, or some 18,750 of the 50,000 recent movements.
  static const char* kReasons[] = {"sale", "sale", "sale", "receipt", "adjust", "count", "import", "return"};
  std::mt19937 random(114);
  must(connection, "BEGIN");
  for (int p = 0; p < kProducts; ++p) {
    // Quantities run from -5 to 54, so some products are below zero. Every fifth has a minimum of
    // 3, the others 0. Every fiftieth is archived, 400 in all, which leaves 19,600 for the
    // overview to read.
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT INTO stock_products (owner, sku, name, unit_value, qty, min_qty, created_at, archived_at) "
        "VALUES ('owner-a', ?1, ?2, ?3, ?4, ?5, '2025-01-01T00:00:00+00:00', ?6)");
    std::optional<std::string> unit;
    // Every seventh product keeps a null unit value, 2,858 in total. The rest mix two decimal
    // separators: an odd p gets a comma, as in "120,50", an even one a point, as in "120.99".
    if (p % 7 != 0) unit = std::to_string(1 + random() % 300) + (p % 2 ? ",50" : ".99");
    (void)statement->bind_all("SKU-" + std::to_string(p), "Produkt " + std::to_string(p), unit,
                              static_cast<std::int64_t>(random() % 60) - 5,
                              static_cast<std::int64_t>(p % 5 == 0 ? 3 : 0),
                              p % 50 == 0 ? std::optional<std::string>("2026-02-01T00:00:00+00:00") : std::nullopt);
    (void)statement->execute();
    // Product p has row id p + 1 because the table started empty, so "offer-0" belongs to product
    // 1. The order lines below name their products through these offer ids.
    auto link = Statement::prepare_cached(
        connection,
        "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) "
        "VALUES ('owner-a', ?1, 'allegro', ?2, 'sklep')");
    (void)link->bind_all(static_cast<std::int64_t>(p + 1), "offer-" + std::to_string(p));
    (void)link->execute();
  }
  int placed = 0;
  // Counts the rows stored, not the attempts: a product drawn twice for the same code is ignored
  // and reports no change, so the loop goes on until exactly 50,000 placements exist.
  while (placed < kPlacements) {
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT OR IGNORE INTO stock_product_locations (owner, product_id, code, qty, updated_at) "
        "VALUES ('owner-a', ?1, ?2, ?3, '2026-01-01T00:00:00+00:00')");
    (void)statement->bind_all(static_cast<std::int64_t>(1 + random() % kProducts),
                              "R" + std::to_string(random() % 2000) + "-" + std::to_string(1 + random() % 6),
                              static_cast<std::int64_t>(1 + random() % 8));
    if (auto changed = statement->execute(); changed && *changed == 1) ++placed;
  }
  // Each order carries this deduction time, so none of the 100,000 is pending and the overview is
  // measured with no stock left to take off.
  const std::string stamped = format_rfc3339_utc(now - std::chrono::hours(1));
  for (int o = 0; o < kOrders; ++o) {
    auto order = Statement::prepare_cached(
        connection,
        "INSERT INTO orders (owner, marketplace, account_name, external_order_id, "
        "canonical_fulfillment_status, stock_deducted_at) VALUES ('owner-a', 'allegro', 'sklep', ?1, "
        "'SHIPPED', ?2)");
    (void)order->bind_all("A-" + std::to_string(o), stamped);
    (void)order->execute();
    // Must be read before the lines go in, because each of those inserts replaces the connection's
    // last row id.
    const std::int64_t order_id = sqlite3_last_insert_rowid(connection);
    const int lines = 1 + static_cast<int>(random() % 5);
    for (int l = 0; l < lines; ++l) {
      auto line = Statement::prepare_cached(
          connection,
          "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, "
          "currency, bought_at) VALUES (?1, ?2, 'Linia', ?3, '19.99', 'PLN', '2026-06-01T00:00:00+00:00')");
      (void)line->bind_all(order_id, "offer-" + std::to_string(random() % kProducts),
                           static_cast<std::int64_t>(1 + random() % 3));
      (void)line->execute();
    }
  }
  // 450,000 movements between 90 days and 3 years ago, 50,000 in the last 90 days.
  for (int m = 0; m < kMovements; ++m) {
    const bool recent = m >= kMovements - kRecentMovements;
    // Recent ages run from one minute to just over 89 days, older ones from 91 to just under 1,091
    // days. The empty stretch around day 90 keeps the period at 50,000 rows even when a benchmark
    // reads the clock well after seeding.
    const auto age = recent ? std::chrono::seconds(60 + random() % (89LL * 86400))
                            : std::chrono::seconds(91LL * 86400 + random() % (1000LL * 86400));
    const char* reason = kReasons[random() % 8];
    std::int64_t delta = 1 + static_cast<std::int64_t>(random() % 6);
    // Only sales are negative. Adjustments and counts stay between 1 and 6 here, although the
    // summary would also add up negative ones.
    if (std::string_view(reason) == "sale") delta = -delta;
    auto statement = Statement::prepare_cached(
        connection,
        "INSERT INTO stock_history (owner, product_id, delta, reason, note, ref_id, created_at) "
        "VALUES ('owner-a', ?1, ?2, ?3, NULL, ?4, ?5)");
    (void)statement->bind_all(
        static_cast<std::int64_t>(1 + random() % kProducts), delta, std::string_view(reason),
        std::string_view(reason) == "sale" ? std::optional<std::string>("A-" + std::to_string(m)) : std::nullopt,
        format_rfc3339_utc(now - age));
    (void)statement->execute();
  }
  must(connection, "COMMIT");
  // Runs once the data is complete, so the planner has statistics on the full tables for the
  // commands and the floors alike.
  must(connection, "ANALYZE");
}

// Builds the register on the first call and returns the same one afterwards. The benchmarks call
// it ahead of their timed loop, so seeding never counts, and repetitions don't seed again.
Register& register_of() {
  static Register instance;
  static bool built = [] {
    Register& r = instance;
    r.fresh = bench::fresh_register("kx-bench-stock-analytics-");
    if (!r.fresh.database) std::abort();
    // One clock reading serves both the seeded ages and since_90_days; two readings would let the
    // period drift against the data.
    const WallTime now = std::chrono::system_clock::now();
    {
      // The block ends the lock before the router is set up, so no command is dispatched while
      // seeding still holds the database.
      auto locked = r.fresh.database->lock();
      seed(locked.connection, now);
    }
    r.since_90_days = format_rfc3339_utc(now - std::chrono::seconds(90LL * 86400));
    // The context needs its database before the router is built from it, and the commands must be
    // registered before the first dispatch.
    r.context.database = r.fresh.database;
    r.router = std::make_unique<Router>(r.context);
    stockcore::register_stock_analytics_commands(*r.router);
    // Goes to stderr to stay out of the benchmark report on stdout.
    std::fprintf(stderr, "seeded %d products, %d placements, %d shipped orders, %d movements (%d in 90 days)\n",
                 kProducts, kPlacements, kOrders, kMovements, kRecentMovements);
    return true;
  }();
  (void)built;
  return instance;
}

// Expects the reply before dispatch returns: the callback writes to a local of the current pass
// and must not be called later.
void run_command(benchmark::State& state, const std::string& name, const nlohmann::json& payload) {
  Register& r = register_of();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Starts as a failure, so a command that never answers shows up as an error and not as a very
    // fast run.
    CommandReply reply = CommandReply::failure("no reply");
    r.router->dispatch(CommandMessage{name, payload},
                       ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    if (!reply.ok) state.SkipWithError(reply.body.c_str());
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply);
  }
  // Shows the size of the last reply beside the time, which helps tell a slower command from one
  // that merely returns more.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// Steps every row of each statement, reading each column once.
struct Floor {
  sqlite3* connection;
  std::vector<sqlite3_stmt*> statements;
  explicit Floor(sqlite3* c) : connection(c) {}
  // Declared after the lock in each floor benchmark, a Floor is destroyed first, so its statements
  // are finalized while the lock is still held.
  ~Floor() {
    for (auto* statement : statements) sqlite3_finalize(statement);
  }
  // The Floor keeps ownership; callers only borrow the pointer and must not finalize it.
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n%s\n", sqlite3_errmsg(connection), sql.c_str());
      std::abort();
    }
    statements.push_back(statement);
    return statement;
  }
  static std::int64_t run(sqlite3_stmt* statement) {
    std::int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // Text counts by its byte length, anything else as an integer, with NULL as 0. The sum has
        // no meaning of its own; it only gives the column reads a result that is used.
        if (sqlite3_column_type(statement, i) == SQLITE_TEXT)
          sum += sqlite3_column_bytes(statement, i);
        else
          sum += sqlite3_column_int64(statement, i);
      }
    }
    // Rewinds the statement for the next pass and ends its read.
    sqlite3_reset(statement);
    return sum;
  }
};

void BM_StockOverview(benchmark::State& state) { run_command(state, "stock_overview", nlohmann::json::object()); }

// The overview's reading, stepped bare: the pending-orders query the
// deduction starts with (nothing pending), the unit-value fill's candidates
// and the product query with its placement sums.
void BM_StockOverviewFloor(benchmark::State& state) {
  Register& r = register_of();
  // Held across the whole loop, so the floor's figure contains no locking.
  auto locked = r.fresh.database->lock();
  Floor floor(locked.connection);
  auto* pending = floor.prepare(
      "SELECT o.id, o.marketplace, o.external_order_id FROM orders o WHERE o.owner = 'owner-a' AND "
      "o.stock_deducted_at IS NULL AND (o.canonical_fulfillment_status IN ('SHIPPED', 'DELIVERED') OR "
      "o.local_status = 'SHIPPED')");
  // Visits the 19,600 products not archived and sums the placements of each in a subquery, about
  // 2.5 rows on average; COALESCE turns a product without placements into 0.
  auto* products = floor.prepare(
      "SELECT p.qty, p.min_qty, p.unit_value, COALESCE((SELECT SUM(l.qty) FROM stock_product_locations l WHERE "
      "l.owner = 'owner-a' AND l.product_id = p.id), 0) FROM stock_products p WHERE p.owner = 'owner-a' AND "
      "p.archived_at IS NULL");
  for (auto _ : state) benchmark::DoNotOptimize(Floor::run(pending) + Floor::run(products));
}

void BM_StockMovements90Days(benchmark::State& state) { run_command(state, "stock_movements", {{"days", 90}}); }
void BM_StockMovements90DaysSales(benchmark::State& state) {
  run_command(state, "stock_movements", {{"days", 90}, {"reason", "sale"}, {"page", 3}});
}
void BM_StockMovements90DaysSearch(benchmark::State& state) {
  // Ignoring case, 1,111 seeded names start with this text: 12, 120 to 129, 1200 to 1299 and 12000
  // to 12999.
  run_command(state, "stock_movements", {{"days", 90}, {"search", "produkt 12"}});
}

// The five period queries of the first page, stepped bare.
void BM_StockMovementsFloor(benchmark::State& state) {
  Register& r = register_of();
  auto locked = r.fresh.database->lock();
  Floor floor(locked.connection);
  const std::string since = "'" + r.since_90_days + "'";
  // Shared by all five statements, so each covers the same 50,000 rows. The date is written into
  // the SQL, which leaves nothing to bind between passes.
  const std::string period = "h.owner = 'owner-a' AND h.created_at >= " + since;
  auto* count = floor.prepare("SELECT COUNT(*) FROM stock_history h WHERE " + period);
  // The id settles the order of movements with equal timestamps, so the page is the same each
  // time.
  auto* page = floor.prepare(
      "SELECT h.id, h.product_id, p.name, p.sku, p.image_url, h.delta, h.reason, h.note, h.ref_id, h.created_at "
      "FROM stock_history h JOIN stock_products p ON p.id = h.product_id WHERE " +
      period + " ORDER BY h.created_at DESC, h.id DESC LIMIT 20 OFFSET 0");
  // Sales are stored negative and flipped here: a sale of -3 adds 3 to the first sum. Adjustments
  // and counts keep their sign.
  auto* summary = floor.prepare(
      "SELECT SUM(CASE WHEN h.reason = 'sale' THEN -h.delta ELSE 0 END), SUM(CASE WHEN h.reason IN ('receipt', "
      "'import', 'return') AND h.delta > 0 THEN h.delta ELSE 0 END), SUM(CASE WHEN h.reason = 'adjust' THEN h.delta "
      "ELSE 0 END), SUM(CASE WHEN h.reason = 'count' THEN h.delta ELSE 0 END) FROM stock_history h WHERE " +
      period);
  // The first ten characters of the timestamp are its date, so grouping by them gives one row per
  // UTC day, and text order is date order.
  auto* series = floor.prepare(
      "SELECT substr(h.created_at, 1, 10) AS day, SUM(CASE WHEN h.reason IN ('receipt', 'import', 'return') AND "
      "h.delta > 0 THEN h.delta ELSE 0 END), SUM(CASE WHEN h.reason = 'sale' AND h.delta < 0 THEN -h.delta ELSE 0 "
      "END) FROM stock_history h WHERE " +
      period + " GROUP BY day ORDER BY day");
  // The unary plus keeps SQLite from using an index on product_id for the grouping, which leaves
  // the choice of index to the period. Name, SKU and quantity are the same throughout a group,
  // since each group is one product.
  auto* top = floor.prepare(
      "SELECT h.product_id, p.name, p.sku, SUM(-h.delta) AS sold, p.qty FROM stock_history h JOIN stock_products p "
      "ON p.id = h.product_id WHERE " +
      period +
      " AND h.reason = 'sale' GROUP BY +h.product_id ORDER BY sold DESC "
      "LIMIT 8");
  for (auto _ : state)
    benchmark::DoNotOptimize(Floor::run(count) + Floor::run(page) + Floor::run(summary) + Floor::run(series) +
                             Floor::run(top));
}

// Only the aggregates over the 15 repetitions are printed; the median is the one to hold against
// the targets.
BENCHMARK(BM_StockOverview)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StockOverviewFloor)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StockMovements90Days)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StockMovements90DaysSales)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StockMovements90DaysSearch)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_StockMovementsFloor)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
