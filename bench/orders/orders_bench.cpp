// The order register's commands on a generated register of 100,000 orders
// (1 to 5 lines, 0 to 2 shipments, two owners, four accounts, five
// carriers), each command dispatched through the router as the interface
// calls it, reply writing included; then the order upsert on that register.
// Targets (median of single calls): get_orders_page default page < 20 ms,
// with a status bucket < 40 ms, with a search text < 80 ms, with a search
// that every order matches < 40 ms and within 2.5 x the bare scan of that
// search (measured beside it); get_shipments_page < 40 ms;
// get_dashboard_stats for 30 days < 50 ms; order upsert >= 2,000 orders per
// second (one commit each, and in runs); the first get_orders_page after
// 5,000 orders stored through the synchronisation's batches < 30 ms
// (beside the second page, which finds nothing to bring up to date).
//
//   cmake --build build --target kx_domain_orders_bench && build/bench/orders/kx_domain_orders_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "db/checkpointer.h"
#include "db/list_tables.h"
#include "db/seed_database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/orders/order_repository.h"
#include "domain/orders/orders_commands.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/orders.h"
#include "integrations/allegro/sync.h"
#include "integrations/allegro/sync_batch.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;

struct Register {
  fs::path folder;
  std::shared_ptr<Database> database;
  AppContext context;
  std::unique_ptr<Router> router;
};

// Built in place: the router keeps a reference to the context, so the
// register must never be copied or moved once the router exists.
bool g_register_built = false;

