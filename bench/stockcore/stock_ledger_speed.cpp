// The stock ledger on a generated register of the owner: 20,000 products, a
// warehouse of 5,000 locations with 50,000 placements, and 100,000 shipped
// orders of 1 to 5 lines (half of the lines name a linked offer, half the
// product's SKU; one line in ten names no product).
//   deduction, first run   every pending order taken off stock; its rate
//                          (orders and lines per second).
//   deduction, none pending  target under 5 ms (every listing pays it first);
//                          floor: the bare pending-orders query.
//   deduction, 100 new       target under 50 ms; 100 new shipped orders
//                          are written before each timed run.
//   stock_list_products      all 20,000 products through the router, reply
//                          included, deduction included (nothing pending);
//                          target within 2 x the floor: the bare statement of
//                          the list stepped with every column fetched.
// Medians of 15 runs after 2 warm-ups (the first run is timed once).
//
//   cmake --build build --target kx_stock_ledger_bench && build/bench/stockcore/kx_stock_ledger_bench
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/statement.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "lib/stock_market.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/commands/catalog_commands.h"

namespace {

using namespace kx;

constexpr int kProducts = 20'000;
constexpr int kLocations = 5'000;
constexpr int kPlacements = 50'000;
constexpr int kOrders = 100'000;

// Nothing in main catches the exception, so a failed step ends the program before any result is
// printed.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Uses the steady clock, which a change of the system time can't move backwards or forwards during
// a run.
double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs the work 17 times and takes the median of the last 15. The optional before step comes ahead
// of every run, warm-ups included, and outside the timing.
double median_ms(const std::function<void()>& work, const std::function<void()>& before = {}) {
  std::vector<double> runs;
  for (int i = 0; i < 17; ++i) {
    if (before) before();
    double ms = time_ms(work);
    if (i >= 2) runs.push_back(ms);
  }
  return bench::median(runs);
}

// Writes shipped orders in batches. Statements, generator and numbering live on between calls, so
// a later batch continues where the last one ended. It works on the bare connection, so the caller
// must hold the database lock.
struct Seeder {
  sqlite3* connection;
  std::mt19937 random{33};
  Statement order;
  Statement line;
  // Never goes back, which keeps external order ids distinct: the first fill uses Z-0 to Z-99999
  // and the next batch starts at Z-100000.
  int next_order = 0;
  // Running total over all batches, the later ones of 100 orders included.
  int lines = 0;

  // The order insert sets the shipped status and leaves out stock_deducted_at, which is what makes
  // each new order pending for the deduction.
  explicit Seeder(sqlite3* c)
      : connection(c),
        order(Statement::prepare(c,
                                 "INSERT INTO orders (owner, marketplace, account_name, external_order_id, "
                                 "canonical_fulfillment_status) VALUES ('owner-a', 'allegro', 'sklep', ?1, "
                                 "'SHIPPED')")
                  .value()),
        line(Statement::prepare(c,
                                "INSERT INTO order_items (order_db_id, external_offer_id, product_name, "
                                "quantity, price, currency, bought_at) VALUES (?1, ?2, 'Linia', ?3, '12.50', "
                                "'PLN', '2026-02-01T10:00:00+00:00')")
                 .value()) {}

