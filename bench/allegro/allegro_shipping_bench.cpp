// 200 Allegro shipments through `create_shipments_for_orders` against the
// loopback stand-ins (order side and shipment management on one server),
// with the poll wait set to zero, into a fresh register of 200 orders,
// against the floor: a plain libcurl loop that makes the same requests in
// the same order (for each order the proposal, the checkout form, the
// create, the status) with no parsing and no storing. Each iteration runs
// the floor and the bulk command one after the other, so that both meet
// the same load of the machine; the summary gives the medians and the
// median of the pair ratios. Target: the command within 1.5 times the floor.
//
// As in the synchronisation benchmark, the floor opens a connection per
// request, as the application's client does (the stand-in stalls replies
// on a kept-alive connection).
//
// Beside it the journal floor: what the paid create must write for each
// order whatever the code, by bare statements into a fresh register of the
// same orders: the intent committed before the create goes out (the
// journal row), then the outcome committed after it (the shipment row, the
// journal row's state and the order's). Nothing overlaps them with the requests, so the
// bulk command is also quoted against the sum of the two floors.
//
//   cmake --build build --target kx_allegro_shipping_bench && build/bench/allegro/kx_allegro_shipping_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_shipping_fake.h"
#include "integrations/allegro/shipping.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kShipments = 200;

struct Seller {
  fakes::AllegroFake allegro;
  fakes::AllegroShippingFake shipping{allegro.server()};
  std::vector<std::string> form_ids;
};

Seller& seller() {
  static Seller instance;
  static bool built = [] {
    for (std::size_t i = 0; i < kShipments; ++i) {
      fakes::CheckoutFormSeed seed;
      seed.id = "form-" + std::to_string(i + 1);
      instance.allegro.put_form(fakes::make_checkout_form(seed, static_cast<int>(i)), false);
      instance.form_ids.push_back(seed.id);
    }
    return true;
  }();
  (void)built;
  return instance;
}

// The floor: the four requests of each order on one handle, a new
// connection each, bodies only collected.
std::size_t floor_pass(int pass) {
  Seller& s = seller();
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer token");
  headers = curl_slist_append(headers, "Accept: application/vnd.allegro.public.v1+json");
  headers = curl_slist_append(headers, "Content-Type: application/vnd.allegro.public.v1+json");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  std::string body;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  std::size_t bytes = 0;
  auto perform = [&](const std::string& url, const std::string* post) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (post) {
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post->c_str());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    } else {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
    bytes += body.size();
  };
  const std::string base = s.allegro.base_url();
  for (std::size_t i = 0; i < s.form_ids.size(); ++i) {
    const std::string& id = s.form_ids[i];
    const std::string command = "floor-" + std::to_string(pass) + "-" + std::to_string(i);
    perform(base + "/shipment-management/delivery-proposals/" + id, nullptr);
    perform(base + "/order/checkout-forms/" + id, nullptr);
    const std::string create = R"({"commandId":")" + command + R"(","input":)" +
                               fakes::AllegroShippingFake::default_proposal(id)["suggestedInput"].dump() + "}";
    perform(base + "/shipment-management/shipments/create-commands", &create);
    perform(base + "/shipment-management/shipments/create-commands/" + command, nullptr);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return bytes;
}

// One bulk run into a fresh register; its wall time in seconds (set-up and
// removal not counted), or a negative value on failure.
double bulk_pass(std::size_t& created) {
  Seller& s = seller();
  std::string pattern = (fs::temp_directory_path() / "kx-bench-shipping-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  auto database = db_open_and_migrate(folder / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return -1;
  }
  app_settings_set(**database, "srv_user_id", "owner-a");
  std::vector<allegro::BulkOrderRef> orders;
  {
    auto locked = (*database)->lock();
    for (std::size_t i = 0; i < s.form_ids.size(); ++i) {
      auto added = db_execute(locked.connection,
                              "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                              "(?1, 'sklep', ?2, 'allegro', 'owner-a')",
                              static_cast<std::int64_t>(i + 1), s.form_ids[i]);
      if (!added) return -1;
      orders.push_back({s.form_ids[i], static_cast<std::int64_t>(i + 1)});
    }
  }
  allegro::AllegroShippingServices services;
  services.api_base = s.allegro.base_url();
  services.client_identification = "kartonix-bench";
  services.data_dir = folder;
  services.poll_interval = std::chrono::milliseconds(0);
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };
  const auto start = std::chrono::steady_clock::now();
  auto outcomes = allegro::allegro_create_shipments_for_orders(services, **database, "sklep", orders);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  created = 0;
  if (outcomes)
    for (const auto& outcome : *outcomes) created += outcome.shipment_id ? 1 : 0;
  database->reset();
  fs::remove_all(folder);
  return outcomes && created == kShipments ? seconds : -1;
}

