// Order synchronisation of 3,000 InPost merchant orders (100 pages of 30,
// the stand-in reporting a total of 3,000) into a fresh database, beside the
// floor: a plain libcurl loop making the same requests (the pages, the
// offer attachments, the tracking lookups of the 300 newest open parcels)
// one after another on one handle. Targets: at least 1,000 orders per
// second and at most 1.5 times the floor.
//
// Beside them the register's own share, which no request overlaps: the same
// 3,000 orders, read and mapped beforehand (no pictures), stored page by
// page of 30 with order_repository_upsert_batch into a fresh database. The
// synchronisation is quoted against the larger of the two floors.
//
// Then the tracking refresh of 300 parcels, 8 lookups at a time, against
// the same lookups one after another, with the stand-in waiting 20 ms
// before each answer (expect close to 8 times faster; 38 rounds are at
// best 7.9 times faster than 300 lookups), and beside the same rounds of 8
// made by plain libcurl threads, the floor of the refresh.
//
//   cmake --build build --target kx_inpost_merchant_bench && build/bench/inpost_merchant/kx_inpost_merchant_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/orders/order_repository.h"
#include "domain/shipments/tracking_candidates.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "integrations/inpost_merchant/records_orders.h"
#include "integrations/inpost_merchant/sync.h"
#include "integrations/inpost_merchant/tracking.h"
#include "support/json/json.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kOrders = 3000;

// The seller: 3,000 orders, every third with a sent parcel (1,000 open
// shipments after a run, of which the refresh asks for the newest 300).
struct Seller {
  fakes::InpostMerchantFake fake;
  fakes::InpostMerchantFake slow_tracking;  // answers after 20 ms
  std::vector<std::string> tracked;         // the 300 numbers the refresh asks for, cleaned
};

std::string cleaned(std::string number) {
  std::erase_if(number, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return number;
}

Seller& seller() {
  static Seller instance;
  static bool built = [] {
    Seller& s = instance;
    s.fake.seed_orders("org-1", kOrders);
    for (int offer = 0; offer < 7; ++offer) {
      s.fake.set_attachments(
          "org-1", "offer-" + std::to_string(offer),
          nlohmann::json::array(
              {{{"attachmentType", "IMAGE"}, {"url", "https://cdn.example/" + std::to_string(offer) + ".jpg"}}}));
    }
    for (std::size_t i = 1; i < kOrders; i += 3) {
      const std::string number = cleaned("TNim-" + std::to_string(i + 1));
      s.fake.set_tracking(number, "out_for_delivery");
      fakes::FakeReply slow = fakes::FakeReply::json(200, R"({"status":"out_for_delivery"})");
      slow.delay = std::chrono::milliseconds(20);
      s.slow_tracking.server().reply("GET", "/v1/tracking/" + number, slow);
    }
    // The newest 300 rows: the orders stored last.
    for (std::size_t i = kOrders; i-- > 0 && s.tracked.size() < 300;)
      if (i % 3 == 1) s.tracked.push_back(cleaned("TNim-" + std::to_string(i + 1)));
    return true;
  }();
  (void)built;
  return instance;
}

void floor_pass() {
  Seller& s = seller();
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer token");
  headers = curl_slist_append(headers, "Accept: application/json");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);  // a connection per request, as the client does
  std::string body;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  auto get = [&](const std::string& url, bool authorised) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, authorised ? headers : nullptr);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
  };
  const std::string base = s.fake.base_url();
  for (std::size_t offset = 0; offset < kOrders; offset += 30)
    get(base + "/v1/organizations/org-1/orders?limit=30&offset=" + std::to_string(offset), true);
  for (int offer = 0; offer < 7; ++offer)
    get(base + "/v1/organizations/org-1/offers/offer-" + std::to_string(offer) + "/attachments?limit=20&offset=0",
        true);
  for (const auto& number : s.tracked) get(base + "/v1/tracking/" + number, false);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
}

