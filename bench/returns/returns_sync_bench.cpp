// Return synchronisation of 2,000 Allegro customer returns (two pages of
// 1,000 and the empty third) from the loopback stand-in into a fresh
// register, against the floor: a plain libcurl loop on one handle that
// fetches the same pages from the same stand-in in the same run, plus the
// bare prepared statements that store the same rows (the case with its
// marketplace columns, its two lines, its audit event and its outbox entry),
// one commit per return as the synchronisation commits them. The floor's row
// values are taken from the seeded data before the clock starts, so it pays
// for neither the JSON nor the checks.
// Target: synchronisation at most 2 times the floor. A second figure, for
// the record: the same synchronisation run again over the stored cases (each
// found, merged and saved again).
//
// The floor opens a connection per request, as the application's client
// does (see bench/allegro for why).
//
//   cmake --build build --target kx_returns_sync_bench && build/bench/returns/kx_returns_sync_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/statement.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_returns_fake.h"
#include "integrations/allegro/returns_import.h"
#include "support/time.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kReturns = 2000;
constexpr int kLinesPerReturn = 2;

struct Seller {
  fakes::AllegroFake allegro;
  fakes::AllegroReturnsFake returns{allegro.server()};
  std::vector<allegro::AllegroReturnImport> rows;  // what the floor stores
};

Seller& seller() {
  static Seller instance;
  static bool built = [] {
    Seller& s = instance;
    for (std::size_t n = 1; n <= kReturns; ++n) {
      fakes::CustomerReturnSeed seed;
      seed.id = "ret-" + std::to_string(n);
      seed.buyer_login = "kupujacy" + std::to_string(n % 97);
      seed.items = kLinesPerReturn;
      auto value = fakes::make_customer_return(seed, static_cast<int>(n));
      s.rows.push_back(*allegro::allegro_return_to_model(value, "owner-a", "sklep"));
      s.returns.put_return(std::move(value));
    }
    return true;
  }();
  (void)built;
  return instance;
}

const bench::BenchAccount kAccount{"allegro-sklep", "sklep", "allegro", "token"};