// The journal floor's two commits per order, timed; a negative value on
// failure.
double journal_pass() {
  Seller& s = seller();
  std::string pattern = (fs::temp_directory_path() / "kx-bench-journal-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  auto database = db_open_and_migrate(folder / "dorvantel.db");
  if (!database) return -1;
  double seconds = -1;
  {
    auto locked = (*database)->lock();
    sqlite3* connection = locked.connection;
    bool ok = true;
    for (std::size_t i = 0; i < s.form_ids.size() && ok; ++i)
      ok = db_execute(connection,
                      "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                      "(?1, 'sklep', ?2, 'allegro', 'owner-a')",
                      static_cast<std::int64_t>(i + 1), s.form_ids[i])
               .has_value();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < s.form_ids.size() && ok; ++i) {
      const auto order_db_id = static_cast<std::int64_t>(i + 1);
      const std::string command = "journal-" + std::to_string(i);
      const std::string at = "2026-03-01T10:00:00+00:00";
      ok =
          db_exec(connection, "BEGIN").has_value() &&
          db_execute_cached(connection,
                            "INSERT INTO pending_shipment_commands (owner, order_db_id, order_id, login, command_id, "
                            "state, created_at, updated_at) VALUES ('owner-a', ?1, ?2, 'sklep', ?3, 'PENDING', ?4, ?4)",
                            order_db_id, s.form_ids[i], command, at)
              .has_value() &&
          db_exec(connection, "COMMIT").has_value();
      ok =
          ok && db_exec(connection, "BEGIN").has_value() &&
          db_execute_cached(connection,
                            "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, "
                            "status, created_at) VALUES ('owner-a', ?1, 'allegro', 'allegro_wza', ?2, 'CREATED', ?3)",
                            order_db_id, "shipment-" + command, at)
              .has_value() &&
          db_execute_cached(connection,
                            "UPDATE pending_shipment_commands SET state = 'RECORDED', updated_at = ?2 "
                            "WHERE owner = 'owner-a' AND command_id = ?1",
                            command, at)
              .has_value() &&
          db_execute_cached(
              connection, "UPDATE orders SET local_status = 'SHIPPED' WHERE id = ?1 AND owner = 'owner-a'", order_db_id)
              .has_value() &&
          db_exec(connection, "COMMIT").has_value();
    }
    if (ok)
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    else
      std::fprintf(stderr, "journal floor failed\n");
  }
  database->reset();
  fs::remove_all(folder);
  return seconds;
}

std::vector<double> g_floor_runs, g_bulk_runs, g_journal_runs;

void BM_AllegroShipments200(benchmark::State& state) {
  std::size_t created = 0;
  int pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto floor_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(floor_pass(pass++));
    g_floor_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - floor_start).count());
    g_journal_runs.push_back(journal_pass());
    state.ResumeTiming();
    const double seconds = bulk_pass(created);
    if (seconds < 0) {
      state.SkipWithError("bulk shipment run failed");
      break;
    }
    g_bulk_runs.push_back(seconds);
  }
  state.counters["created"] = static_cast<double>(created);
}

}  // namespace

BENCHMARK(BM_AllegroShipments200)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  (void)seller();
  benchmark::RunSpecifiedBenchmarks();
  const double floor_seconds = median(g_floor_runs), bulk_seconds = median(g_bulk_runs);
  if (floor_seconds > 0 && bulk_seconds > 0) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(g_floor_runs.size(), g_bulk_runs.size()); ++i)
      ratios.push_back(g_bulk_runs[i] / g_floor_runs[i]);
    std::printf("medians of %zu paired runs\n", g_bulk_runs.size());
    std::printf("floor (libcurl loop, 4 requests per order): %.3f s, %.0f orders/s\n", floor_seconds,
                kShipments / floor_seconds);
    std::printf("create_shipments_for_orders:                %.3f s, %.0f shipments/s\n", bulk_seconds,
                kShipments / bulk_seconds);
    std::printf("ratio bulk / floor: %.2f (median of pair ratios %.2f; target <= 1.5)\n", bulk_seconds / floor_seconds,
                median(ratios));
    const double journal_seconds = median(g_journal_runs);
    std::vector<double> sum_ratios;
    for (std::size_t i = 0; i < std::min(g_journal_runs.size(), g_bulk_runs.size()); ++i)
      sum_ratios.push_back(g_bulk_runs[i] / (g_floor_runs[i] + g_journal_runs[i]));
    std::printf(
        "journal floor (2 commits per order, bare statements): %.3f s; bulk / (requests + journal): %.2f "
        "(median of pair ratios %.2f)\n",
        journal_seconds, bulk_seconds / (floor_seconds + journal_seconds), median(sum_ratios));
  }
  benchmark::Shutdown();
  return 0;
}