  // Opens no transaction of its own; both callers put BEGIN and COMMIT around it, so a batch is
  // committed once and not row by row.
  void add_orders(int count) {
    for (int i = 0; i < count; ++i) {
      check(order.bind_all("Z-" + std::to_string(next_order++)).has_value() && order.execute().has_value(), "order");
      order.reset();
      // Taken before the lines are inserted, as they overwrite the connection's last row id.
      std::int64_t id = sqlite3_last_insert_rowid(connection);
      int line_count = 1 + static_cast<int>(random() % 5);
      for (int l = 0; l < line_count; ++l) {
        int product = static_cast<int>(random() % kProducts);
        // Decides how the line names its product: 0 gives an unknown id, 1 to 5 a linked offer, 6
        // to 9 the SKU. For product 42 that is UNKNOWN-42, OFFER-42 or SKU-42, so the deduction
        // has to resolve lines in more than one way.
        int kind = static_cast<int>(random() % 10);
        std::string offer = kind == 0   ? "UNKNOWN-" + std::to_string(product)
                            : kind <= 5 ? "OFFER-" + std::to_string(product)
                                        : "SKU-" + std::to_string(product);
        check(line.bind_all(id, offer, 1 + static_cast<int>(random() % 3)).has_value() && line.execute().has_value(),
              "line");
        // SQLite accepts new bindings only on a statement that has been reset.
        line.reset();
        ++lines;
      }
    }
  }
};

// Holds the lock for the whole fill. The seeder is created on the heap and handed out, because its
// statements and numbering are needed again after this function returns.
void seed(Database& database, Seeder*& seeder_out) {
  auto locked = database.lock();
  sqlite3* c = locked.connection;
  check(db_exec(c, "BEGIN").has_value(), "begin");
  auto product = Statement::prepare(c,
                                    "INSERT INTO stock_products (owner, sku, ean, name, qty, created_at) VALUES "
                                    "('owner-a', ?1, ?2, ?3, ?4, '2026-01-01T00:00:00+00:00')")
                     .value();
  auto offer = Statement::prepare(c,
                                  "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, "
                                  "account) VALUES ('owner-a', ?1, 'allegro', ?2, 'sklep')")
                   .value();
  // The names are shuffled against the ids: 7919 shares no factor with 20,000, so every number
  // from 0 to 19,999 occurs once, with i = 1, 2, 3 giving 7919, 15838, 3757. Sorting the list by
  // name is therefore real work. The largest product, about 158 million, fits an int.
  for (int i = 0; i < kProducts; ++i) {
    check(product.bind_all("SKU-" + std::to_string(i), "590" + std::to_string(1000000 + i),
                           "Produkt " + std::to_string((i * 7919) % kProducts), 100)
                  .has_value() &&
              product.execute().has_value(),
          "product");
    product.reset();
    // The last row id is still the product's here; it is read while binding, before the offer's
    // own insert changes it.
    check(offer.bind_all(sqlite3_last_insert_rowid(c), "OFFER-" + std::to_string(i)).has_value() &&
              offer.execute().has_value(),
          "offer");
    offer.reset();
  }
  auto location = Statement::prepare(c,
                                     "INSERT INTO stock_locations (owner, kind, name, code, priority, created_at) "
                                     "VALUES ('owner-a', 'bin', ?1, ?1, ?2, '2026-01-01T00:00:00+00:00')")
                      .value();
  // Priorities run from 10 to 209, so 25 locations share each value.
  for (int i = 0; i < kLocations; ++i) {
    check(location.bind_all("L-" + std::to_string(i), 10 + i % 200).has_value() && location.execute().has_value(),
          "location");
    location.reset();
  }
  auto placement = Statement::prepare(c,
                                      "INSERT OR IGNORE INTO stock_product_locations (owner, product_id, code, "
                                      "qty, updated_at) VALUES ('owner-a', ?1, ?2, ?3, "
                                      "'2026-01-01T00:00:00+00:00')")
                       .value();
  std::mt19937 random(5);
  // Products take turns: the first 10,000 get three attempts and the others two, each at a random
  // location. A pair that already exists is left as it is.
  for (int i = 0; i < kPlacements; ++i) {
    check(placement.bind_all(1 + (i % kProducts), "L-" + std::to_string(random() % kLocations), 1 + random() % 40)
                  .has_value() &&
              placement.execute().has_value(),
          "placement");
    placement.reset();
  }
  seeder_out = new Seeder(c);
  seeder_out->add_orders(kOrders);
  check(db_exec(c, "COMMIT").has_value(), "commit");
  // Needs the filled tables, so that the planner works from their real sizes in every case below.
  check(db_exec(c, "ANALYZE").has_value(), "analyze");
}

}  // namespace

