// Storage statistics and the old-order purge on a register of 100,000 orders
// (1 to 5 lines and 0 to 2 shipments each, two owners), its order and
// shipment list tables brought up to date as the app keeps them (they are a
// good third of the file, and the purge's VACUUM rewrites them too). The
// register is generated once into a template file; each purge run starts
// from a fresh copy of it, made outside the timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "db/list_tables.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/maintenance/retention.h"
#include "domain/maintenance/storage_stats.h"
#include "lib/app_context.h"
#include "support/time.h"

namespace {

namespace fs = std::filesystem;
using namespace kx;

constexpr int kOrders = 100'000;
constexpr int kOldOrdersOfA = 10'000;  // older than 12 months, all of owner A

// 2024-06-15T12:00:00Z, the benchmark's "now".
class FixedClock final : public Clock {
 public:
  WallTime now_utc() override { return WallTime{} + std::chrono::seconds{1'718'452'800}; }
  MonoTime now_monotonic() override { return {}; }
  void sleep_for(std::chrono::milliseconds) override {}
};

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::exit(1);
  }
}

struct Folders {
  fs::path root, template_db, work;
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "kx-maint-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    template_db = root / "template.db";
    work = root / "work";
    fs::create_directories(work / "labels");
  }
  // KX_BENCH_KEEP=1 keeps the folder for a look at the generated register.
  ~Folders() {
    if (std::getenv("KX_BENCH_KEEP")) {
      std::fprintf(stderr, "kept %s\n", root.c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Folders& folders() {
  static Folders instance;
  return instance;
}

void generate(const fs::path& file) {
  auto database = db_open_and_migrate(file);
  must(database.has_value(), "open");
  auto locked = (*database)->lock();
  sqlite3* connection = locked.connection;
  must(db_exec(connection, "BEGIN").has_value(), "begin");
  auto order = Statement::prepare(connection,
                                  "INSERT INTO orders (account_name, external_order_id, marketplace, owner, "
                                  "external_updated_at, buyer_id) VALUES ('shop', ?1, 'allegro', ?2, ?3, ?4)");
  auto buyer = Statement::prepare(connection, "INSERT INTO buyers (buyer_login, buyer_email) VALUES (?1, ?2)");
  auto item = Statement::prepare(connection,
                                 "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, "
                                 "price, currency, bought_at) VALUES (?1, ?2, 'Kubek ceramiczny 330 ml', 1, "
                                 "'24.99', 'PLN', ?3)");
  auto shipment = Statement::prepare(connection,
                                     "INSERT INTO shipments (owner, order_db_id, marketplace, provider, "
                                     "external_shipment_id, tracking_number, label_path) VALUES (?1, ?2, 'allegro', "
                                     "'inpost_shipx', ?3, ?4, ?5)");
  must(order && buyer && item && shipment, "prepare");
  std::mt19937 random(42);
  for (int index = 0; index < kOrders; ++index) {
    bool owner_a = index % 2 == 0;
    bool old = owner_a && index / 2 < kOldOrdersOfA;
    std::string owner = owner_a ? "owner-a" : "owner-b";
    std::string time = old ? "2022-01-01T10:00:00Z" : "2024-06-01T10:00:00Z";
    std::string n = std::to_string(index);
    must(buyer->bind_all("buyer" + n, "buyer" + n + "@example.com").has_value() && buyer->execute().has_value(),
         "buyer");
    auto buyer_id = sqlite3_last_insert_rowid(connection);
    must(order->bind_all("ext-" + n, owner, time, buyer_id).has_value() && order->execute().has_value(), "order");
    auto order_id = sqlite3_last_insert_rowid(connection);
    for (int line = 0, lines = 1 + static_cast<int>(random() % 5); line < lines; ++line)
      must(item->bind_all(order_id, "offer-" + std::to_string(random() % 5000), time).has_value() &&
               item->execute().has_value(),
           "item");
    for (int parcel = 0, parcels = static_cast<int>(random() % 3); parcel < parcels; ++parcel) {
      std::string id = n + "-" + std::to_string(parcel);
      std::string label = (folders().work / "labels" / ("label-" + id + ".pdf")).string();
      must(shipment->bind_all(owner, order_id, "shp-" + id, "TRK" + id, label).has_value() &&
               shipment->execute().has_value(),
           "shipment");
    }
  }
  must(db_exec(connection, "COMMIT").has_value(), "commit");
  must(db_refresh_list_tables(connection).has_value(), "list tables");
  must(db_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)").has_value(), "checkpoint");
  must(app_settings_upsert(connection, "srv_user_id", "owner-a").has_value(), "owner");
}

const fs::path& template_database() {
  static bool generated = [] {
    generate(folders().template_db);
    return true;
  }();
  (void)generated;
  return folders().template_db;
}

// A fresh copy of the template in the work folder, opened as the app does.
std::shared_ptr<Database> fresh_copy() {
  fs::path target = folders().work / "dorvantel.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(target.string() + suffix);
  fs::copy_file(template_database(), target);
  auto database = db_open_and_migrate(target);
  must(database.has_value(), "reopen");
  return *database;
}

// Times `step` once per iteration on a fresh copy; the copy and closing the
// database afterwards stay outside the timing.
template <class Step>
void on_fresh_copies(benchmark::State& state, Step step) {
  for (auto _ : state) {
    state.PauseTiming();
    auto database = fresh_copy();
    state.ResumeTiming();
    step(*database);
    state.PauseTiming();
    database.reset();
    state.ResumeTiming();
  }
}

// The application context of the commands: the work folder and the fixed clock.
struct BenchApp {
  FixedClock clock;
  AppContext app;
  BenchApp() {
    app.data_dir = folders().work;
    app.clock_source = &clock;
  }
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;
};

void BM_GetStorageStats(benchmark::State& state) {
  auto database = fresh_copy();
  BenchApp bench;
  const AppContext& app = bench.app;
  for (auto _ : state) {
    auto stats = get_storage_stats(app, *database);
    must(stats.has_value() && stats->orders == kOrders / 2, "stats");
    benchmark::DoNotOptimize(stats);
  }
}
BENCHMARK(BM_GetStorageStats)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first call after the database is opened: nothing of an earlier call
// is kept, so the table sizes are read from the file.
void BM_GetStorageStatsFirstCall(benchmark::State& state) {
  BenchApp bench;
  const AppContext& app = bench.app;
  on_fresh_copies(state, [&](Database& database) {
    auto stats = get_storage_stats(app, database);
    must(stats.has_value() && stats->orders == kOrders / 2 && !stats->tables.empty(), "stats");
    benchmark::DoNotOptimize(stats);
  });
}
BENCHMARK(BM_GetStorageStatsFirstCall)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PurgeOrdersBefore10k(benchmark::State& state) {
  BenchApp bench;
  const AppContext& app = bench.app;
  on_fresh_copies(state, [&](Database& database) {
    auto result = purge_orders_older_than(app, database, 12);
    must(result.has_value() && result->orders == kOldOrdersOfA, "purge");
    benchmark::DoNotOptimize(result);
  });
}
BENCHMARK(BM_PurgeOrdersBefore10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