// The floor's requests: the three pages on one handle, bodies collected.
std::size_t floor_requests() {
  Seller& s = seller();
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer token");
  headers = curl_slist_append(headers, "Accept: application/vnd.allegro.beta.v1+json");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  std::string body;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  std::size_t bytes = 0;
  for (std::size_t offset = 0; offset <= kReturns; offset += 1000) {
    body.clear();
    const std::string url =
        s.allegro.base_url() + "/order/customer-returns?limit=1000&offset=" + std::to_string(offset);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
    bytes += body.size();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return bytes;
}

constexpr std::string_view kCaseInsert =
    "INSERT INTO customer_returns (owner, source_platform, account_name, external_return_id, external_order_id, "
    "customer_name, customer_email, return_type, status, resolution, reason_code, reason_details, requested_at, "
    "refund_due_at, refund_status, refund_amount, currency, return_carrier, tracking_number, restock_policy, notes, "
    "revision, created_at, updated_at, external_status, refund_bank_account) VALUES (?1, 'allegro', ?2, ?3, ?4, ?5, "
    "?6, 'MARKETPLACE_RETURN', 'RECEIVED', 'REFUND', ?7, ?8, ?9, ?10, 'PENDING', ?11, ?12, ?13, ?14, 'INSPECT', ?15, "
    "1, ?16, ?16, ?17, ?18)";
constexpr std::string_view kItemInsert =
    "INSERT INTO customer_return_items (return_id, order_item_id, sku, name, quantity, item_condition, resolution) "
    "VALUES (?1, ?2, NULL, ?3, ?4, 'UNKNOWN', 'REFUND')";
constexpr std::string_view kEventInsert =
    "INSERT INTO commerce_events (owner, aggregate_type, aggregate_id, event_type, payload_json, created_at) "
    "VALUES (?1, 'RETURN', ?2, 'RETURN_SAVED', '{}', ?3)";
constexpr std::string_view kOutboxInsert =
    "INSERT OR IGNORE INTO integration_outbox (owner, platform, aggregate_type, operation, idempotency_key, "
    "payload_json, aggregate_id, status, attempts, created_at, updated_at) VALUES (?1, 'allegro', 'RETURN', 'UPSERT', "
    "?2, '{}', ?3, 'DONE', 0, ?4, ?4)";

// The floor's statements: the same rows, bare, one commit per return.
bool floor_store(Database& database) {
  Seller& s = seller();
  const std::string now = format_rfc3339_utc(std::chrono::system_clock::now());
  for (const auto& row : s.rows) {
    auto locked = database.lock();
    sqlite3* connection = locked.connection;
    auto transaction = Transaction::begin(connection);
    if (!transaction) return false;
    const auto& m = row.model;
    auto insert = Statement::prepare_cached(connection, kCaseInsert);
    if (!insert ||
        !insert->bind_all(m.owner, m.account_name, m.external_return_id, m.external_order_id, m.customer_name,
                          m.customer_email, m.reason_code, m.reason_details, m.requested_at, m.refund_due_at,
                          m.refund_amount, m.currency, m.return_carrier, m.tracking_number, m.notes, now,
                          row.external_status, row.bank_account_json) ||
        !insert->execute()) {
      return false;
    }
    const std::int64_t id = sqlite3_last_insert_rowid(connection);
    for (const auto& item : m.items) {
      if (!db_execute_cached(connection, kItemInsert, id, item.order_item_id, item.name, item.quantity)) return false;
    }
    if (!db_execute_cached(connection, kEventInsert, m.owner, id, now)) return false;
    if (!db_execute_cached(connection, kOutboxInsert, m.owner, "return:" + std::to_string(id) + ":1:UPSERT", id, now))
      return false;
    if (!transaction->commit()) return false;
  }
  return true;
}

// One timed pass: the floor into a fresh register, then the synchronisation
// into another, then (for the record) the synchronisation again.
struct Pass {
  double floor = -1, sync = -1, resync = -1;
  std::uint32_t saved = 0;
};

Pass one_pass() {
  Pass pass;
  {
    auto fresh = bench::fresh_register("kx-bench-returns-floor-");
    if (!fresh.database) return pass;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(floor_requests());
    const bool stored = floor_store(*fresh.database);
    pass.floor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stored) {
      std::fprintf(stderr, "floor statements failed\n");
      pass.floor = -1;
    }
    fresh.database.reset();
    fs::remove_all(fresh.folder);
  }
  auto fresh = bench::fresh_register("kx-bench-returns-sync-", kAccount);
  if (!fresh.database) return pass;
  allegro::AllegroSyncServices services;
  services.endpoints = {seller().allegro.base_url(), "https://allegro.example", "kartonix-bench"};
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  for (double* slot : {&pass.sync, &pass.resync}) {
    const auto start = std::chrono::steady_clock::now();
    auto result = allegro::sync_allegro_returns(*fresh.database, services, std::nullopt);
    *slot = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().debug().c_str());
      *slot = -1;
      break;
    }
    pass.saved = result->saved;
  }
  fresh.database.reset();
  fs::remove_all(fresh.folder);
  return pass;
}

std::vector<double> g_floor, g_sync, g_resync;

void BM_ReturnsSync2000(benchmark::State& state) {
  std::uint32_t saved = 0;
  for (auto _ : state) {
    const Pass pass = one_pass();
    if (pass.floor < 0 || pass.sync < 0 || pass.resync < 0) {
      state.SkipWithError("a pass failed");
      break;
    }
    g_floor.push_back(pass.floor);
    g_sync.push_back(pass.sync);
    g_resync.push_back(pass.resync);
    saved = pass.saved;
  }
  state.counters["saved"] = static_cast<double>(saved);
}

}  // namespace

BENCHMARK(BM_ReturnsSync2000)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  (void)seller();
  benchmark::RunSpecifiedBenchmarks();
  if (!g_floor.empty()) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < g_floor.size(); ++i) ratios.push_back(g_sync[i] / g_floor[i]);
    const double floor = median(g_floor), sync = median(g_sync), resync = median(g_resync);
    std::printf("medians of %zu paired runs, %zu returns of %d lines\n", g_floor.size(), kReturns, kLinesPerReturn);
    std::printf("floor (libcurl loop + bare statements): %.3f s\n", floor);
    std::printf("synchronisation, first run:              %.3f s, %.0f returns/s\n", sync, kReturns / sync);
    std::printf("synchronisation, run again:              %.3f s (for the record)\n", resync);
    std::printf("ratio sync / floor: %.2f (median of pair ratios %.2f; target <= 2)\n", sync / floor, median(ratios));
  }
  benchmark::Shutdown();
  return 0;
}