Register& register_of_100k() {
  static Register instance;
  static bool built = [] {
    Register& r = instance;
    std::string pattern = (fs::temp_directory_path() / "kx-bench-orders-XXXXXX").string();
    r.folder = mkdtemp(pattern.data());
    auto counts = bench::seed_orders(r.folder / "dorvantel.db", 100'000);
    std::fprintf(stderr, "seeded %ld orders, %ld lines, %ld shipments\n", counts.orders, counts.lines,
                 counts.shipments);
    auto database = db_open_and_migrate(r.folder / "dorvantel.db");
    if (!database) throw std::runtime_error(database.error().debug());
    r.database = *database;
    app_settings_set(*r.database, "srv_user_id", "owner-a");
    r.context.database = r.database;
    r.context.clock_source = &system_clock_source();
    r.router = std::make_unique<Router>(r.context);
    register_orders_commands(*r.router);
    g_register_built = true;
    return true;
  }();
  (void)built;
  return instance;
}

void run_command(benchmark::State& state, const std::string& name, const nlohmann::json& payload) {
  Register& r = register_of_100k();
  std::size_t bytes = 0;
  for (auto _ : state) {
    CommandReply reply = CommandReply::failure("no reply");
    r.router->dispatch(CommandMessage{name, payload},
                       ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    if (!reply.ok) state.SkipWithError(reply.body.c_str());
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void BM_OrdersPageDefault(benchmark::State& state) {
  run_command(state, "get_orders_page", {{"query", nlohmann::json::object()}});
}
void BM_OrdersPageStatusBucket(benchmark::State& state) {
  run_command(state, "get_orders_page", {{"query", {{"status", "do_wyslania"}}}});
}
void BM_OrdersPageArchiveBucketPage50(benchmark::State& state) {
  run_command(state, "get_orders_page", {{"query", {{"status", "archiwum"}, {"page", 50}}}});
}
void BM_OrdersPageSearch(benchmark::State& state) {
  run_command(state, "get_orders_page", {{"query", {{"search", "buyer4242"}}}});
}
void BM_OrdersPageSearchEveryOrder(benchmark::State& state) {
  run_command(state, "get_orders_page", {{"query", {{"search", "ŁÓDŹ"}}}});
}
void BM_ShipmentsPage(benchmark::State& state) {
  run_command(state, "get_shipments_page", {{"query", nlohmann::json::object()}});
}
void BM_ShipmentsPageSearch(benchmark::State& state) {
  run_command(state, "get_shipments_page", {{"query", {{"search", "trk4242"}}}});
}
void BM_DashboardStats30Days(benchmark::State& state) { run_command(state, "get_dashboard_stats", {{"days", 30}}); }
void BM_ReadyToShip(benchmark::State& state) {
  run_command(state, "get_orders_ready_to_ship", nlohmann::json::object());
}

orders::CanonicalOrder generated_order(std::mt19937_64& random, long number) {
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  orders::CanonicalOrder order;
  order.owner = "owner-a";
  order.marketplace = "allegro";
  order.account_name = "konto-" + std::to_string(number % 4);
  order.external_order_id = "bench-" + std::to_string(number);
  order.external_updated_at = format_rfc3339_utc(std::chrono::system_clock::now());
  order.carrier = "InPost";
  order.status = "READY_FOR_PROCESSING";
  order.total_to_pay = orders::MoneyData{"120.50", "PLN"};
  order.buyer = orders::CanonicalBuyer{.login = "kupiec" + std::to_string(number), .email = "k@example.pl"};
  order.delivery = orders::CanonicalDelivery{.method_name = "Paczkomat InPost", .city = "Łódź"};
  order.payment = orders::CanonicalPayment{.id = "pay-" + std::to_string(number)};
  order.platform_params = {{"marketplace_id", "allegro-pl"}};
  for (long line = pick(1, 5); line > 0; --line)
    order.items.push_back(orders::CanonicalOrderItem{.external_offer_id = "offer-" + std::to_string(pick(1, 5000)),
                                                     .product_name = "Produkt",
                                                     .price = {"24.10", "PLN"},
                                                     .bought_at = *order.external_updated_at,
                                                     .quantity = pick(1, 3)});
  order.shipment_snapshot_providers = {"allegro_order_tracking"};
  for (long parcel = pick(0, 2); parcel > 0; --parcel)
    order.imported_shipments.push_back(
        orders::ImportedShipment{.provider = "allegro_order_tracking",
                                 .external_shipment_id = order.external_order_id + "-" + std::to_string(parcel),
                                 .tracking_number = "TRK" + std::to_string(number) + std::to_string(parcel),
                                 .status = shipments::ShipmentStatus::InTransit});
  return order;
}

// The register's write-ahead log folded in by the checkpointer's thread
// (argument 1, as the application runs) or by SQLite inside the commits
// (argument 0, for comparison).
Register& register_with_checkpoints(const benchmark::State& state) {
  Register& r = register_of_100k();
  const bool background = state.range(0) != 0;
  if (background == (r.database->checkpointer() != nullptr)) return r;
  auto locked = r.database->lock();
  if (background) {
    r.database->attach_checkpointer(WalCheckpointer::start(r.folder / "dorvantel.db", locked.connection));
  } else {
    r.database->attach_checkpointer(nullptr);
    sqlite3_wal_autocheckpoint(locked.connection, kWalAutocheckpointPages);
  }
  return r;
}

// New orders, each in its own transaction.
void BM_OrderUpsertNew(benchmark::State& state) {
  Register& r = register_with_checkpoints(state);
  std::mt19937_64 random(11);
  long number = 0;
  for (auto _ : state) {
    auto order = generated_order(random, number++);
    auto locked = r.database->lock();
    auto id = orders::order_repository_upsert(locked.connection, std::move(order), std::chrono::system_clock::now());
    if (!id) state.SkipWithError(id.error().debug().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same orders saved again with a newer snapshot: every detail row,
// line and parameter replaced, shipments merged and reconciled.
void BM_OrderUpsertResave(benchmark::State& state) {
  Register& r = register_with_checkpoints(state);
  std::mt19937_64 random(11);
  long number = 0;
  for (auto _ : state) {
    auto order = generated_order(random, number++);
    auto locked = r.database->lock();
    auto id = orders::order_repository_upsert(locked.connection, std::move(order), std::chrono::system_clock::now());
    if (!id) state.SkipWithError(id.error().debug().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

// New orders in runs of 64 under one commit, as a synchronisation stores
// the orders it has in hand (each order still all or nothing).
void BM_OrderUpsertBatched(benchmark::State& state) {
  Register& r = register_with_checkpoints(state);
  std::mt19937_64 random(13);
  long number = 1'000'000;
  for (auto _ : state) {
    std::vector<orders::CanonicalOrder> run;
    for (int i = 0; i < 64; ++i) run.push_back(generated_order(random, number++));
    auto locked = r.database->lock();
    auto outcome =
        orders::order_repository_upsert_batch(locked.connection, std::move(run), std::chrono::system_clock::now());
    if (outcome.failure) state.SkipWithError(outcome.failure->debug().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Paired figures of one comparison: the measured call and its floor, each
// iteration running both one after the other, so that both meet the same
// load of the machine; the summary gives medians and the median ratio.
struct Paired {
  const char* name;
  const char* floor_name;
  std::vector<double> figure, floor;
};
Paired g_search_vs_scan{"search matching every order", "bare scan of the search", {}, {}};
Paired g_first_page_batched{"first page after 5,000 through SaveBatch", "second page", {}, {}};
Paired g_first_page_unrefreshed{"first page after 5,000 stored without catch-up", "second page", {}, {}};

void print_paired(const Paired& paired) {
  if (paired.figure.empty()) return;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(paired.figure.size(), paired.floor.size()); ++i)
    ratios.push_back(paired.figure[i] / paired.floor[i]);
  std::printf("%-48s %8.2f ms   %-26s %8.2f ms   ratio %.2f (median of %zu pairs)\n", paired.name,
              median(paired.figure) * 1e3, paired.floor_name, median(paired.floor) * 1e3, median(ratios),
              ratios.size());
}

CommandReply dispatch(Router& router, const std::string& name, const nlohmann::json& payload) {
  CommandReply reply = CommandReply::failure("no reply");
  router.dispatch(CommandMessage{name, payload}, ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
  return reply;
}

// The search that every order matches beside the scan it cannot do
// without: the owner's list rows whose haystack holds the text, counted.
void BM_SearchEveryOrderVsScan(benchmark::State& state) {
  Register& r = register_of_100k();
  const nlohmann::json payload{{"query", {{"search", "ŁÓDŹ"}}}};
  {
    // The seeded orders are marked, not yet in the list tables.
    auto locked = r.database->lock();
    if (!db_refresh_list_tables(locked.connection)) state.SkipWithError("list tables not refreshed");
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      auto locked = r.database->lock();
      auto count = db_query_i64(locked.connection,
                                "SELECT COUNT(*) FROM order_list_rows f WHERE f.owner = 'owner-a' AND f.haystack LIKE "
                                "'%łódź%'");
      if (!count || *count == 0) state.SkipWithError(count ? "the scan found no order" : count.error().message.c_str());
    }
    g_search_vs_scan.floor.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto reply = dispatch(*r.router, "get_orders_page", payload);
    g_search_vs_scan.figure.push_back(seconds_since(start));
    if (!reply.ok) state.SkipWithError(reply.body.c_str());
    benchmark::DoNotOptimize(reply);
  }
}

// 5,000 new orders stored into a fresh register as a synchronisation
// stores them: in runs of allegro::kSaveBatchSize through SaveBatch
// (argument 1, which brings the list tables up to date after each commit),
// or through allegro_save_orders alone (argument 0, the commits only, for
// comparison); then the first get_orders_page and the second one.
void BM_FirstPageAfterSync5000(benchmark::State& state) {
  const bool through_batch = state.range(0) != 0;
  Paired& paired = through_batch ? g_first_page_batched : g_first_page_unrefreshed;
  const HttpClient client = allegro::allegro_http_client();
  const allegro::AllegroEndpoints endpoints{"http://127.0.0.1:9", "https://allegro.example", "kartonix-bench"};
  double store_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (fs::temp_directory_path() / "kx-bench-orders-sync-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    auto database = db_open_and_migrate(folder / "dorvantel.db");
    if (!database) {
      state.SkipWithError(database.error().debug().c_str());
      break;
    }
    app_settings_set(**database, "srv_user_id", "owner-a");
    AppContext context;
    context.database = *database;
    context.clock_source = &system_clock_source();
    Router router(context);
    register_orders_commands(router);
    std::mt19937_64 random(17);
    std::vector<orders::CanonicalOrder> generated;
    for (long number = 0; number < 5000; ++number) generated.push_back(generated_order(random, number));
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    if (through_batch) {
      allegro::AllegroSyncContext sync{
          client, "token", "sklep", "owner-a", **database, endpoints, system_clock_source()};
      allegro::SaveBatch batch(sync);
      std::uint32_t saved = 0;
      for (auto& order : generated) {
        batch.add(std::move(order), std::string());
        if (batch.due() && batch.flush(saved)) state.SkipWithError("batch not stored");
      }
      if (batch.flush(saved)) state.SkipWithError("batch not stored");
    } else {
      std::vector<orders::CanonicalOrder> run;
      for (auto& order : generated) {
        run.push_back(std::move(order));
        if (run.size() == allegro::kSaveBatchSize || &order == &generated.back()) {
          if (allegro::allegro_save_orders(**database, std::move(run), system_clock_source()).failure)
            state.SkipWithError("batch not stored");
          run.clear();
        }
      }
    }
    store_seconds += seconds_since(start);
    start = std::chrono::steady_clock::now();
    auto first = dispatch(router, "get_orders_page", {{"query", nlohmann::json::object()}});
    paired.figure.push_back(seconds_since(start));
    start = std::chrono::steady_clock::now();
    auto second = dispatch(router, "get_orders_page", {{"query", nlohmann::json::object()}});
    paired.floor.push_back(seconds_since(start));
    if (!first.ok || !second.ok || first.body != second.body) state.SkipWithError("pages differ or failed");

    state.PauseTiming();
    database->reset();
    context.database.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    state.ResumeTiming();
  }
  state.counters["store_orders_per_s"] = 5000.0 * static_cast<double>(state.iterations()) / store_seconds;
}

#define KX_COMMAND_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(21)->ReportAggregatesOnly(true)

KX_COMMAND_BENCH(BM_OrdersPageDefault);
KX_COMMAND_BENCH(BM_OrdersPageStatusBucket);
KX_COMMAND_BENCH(BM_OrdersPageArchiveBucketPage50);
KX_COMMAND_BENCH(BM_OrdersPageSearch);
KX_COMMAND_BENCH(BM_OrdersPageSearchEveryOrder);
KX_COMMAND_BENCH(BM_ShipmentsPage);
KX_COMMAND_BENCH(BM_ShipmentsPageSearch);
KX_COMMAND_BENCH(BM_DashboardStats30Days);
KX_COMMAND_BENCH(BM_ReadyToShip);
BENCHMARK(BM_SearchEveryOrderVsScan)->Unit(benchmark::kMillisecond)->Iterations(21)->UseRealTime();
BENCHMARK(BM_FirstPageAfterSync5000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
// Orders per second of wall-clock time: the WAL checkpoints that a run of
// commits causes (and their waits for the disk) are part of the cost.
BENCHMARK(BM_OrderUpsertNew)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(4000)->UseRealTime();
BENCHMARK(BM_OrderUpsertResave)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(4000)->UseRealTime();
BENCHMARK(BM_OrderUpsertBatched)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("medians, each figure beside its floor in the same iterations:\n");
  for (const Paired* paired : {&g_search_vs_scan, &g_first_page_batched, &g_first_page_unrefreshed})
    print_paired(*paired);
  std::error_code ignored;
  if (g_register_built) fs::remove_all(register_of_100k().folder, ignored);
  return 0;
}