// The order of the cases matters. The first run takes off every seeded order, which is what leaves
// nothing pending for the next two cases; each batch of 100 is used up by its own run, so the list
// again starts with nothing pending.
int main() {
  auto fresh = bench::fresh_register("kx-bench-stock-");
  if (!fresh.database) return 1;
  std::shared_ptr<Database> database = fresh.database;
  Seeder* seeder = nullptr;
  seed(*database, seeder);
  // Copied now because the later batches raise the seeder's count, while the report describes the
  // register as first filled.
  const int first_lines = seeder->lines;
  AppContext context;
  context.database = database;
  Router router(context);
  stockcore::register_stock_catalog_commands(router, stock_market_source());

  stockcore::DeductionRun first;
  // Timed once, without warm-up: after it no order is pending, and a repeat would measure
  // something else. The time includes taking the lock.
  double first_ms = time_ms([&] {
    auto locked = database->lock();
    first = stockcore::stock_deduct_shipped_orders(locked.connection, "owner-a", std::chrono::system_clock::now());
  });
  // The rate is worked out from kOrders, so it only holds if every order was handled and none
  // failed.
  check(first.orders == kOrders && first.failed == 0, "first run");

  double none_ms = median_ms([&] {
    auto locked = database->lock();
    check(
        stockcore::stock_deduct_shipped_orders(locked.connection, "owner-a", std::chrono::system_clock::now()).orders ==
            0,
        "none pending");
  });
  double pending_floor_ms = median_ms([&] {
    auto locked = database->lock();
    // INDEXED BY makes the statement fail to prepare if that index can't be used, so the floor
    // can't quietly turn into a table scan.
    auto statement = Statement::prepare_cached(
        locked.connection,
        "SELECT o.id, COALESCE(o.marketplace, ''), o.external_order_id FROM orders o "
        "INDEXED BY idx_orders_stock_pending WHERE o.owner = ?1 "
        "AND o.stock_deducted_at IS NULL AND (o.canonical_fulfillment_status IN ('SHIPPED', 'DELIVERED') "
        "OR o.local_status = 'SHIPPED')");
    check(statement.has_value() && statement->bind_all("owner-a").has_value(), "floor");
    // Nothing is pending, so the loop ends at once and the time is that of finding no row.
    while (statement->step().value_or(false)) {}
  });
  double hundred_ms = median_ms(
      [&] {
        auto locked = database->lock();
        // Exactly 100 shows that the batch was taken off whole and that nothing was left over from
        // the run before.
        check(stockcore::stock_deduct_shipped_orders(locked.connection, "owner-a", std::chrono::system_clock::now())
                      .orders == 100,
              "hundred");
      },
      [&] {
        // Takes its own lock and gives it back on return, before the timed work asks for it again.
        auto locked = database->lock();
        check(db_exec(locked.connection, "BEGIN").has_value(), "begin");
        seeder->add_orders(100);
        check(db_exec(locked.connection, "COMMIT").has_value(), "commit");
      });

  std::size_t reply_bytes = 0;
  double list_ms = median_ms([&] {
    CommandReply reply = CommandReply::failure("no reply");
    router.dispatch(CommandMessage{"stock_list_products", nlohmann::json::object()},
                    ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    // Cuts the message to 200 characters, as a reply body can be very long.
    check(reply.ok, reply.body.substr(0, 200));
    reply_bytes = reply.body.size();
  });
  double list_floor_ms = median_ms([&] {
    auto locked = database->lock();
    // Placements and offers are grouped per product before the joins, so neither multiplies the
    // other's rows. The left joins keep products that have none, with 0 from COALESCE. SUM(qty >
    // 0) counts places, since a comparison yields 0 or 1.
    auto statement = Statement::prepare_cached(
        locked.connection,
        "SELECT p.id, p.sku, p.ean, p.name, p.image_url, p.unit_value, p.currency, p.qty, p.min_qty, p.location, "
        "p.archived_at IS NOT NULL, COALESCE(pl.placed, 0), COALESCE(pl.places, 0), COALESCE(lo.offers, 0) "
        "FROM stock_products p "
        "LEFT JOIN (SELECT product_id, SUM(qty) AS placed, SUM(qty > 0) AS places FROM stock_product_locations "
        "WHERE owner = ?1 GROUP BY product_id) pl ON pl.product_id = p.id "
        "LEFT JOIN (SELECT product_id, COUNT(*) AS offers FROM stock_product_offers WHERE owner = ?1 "
        "GROUP BY product_id) lo ON lo.product_id = p.id "
        "WHERE p.owner = ?1 AND (?2 OR p.archived_at IS NULL) ORDER BY p.name");
    // With ?2 false archived products are left out, but the seed archives none, so all 20,000 rows
    // are expected.
    check(statement.has_value() && statement->bind_all("owner-a", false).has_value(), "list floor");
    sqlite3_stmt* raw = statement->raw();
    std::size_t sink = 0;
    int rows = 0;
    while (statement->step().value_or(false)) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        // The type test comes first because only a text column is sure to give a pointer that can
        // be read; an empty text yields its terminating 0.
        if (sqlite3_column_type(raw, c) == SQLITE_TEXT)
          sink += static_cast<std::size_t>(sqlite3_column_bytes(raw, c)) +
                  reinterpret_cast<const unsigned char*>(sqlite3_column_text(raw, c))[0];
        else
          sink += static_cast<std::size_t>(sqlite3_column_int64(raw, c));
      }
    }
    // Guards against timing a shorter list, and by using sink keeps the column reads from being
    // optimized away.
    check(rows == kProducts && sink != 1, "list floor rows");
  });

  // Stays at -1, which no real load average can be, if the system gives none.
  double load_avg[1] = {-1};
  getloadavg(load_avg, 1);
  std::printf(
      "register: %d products, %d locations, %d placements, %d shipped orders with %d lines; "
      "list reply %zu bytes; load %.2f (1-minute average)\n",
      kProducts, kLocations, kPlacements, kOrders, first_lines, reply_bytes, load_avg[0]);
  std::printf("%-46s %10s %10s %8s\n", "case", "median ms", "floor ms", "ratio");
  // The divisor turns milliseconds into seconds: a first run of 2,000 ms would give 50,000 orders
  // per second. The line count is the deduction's own and need not equal the inserted lines above,
  // as some name no product.
  std::printf("%-46s %10.1f %10s %8s   %lld lines deducted, %.0f orders/s, %.0f lines/s\n",
              "deduction, first run of all pending (once)", first_ms, "-", "-", static_cast<long long>(first.lines),
              kOrders / (first_ms / 1000), first.lines / (first_ms / 1000));
  // The ratio is the case's median over its floor's, so 3 ms against 2 ms prints 1.50.
  std::printf("%-46s %10.2f %10.2f %8.2f   target < 5 ms\n", "deduction, none pending", none_ms, pending_floor_ms,
              none_ms / pending_floor_ms);
  std::printf("%-46s %10.2f %10s %8s   target < 50 ms\n", "deduction, 100 new shipped orders", hundred_ms, "-", "-");
  std::printf("%-46s %10.1f %10.1f %8.2f   target ratio <= 2\n", "stock_list_products, 20,000 products", list_ms,
              list_floor_ms, list_ms / list_floor_ms);
  // The database is still open here; POSIX lets its files be removed and frees them once they are
  // closed.
  std::filesystem::remove_all(fresh.folder);
  return 0;
}