// The floor of the refresh: the same lookups made by plain libcurl on 8
// threads, a handle per lookup, in rounds of 8 (a barrier between rounds).
void rounds_floor_pass(const std::string& base) {
  const auto& numbers = seller().tracked;
  std::barrier<> round_end(8);
  std::vector<std::thread> threads;
  for (std::size_t worker = 0; worker < 8; ++worker) {
    threads.emplace_back([&, worker] {
      for (std::size_t first = 0; first < numbers.size(); first += 8) {
        if (first + worker < numbers.size()) {
          CURL* handle = curl_easy_init();
          std::string body;
          curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
          curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
          curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
          const std::string url = base + "/v1/tracking/" + numbers[first + worker];
          curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
          if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor lookup failed\n");
          curl_easy_cleanup(handle);
        }
        round_end.arrive_and_wait();
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bench::FreshRegister fresh_database() {
  return bench::fresh_register("kx-bench-inpostm-", {"im-1", "org-1", "inpost_merchant", "token"});
}

inpost_merchant::MerchantSyncServices services_for(const std::string& base) {
  inpost_merchant::MerchantSyncServices services;
  services.api_base = base;
  services.shipx_base = base;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  return services;
}

std::vector<double> g_floor_runs, g_sync_runs, g_store_runs;

// The shop's orders as the pages serve them, read once.
const std::vector<inpost_merchant::InpostMerchantOrder>& served_orders() {
  static const std::vector<inpost_merchant::InpostMerchantOrder> orders = [] {
    std::vector<inpost_merchant::InpostMerchantOrder> read;
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer token");
    std::string body;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    for (std::size_t offset = 0; offset < kOrders; offset += inpost_merchant::kOrdersPageLimit) {
      body.clear();
      const std::string url =
          seller().fake.base_url() + "/v1/organizations/org-1/orders?limit=30&offset=" + std::to_string(offset);
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "store floor: page not had\n");
      auto page = json::from_bytes<inpost_merchant::InpostOrdersPage>(body);
      if (!page) continue;
      for (auto& order : page->data) read.push_back(std::move(order));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return read;
  }();
  return orders;
}

// The store floor: the orders mapped (no pictures), then stored in pages of
// 30 under the lock, timed.
double store_pass() {
  std::vector<std::vector<orders::CanonicalOrder>> pages(1);
  fakes::ManualClock clock;
  const inpost_merchant::InpostOfferImageCache no_pictures;
  for (const auto& order : served_orders()) {
    if (pages.back().size() == inpost_merchant::kOrdersPageLimit) pages.emplace_back();
    pages.back().push_back(
        inpost_merchant::inpost_merchant_order_to_canonical(order, "owner-a", "org-1", no_pictures, clock));
  }
  bench::FreshRegister fresh = fresh_database();
  if (!fresh.database) return 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& page : pages) {
    auto locked = fresh.database->lock();
    auto outcome = orders::order_repository_upsert_batch(locked.connection, std::move(page), clock.now_utc());
    if (outcome.failure) std::fprintf(stderr, "store floor failed\n");
  }
  const double seconds = seconds_since(start);
  fresh.database.reset();
  fs::remove_all(fresh.folder);
  return seconds;
}
std::vector<double> g_rounds_floor_runs, g_rounds_runs, g_one_by_one_runs;
std::shared_ptr<Database> g_synced;  // kept for the tracking benchmarks
fs::path g_synced_folder;

void BM_MerchantSync3000(benchmark::State& state) {
  Seller& s = seller();
  const HttpClient client = inpost_merchant::inpost_merchant_sync_client();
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
    auto result = inpost_merchant::inpost_merchant_sync_orders(*fresh.database, services_for(s.fake.base_url()), client,
                                                               std::nullopt);
    g_sync_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (!result) {
      state.SkipWithError("synchronisation failed");
      break;
    }
    saved = result->saved;
    if (g_synced) fs::remove_all(g_synced_folder);
    g_synced = fresh.database;
    g_synced_folder = fresh.folder;
    state.ResumeTiming();
  }
  state.counters["saved"] = static_cast<double>(saved);
  state.counters["orders_per_s"] =
      benchmark::Counter(static_cast<double>(kOrders) * state.iterations(), benchmark::Counter::kIsRate);
}

// 300 lookups, 8 at a time, with 20 ms per answer.
void BM_Tracking300InRoundsOf8(benchmark::State& state) {
  const HttpClient client = inpost_merchant::inpost_merchant_sync_client();
  for (auto _ : state) {
    state.PauseTiming();
    const auto floor_start = std::chrono::steady_clock::now();
    rounds_floor_pass(seller().slow_tracking.base_url());
    g_rounds_floor_runs.push_back(seconds_since(floor_start));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto updated = inpost_merchant::inpost_merchant_refresh_tracking(client, seller().slow_tracking.base_url(),
                                                                     "owner-a", *g_synced);
    g_rounds_runs.push_back(seconds_since(start));
    if (!updated) state.SkipWithError("refresh failed");
  }
}

// The same 300 lookups one after another.
void BM_Tracking300OneByOne(benchmark::State& state) {
  const HttpClient client = inpost_merchant::inpost_merchant_sync_client();
  std::vector<shipments::TrackingNumberCandidate> candidates;
  {
    auto locked = g_synced->lock();
    candidates = *shipments::open_tracking_numbers_load(locked.connection, "owner-a", "inpost_merchant", 300);
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t answered = 0;
    for (const auto& candidate : candidates) {
      auto result = inpost_merchant::shipx_fetch_tracking_status(
          client, seller().slow_tracking.base_url(), candidate.external_shipment_id, candidate.tracking_number);
      if (result.status) ++answered;
    }
    benchmark::DoNotOptimize(answered);
    g_one_by_one_runs.push_back(seconds_since(start));
  }
}

}  // namespace

BENCHMARK(BM_MerchantSync3000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Tracking300InRoundsOf8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Tracking300OneByOne)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  (void)seller();
  if (served_orders().size() != kOrders) {
    std::fprintf(stderr, "the store floor read %zu orders\n", served_orders().size());
    return 1;
  }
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
  const double rounds_floor = median(g_rounds_floor_runs), rounds = median(g_rounds_runs),
               one_by_one = median(g_one_by_one_runs);
  if (rounds_floor > 0 && rounds > 0 && one_by_one > 0) {
    std::printf(
        "tracking (20 ms a lookup): rounds of 8 %.1f ms (%.2f x its libcurl floor %.1f ms), one by one %.1f ms, "
        "%.1f x faster\n",
        rounds * 1000, rounds / rounds_floor, rounds_floor * 1000, one_by_one * 1000, one_by_one / rounds);
  }
  if (g_synced) {
    g_synced.reset();
    fs::remove_all(g_synced_folder);
  }
  return 0;
}
