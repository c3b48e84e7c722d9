// Order synchronisation of 5,000 Erli orders (25 pages of 200 and the empty
// page that ends them) into a fresh database, beside the floor: a plain
// libcurl loop making the same requests (the same search bodies, cursors
// included, and the product lookups for the pictures that neither the lines
// nor the cache hold) one after another on one handle. Targets: at least
// 1,000 orders per second and at most 1.5 times the floor.
//
// Beside them the register's own share, which no request overlaps: the same
// 5,000 orders, mapped beforehand, stored page by page with
// order_repository_upsert_batch into a fresh database. The synchronisation
// asks for the next page while it stores one, so it may come close to the
// larger of the two floors, never below it.
//
//   cmake --build build --target kx_erli_bench && build/bench/erli/kx_erli_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/orders/order_repository.h"
#include "fakes/erli_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/order_adapter.h"
#include "integrations/erli/order_readers.h"
#include "integrations/erli/sync.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kOrders = 5000;

// The shop: 5,000 orders of the last ten days; lines of the products 6 to 10
// carry no picture of their own, so the first page asks for their products.
struct Shop {
  fakes::ErliFake fake{"bench-key"};
  std::vector<std::string> search_bodies;  // as the synchronisation sends them
  std::vector<std::string> product_ids;    // the products it asks for
};

Shop& shop() {
  static Shop instance;
  static bool built = [] {
    const auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < kOrders; ++i) {
      auto order = fakes::make_erli_order(
          "B-" + std::to_string(100000 + i),
          format_rfc3339_utc(now - std::chrono::hours(240) + std::chrono::seconds(i * 150)), static_cast<int>(i));
      for (auto& item : order["items"])
        if (item["externalId"].get<std::string>() >= "erli-p-6" || item["externalId"].get<std::string>() == "erli-p-10")
          item.erase("images");
      instance.fake.put_order(std::move(order));
    }
    for (int product = 0; product < 11; ++product) {
      instance.fake.put_product("erli-p-" + std::to_string(product),
                                {{"images", {{{"url", "https://cdn.example/" + std::to_string(product) + ".jpg"}}}}});
    }
    return true;
  }();
  (void)built;
  return instance;
}

void floor_pass() {
  Shop& s = shop();
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer bench-key");
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);  // a connection per request, as the client does
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  std::string body;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const std::string base = s.fake.base_url();
  for (const auto& search : s.search_bodies) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, (base + "/orders/_search").c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, search.c_str());
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
  }
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  for (const auto& id : s.product_ids) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, (base + "/products/" + id).c_str());
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
}

bench::FreshRegister fresh_database() {
  return bench::fresh_register("kx-bench-erli-", {"erli-1", "shop-1", "erli", "bench-key"});
}

erli::ErliServices services_for(const std::string& base) {
  erli::ErliServices services;
  services.api_base = base;
  services.site_url = "https://erli.test";
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("bench-key"); };
  return services;
}

// One run to learn the requests the floor repeats.
bool record_requests() {
  Shop& s = shop();
  bench::FreshRegister fresh = fresh_database();
  if (!fresh.database) return false;
  s.fake.server().clear_requests();
  auto result =
      erli::erli_orders_sync(*fresh.database, services_for(s.fake.base_url()), erli::erli_http_client(), std::nullopt);
  fresh.database.reset();
  fs::remove_all(fresh.folder);
  if (!result || result->saved != kOrders) return false;
  for (const auto& request : s.fake.server().requests()) {
    if (request.method == "POST")
      s.search_bodies.push_back(request.body);
    else
      s.product_ids.push_back(request.path.substr(std::string("/products/").size()));
  }
  return true;
}

std::vector<double> g_floor_runs, g_sync_runs, g_store_runs;

// The store floor: the shop's orders mapped (no pictures), then stored in
// pages of 200 under the lock, timed.
double store_pass() {
  std::vector<std::vector<orders::CanonicalOrder>> pages(1);
  fakes::ManualClock clock;
  for (auto& value : shop().fake.orders()) {
    auto order = erli::read_erli_order_owned(std::move(value));
    if (!order) continue;
    auto mapped = erli::erli_order_to_canonical(*order, "owner-a", "shop-1", {}, "https://erli.test", clock);
    if (!mapped) continue;
    if (pages.back().size() == erli::kOrdersPageSize) pages.emplace_back();
    pages.back().push_back(std::move(*mapped));
  }
  bench::FreshRegister fresh = fresh_database();
  if (!fresh.database) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& page : pages) {
    auto locked = fresh.database->lock();
    auto outcome = orders::order_repository_upsert_batch(locked.connection, std::move(page), clock.now_utc());
    if (outcome.failure) std::fprintf(stderr, "store floor failed\n");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fresh.database.reset();
  fs::remove_all(fresh.folder);
  return seconds;
}

void BM_ErliSync5000(benchmark::State& state) {
  Shop& s = shop();
  const HttpClient client = erli::erli_http_client();
  std::uint64_t saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto floor_start = std::chrono::steady_clock::now();
    floor_pass();
    g_floor_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - floor_start).count());
    g_store_runs.push_back(store_pass());
    bench::FreshRegister fresh = fresh_database();
    if (!fresh.database) {
      state.SkipWithError("database");
      break;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto result = erli::erli_orders_sync(*fresh.database, services_for(s.fake.base_url()), client, std::nullopt);
    g_sync_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (!result) {
      state.SkipWithError("synchronisation failed");
      break;
    }
    saved = result->saved;
    fresh.database.reset();
    fs::remove_all(fresh.folder);
    state.ResumeTiming();
  }
  state.counters["saved"] = static_cast<double>(saved);
  state.counters["orders_per_s"] =
      benchmark::Counter(static_cast<double>(kOrders) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ErliSync5000)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (!record_requests()) {
    std::fprintf(stderr, "the recording run failed\n");
    return 1;
  }
  std::printf("requests per run: %zu searches, %zu product lookups\n", shop().search_bodies.size(),
              shop().product_ids.size());
  benchmark::RunSpecifiedBenchmarks();
  const double floor_seconds = median(g_floor_runs), sync_seconds = median(g_sync_runs);
  const double store_seconds = median(g_store_runs);
  if (floor_seconds > 0 && sync_seconds > 0) {
    std::printf("median floor %.1f ms, synchronisation %.1f ms (%.2f x floor), %.0f orders/s\n", floor_seconds * 1000,
                sync_seconds * 1000, sync_seconds / floor_seconds, kOrders / sync_seconds);
    std::printf("median store floor %.1f ms; synchronisation %.2f x the larger floor, %.2f x their sum\n",
                store_seconds * 1000, sync_seconds / std::max(floor_seconds, store_seconds),
                sync_seconds / (floor_seconds + store_seconds));
  }
  return 0;
}
