// The register's commands as it grows: registers of 10,000, 100,000 and
// 1,000,000 orders (one owner holding half of them, bought over two years,
// 1 to 5 lines and 0 to 2 shipments each) with 5,000, 50,000 and 500,000
// offers, each command dispatched through the router with its JSON
// arguments as the interface calls it, reply writing included. Every figure
// is the median of 11 calls (after one call not counted) beside its floor:
// the bare statements the reply cannot do without, stepped on the same
// connection in the same run. The last columns compare the largest register
// with the one ten times smaller (target: at most 2).
//
// The seeded registers are kept under the build folder (bench/scale/cache),
// so a second run opens them instead of seeding again; the commands only
// read, apart from what opening the file brings up to date.
//
//   cmake --build build --target kx_scale_bench && taskset -c 2-5 build/bench/scale/kx_scale_bench [orders...]
//
// KX_SCALE_ONLY=<part of a figure's name> measures only the figures so
// named; KX_SCALE_REPEAT=<n> calls each command n more times first (for a
// profiler to watch).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/list_tables.h"
#include "db/seed_database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/offers/offer_list_commands.h"
#include "domain/orders/dashboard.h"
#include "domain/orders/order_records.h"
#include "domain/orders/orders_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;
using Json = nlohmann::json;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// `offers` offers of two owners, three platforms and four accounts each,
// every status, in one transaction.
void seed_offers(Database& database, long offers) {
  const std::vector<std::string> platforms = {"allegro", "erli", "inpost_merchant"};
  const std::vector<std::string> statuses = {"DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"};
  const std::vector<std::string> words = {"Kubek",    "Miska",   "Talerz",   "Łyżka",   "Dzbanek", "Garnek",
                                          "Patelnia", "Czajnik", "Szklanka", "Widelec", "Nóż",     "Deska"};
  std::mt19937 random(50000);
  auto locked = database.lock();
  check(db_exec(locked.connection, "BEGIN").has_value(), "begin");
  auto insert = Statement::prepare(
      locked.connection,
      "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, "
      "status, sync_status, price_amount, currency, available_quantity, tax_rate, brand, condition_code, "
      "description, validation_issues, revision, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?2, ?5, ?6, ?7, ?8, "
      "'SYNCED', ?9, ?10, ?11, '23', ?12, 'NEW', ?13, '[]', 1, '2026-01-01T00:00:00+00:00', ?14)");
  check(insert.has_value(), "prepare insert");
  for (long i = 0; i < offers; ++i) {
    const std::string owner = i % 2 ? "owner-b" : "owner-a";
    const std::string& platform = platforms[random() % platforms.size()];
    const std::string account = platform + "-konto-" + std::to_string(random() % 4);
    std::string title =
        words[random() % words.size()] + " " + words[random() % words.size()] + " " + std::to_string(random() % 1000);
    char updated[40];
    std::snprintf(updated, sizeof updated, "2026-%02ld-%02ldT%02ld:%02ld:%02ld+00:00", 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60, (i / 60) % 60);
    check(insert
              ->bind_all(owner, platform, account, "ext-" + std::to_string(i), title, "SKU-" + std::to_string(i),
                         "590" + std::to_string(1'000'000 + i), statuses[random() % statuses.size()],
                         static_cast<double>(random() % 100'000) / 100.0, i % 10 ? "PLN" : "EUR",
                         static_cast<std::int64_t>(random() % 50), "Marka " + std::to_string(random() % 40),
                         "<p>" + title + " opis</p>", std::string(updated))
              .has_value(),
          "bind");
    check(insert->step().has_value(), "insert");
    insert->reset();
  }
  check(db_exec(locked.connection, "COMMIT").has_value(), "commit");
}

double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Median of 11 calls after one not counted.
double median_ms(const std::function<void()>& work) {
  work();
  std::vector<double> runs;
  for (int i = 0; i < 11; ++i) runs.push_back(time_ms(work));
  return bench::median(runs);
}

// A seeded register kept under the build folder: seeded when its file is
// missing (the marker file is written last, so a seeding cut short is done
// again), else opened as it is.
std::shared_ptr<Database> cached_register(long orders) {
  const fs::path folder = fs::path(KX_SCALE_CACHE_DIR) / ("orders-" + std::to_string(orders));
  const fs::path file = folder / "dorvantel.db", done = folder / "seeded";
  if (!fs::exists(done)) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto start = std::chrono::steady_clock::now();
    auto counts = bench::seed_orders(file, orders, 7, 2L * 365);
    auto database = db_open_and_migrate(file);
    check(database.has_value(), "open after seeding");
    seed_offers(**database, orders / 2);
    {
      auto locked = (*database)->lock();
      check(db_refresh_list_tables(locked.connection).has_value(), "list tables");
      check(db_exec(locked.connection, "ANALYZE").has_value(), "analyze");
      check(db_exec(locked.connection, "PRAGMA wal_checkpoint(TRUNCATE)").has_value(), "checkpoint");
    }
    std::fprintf(stderr, "seeded %ld orders, %ld lines, %ld shipments, %ld offers in %.1f s\n", counts.orders,
                 counts.lines, counts.shipments, orders / 2,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::FILE* marker = std::fopen(done.c_str(), "w");
    if (marker) std::fclose(marker);
  }
  auto start = std::chrono::steady_clock::now();
  auto database = db_open_and_migrate(file);
  check(database.has_value(), database ? "" : database.error().debug());
  std::fprintf(stderr, "opened the register of %ld orders in %.1f s\n", orders,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  app_settings_set(**database, "srv_user_id", "owner-a");
  return *database;
}

struct Figure {
  double command = 0, floor = 0;
};

struct Case {
  std::string name;
  std::string command;
  Json arguments;
  // The bare statements the reply needs, each stepped to its end.
  std::vector<std::pair<std::string, std::vector<std::string>>> floor;
};

// Today as the commands see it, and the first day of a dashboard period.
std::string day_text(int days_back) {
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) - std::chrono::days(days_back);
  std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::vector<Case> cases() {
  const std::string now =
      format_rfc3339_utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  const std::string page_ids =
      "SELECT f.order_id FROM order_list_rows f WHERE f.owner = ?1 ORDER BY f.external_updated_at DESC, "
      "f.order_id DESC LIMIT 20";
  const std::string bucket_ids = "SELECT f.order_id FROM order_list_rows f WHERE f.owner = ?1 AND " +
                                 std::string(kOrderDerivedStatusSql) +
                                 " = ?3 ORDER BY f.external_updated_at DESC, f.order_id DESC LIMIT 20";
  // The archive's rows are those of its index (the rows that can read as
  // archived), those without a bucket told first by their stored instant.
  const auto boundary_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch() -
                                                           std::chrono::seconds(orders::kArchiveAfterSeconds))
          .count();
  const std::string archive_ids =
      "SELECT f.order_id FROM order_list_rows f WHERE f.owner = ?1 AND " + std::string(kOrderArchiveCandidatesSql) +
      " AND (f.bucket = 'archiwum' OR f.bought_ns <= " + std::to_string(boundary_ns) + ") AND " +
      std::string(kOrderDerivedStatusSql) + " = ?3 ORDER BY f.external_updated_at DESC, f.order_id DESC LIMIT 20";
  const std::string counts = "SELECT * FROM order_list_counts f WHERE f.owner = ?1";
  const std::string scan = "SELECT COUNT(*) FROM order_list_rows f WHERE f.owner = ?1 AND f.haystack LIKE ?2";
  const std::string period =
      "SELECT COUNT(*), SUM(f.revenue), SUM(f.units) FROM order_list_rows f WHERE f.owner = ?1 AND f.bought_day >= "
      "?2 AND f.counted = 1";
  const std::string products(orders::kDashboardProductsSql);
  const std::string offers_page = "SELECT id FROM offers WHERE owner = ?1 ORDER BY updated_at DESC, id DESC LIMIT 20";
  const std::string offers_scan =
      "SELECT COUNT(*) FROM offers WHERE owner = ?1 AND (LOWER(title) LIKE ?2 OR LOWER(sku) LIKE ?2 OR "
      "LOWER(COALESCE(ean, '')) LIKE ?2 OR LOWER(COALESCE(brand, '')) LIKE ?2)";
  const Json none = Json::object();
  return {
      {"get_orders_page, default page of 20",
       "get_orders_page",
       {{"query", none}},
       {{page_ids, {"owner-a"}}, {counts, {"owner-a"}}}},
      {"get_orders_page, a status bucket",
       "get_orders_page",
       {{"query", {{"status", "do_wyslania"}}}},
       {{bucket_ids, {"owner-a", now, "do_wyslania"}}, {counts, {"owner-a"}}}},
      {"get_orders_page, the archive",
       "get_orders_page",
       {{"query", {{"status", "archiwum"}}}},
       {{archive_ids, {"owner-a", now, "archiwum"}}, {counts, {"owner-a"}}}},
      {"get_orders_page, a search",
       "get_orders_page",
       {{"query", {{"search", "buyer4242"}}}},
       {{scan, {"owner-a", "%buyer4242%"}}}},
      {"get_orders_page, a search matching all",
       "get_orders_page",
       {{"query", {{"search", "ŁÓDŹ"}}}},
       {{scan, {"owner-a", "%łódź%"}}}},
      // Beside the period's orders, the grouping of its lines by product
      // that the reply's best sellers are (every line of the period read).
      {"get_dashboard_stats, 30 days",
       "get_dashboard_stats",
       {{"days", 30}},
       {{period, {"owner-a", day_text(59)}}, {products, {"owner-a", day_text(29), "200"}}}},
      {"get_dashboard_stats, 90 days",
       "get_dashboard_stats",
       {{"days", 90}},
       {{period, {"owner-a", day_text(179)}}, {products, {"owner-a", day_text(89), "200"}}}},
      {"get_shipments_page",
       "get_shipments_page",
       {{"query", none}},
       {{"SELECT r.ship_row_id FROM shipment_list_rows r WHERE r.owner = ?1 ORDER BY r.created_at DESC, "
         "r.ship_row_id DESC LIMIT 20",
         {"owner-a"}},
        {"SELECT * FROM shipment_list_counts WHERE owner = ?1", {"owner-a"}}}},
      {"list_offers, all", "list_offers", {{"query", none}}, {{offers_page, {"owner-a"}}}},
      {"list_offers, a search",
       "list_offers",
       {{"query", {{"search", " garnek 12"}}}},
       {{offers_scan, {"owner-a", "%garnek 12%"}}}},
  };
}

std::vector<Figure> measure(long orders) {
  std::shared_ptr<Database> database = cached_register(orders);
  AppContext context;
  context.database = database;
  context.clock_source = &system_clock_source();
  Router router(context);
  register_orders_commands(router);
  register_offer_list_commands(router);
  std::vector<Figure> figures;
  const char* only = std::getenv("KX_SCALE_ONLY");
  const int repeat = std::getenv("KX_SCALE_REPEAT") ? std::atoi(std::getenv("KX_SCALE_REPEAT")) : 0;
  for (const Case& one : cases()) {
    if (only && one.name.find(only) == std::string::npos) {
      figures.push_back({});
      continue;
    }
    auto call = [&] {
      CommandReply reply = CommandReply::failure("no reply");
      router.dispatch(CommandMessage{one.command, one.arguments},
                      ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
      check(reply.ok, one.name + ": " + reply.body);
    };
    auto floor = [&] {
      auto locked = database->lock();
      for (const auto& [sql, values] : one.floor) {
        auto statement = Statement::prepare_cached(locked.connection, sql);
        check(statement.has_value(), sql);
        for (std::size_t i = 0; i < values.size(); ++i)
          check(statement->bind_text(static_cast<int>(i) + 1, values[i]).has_value(), "bind");
        while (statement->step().value_or(false)) {}
      }
    };
    for (int i = 0; i < repeat; ++i) call();
    Figure figure{median_ms(call), median_ms(floor)};
    std::fprintf(stderr, "%ld orders, %-40s %9.2f ms (floor %8.2f ms)\n", orders, one.name.c_str(), figure.command,
                 figure.floor);
    figures.push_back(figure);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10'000, 100'000, 1'000'000};
  std::map<long, std::vector<Figure>> figures;
  try {
    for (long size : sizes) figures[size] = measure(size);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  double load[1] = {0};
  std::printf("medians of 11 calls, ms: command / floor (ratio); load %.2f\n", getloadavg(load, 1) == 1 ? load[0] : -1);
  std::printf("%-40s", "figure (orders; offers = orders / 2)");
  for (long size : sizes) std::printf(" | %26ld", size);
  if (sizes.size() > 1) std::printf(" | last / previous");
  std::printf("\n");
  const auto all = cases();
  for (std::size_t row = 0; row < all.size(); ++row) {
    std::printf("%-40s", all[row].name.c_str());
    for (long size : sizes) {
      const Figure& figure = figures[size][row];
      std::printf(" | %8.2f / %7.2f (%5.2f)", figure.command, figure.floor,
                  figure.floor > 0 ? figure.command / figure.floor : 0);
    }
    if (sizes.size() > 1) {
      const Figure& last = figures[sizes.back()][row];
      const Figure& previous = figures[sizes[sizes.size() - 2]][row];
      std::printf(" | %5.2f", previous.command > 0 ? last.command / previous.command : 0);
    }
    std::printf("\n");
  }
  return 0;
}
