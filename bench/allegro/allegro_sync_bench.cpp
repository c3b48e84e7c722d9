// Order synchronisation of 5,000 Allegro orders from the loopback stand-in
// (an event page of 1,000 at a time and one request per checkout form) into
// a fresh database, against the floor: a plain libcurl loop on one handle
// that fetches the same event pages and forms from the same stand-in in the
// same run. The forms sell from a catalogue of 200 offers with pictures, as
// a small seller's would; the first sight of each offer asks Allegro for
// its picture, later ones find it in the register's cache.
// Targets: synchronisation at most 1.5 times the floor, at least 300
// orders per second. The synchronisation fetches the forms on a thread of
// its own, ahead of the storing, and commits the orders in runs. Two break-down figures go with them: the same forms
// through the request routine alone, and the parsed forms stored alone.
//
// The floor opens a connection per request, as the application's client
// does: on a kept-alive connection the stand-in (cpp-httplib without
// TCP_NODELAY, headers and body written apart) stalls each reply on the
// delayed acknowledgement, about 28 ms a request, which says nothing about
// the client. KX_BENCH_KEEPALIVE_FLOOR=1 adds that variant for the record.
//
//   cmake --build build --target kx_allegro_bench && build/bench/allegro/kx_allegro_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "fakes/allegro_fake.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/sync.h"
#include "support/json/json.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kOrders = 5000;
constexpr std::size_t kCatalogue = 200;

struct Seller {
  fakes::AllegroFake allegro;
  std::string cursor;  // the event before the 5,000
  std::vector<std::string> form_ids;
};

Seller& seller() {
  static Seller instance;
  static bool built = [] {
    Seller& s = instance;
    // An event before the orders: the account's stored cursor.
    s.allegro.add_event_for("form-before");
    s.cursor = s.allegro.event_id(0);
    for (std::size_t i = 0; i < kOrders; ++i) {
      fakes::CheckoutFormSeed seed;
      seed.id = "form-" + std::to_string(i + 1);
      seed.line_items = 1 + static_cast<int>(i % 3);
      auto form = fakes::make_checkout_form(seed, static_cast<int>(i));
      for (std::size_t line = 0; line < form["lineItems"].size(); ++line) {
        form["lineItems"][line]["offer"]["id"] = std::to_string(10000000000 + (i * 7 + line * 13) % kCatalogue);
      }
      s.allegro.put_form(std::move(form));
      s.form_ids.push_back(seed.id);
    }
    for (std::size_t offer = 0; offer < kCatalogue; ++offer) {
      const std::string id = std::to_string(10000000000 + offer);
      s.allegro.set_offer(id,
                          {{"id", id}, {"images", nlohmann::json::array({{{"url", "https://img/" + id + ".jpg"}}})}});
    }
    return true;
  }();
  (void)built;
  return instance;
}

// The floor: the same requests on one handle, bodies only collected.
std::size_t floor_pass(bool keep_alive) {
  Seller& s = seller();
  {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Authorization: Bearer token");
    headers = curl_slist_append(headers, "Accept: application/vnd.allegro.public.v1+json");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, keep_alive ? 0L : 1L);
    std::string body;
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    std::size_t bytes = 0;
    auto get = [&](const std::string& url) {
      body.clear();
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(handle) != CURLE_OK) std::fprintf(stderr, "floor request failed\n");
      bytes += body.size();
    };
    std::string cursor = s.cursor;
    for (std::size_t page = 0; page * 1000 < kOrders; ++page) {
      get(s.allegro.base_url() + "/order/events?from=" + cursor + "&limit=1000");
      cursor = s.allegro.event_id(std::min(kOrders, (page + 1) * 1000));
    }
    for (const auto& id : s.form_ids) get(s.allegro.base_url() + "/order/checkout-forms/" + id);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return bytes;
  }
}

void BM_FloorLibcurlLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(floor_pass(state.range(0) != 0));
}

// The same forms through the application's HTTP client and request routine
// alone (no reading, no storing): what the client adds to the floor.
void BM_RoutineLoop(benchmark::State& state) {
  Seller& s = seller();
  const HttpClient client = allegro::allegro_http_client();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& id : s.form_ids) {
      auto request = allegro::allegro_request("GET", s.allegro.base_url() + "/order/checkout-forms/" + id, "token",
                                              "kartonix-bench");
      auto response = allegro::allegro_send_with_retry(client, *request, system_clock_source());
      if (!response)
        state.SkipWithError("routine request failed");
      else
        bytes += response->body.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

// The forms already parsed, stored into a fresh database in runs of
// kSaveBatchSize under one commit each, as the synchronisation stores
// them: what the register's writes cost on their own.
void BM_StoreOnly(benchmark::State& state) {
  Seller& s = seller();
  std::vector<allegro::OrderForm> forms;
  for (const auto& id : s.form_ids) {
    fakes::CheckoutFormSeed seed;
    seed.id = id;
    forms.push_back(*json::from_bytes<allegro::OrderForm>(fakes::make_checkout_form(seed, 1).dump()));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (fs::temp_directory_path() / "kx-bench-allegro-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    auto database = db_open_and_migrate(folder / "dorvantel.db");
    state.ResumeTiming();
    std::vector<orders::CanonicalOrder> run;
    for (const auto& form : forms) {
      run.push_back(
          *allegro::allegro_canonical_order(form, {}, "sklep", "owner-a", std::nullopt, "https://allegro.example"));
      if (run.size() == allegro::kSaveBatchSize || &form == &forms.back()) {
        auto saved = allegro::allegro_save_orders(**database, std::move(run), system_clock_source());
        if (saved.failure) state.SkipWithError(saved.failure->c_str());
        run.clear();
      }
    }
    state.PauseTiming();
    database->reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

// One synchronisation into a fresh database; its wall time in seconds
// (set-up and removal not counted), or a negative value on failure.
double sync_pass(std::size_t& saved) {
  Seller& s = seller();
  std::string pattern = (fs::temp_directory_path() / "kx-bench-allegro-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  auto database = db_open_and_migrate(folder / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return -1;
  }
  app_settings_set(**database, "srv_user_id", "owner-a");
  {
    auto locked = (*database)->lock();
    auto added = db_execute(locked.connection,
                            "INSERT INTO integrations (integration_id, login, owner, platform, last_event_id, "
                            "access_token, refresh_token, expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', "
                            "'allegro', ?1, 'token', 'r', 99999999999)",
                            s.cursor);
    if (!added) {
      std::fprintf(stderr, "account not added: %s\n", added.error().message.c_str());
      return -1;
    }
  }
  allegro::AllegroSyncServices services;
  services.endpoints = {s.allegro.base_url(), "https://allegro.example", "kartonix-bench"};
  services.token_source = [](std::string_view) -> StepResult<std::string> { return "token"; };
  const auto start = std::chrono::steady_clock::now();
  auto result = allegro::allegro_sync_orders(**database, services, std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) std::fprintf(stderr, "%s\n", result.error().debug().c_str());
  saved = result ? result->total_saved : 0;
  database->reset();
  fs::remove_all(folder);
  return result ? seconds : -1;
}

std::vector<double> g_floor_runs, g_sync_runs;

// Floor and synchronisation one after the other in each iteration, so that
// both meet the same load of the machine; the summary compares medians.
void BM_AllegroSync5000(benchmark::State& state) {
  std::size_t saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto floor_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(floor_pass(false));
    g_floor_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - floor_start).count());
    state.ResumeTiming();
    const double seconds = sync_pass(saved);
    if (seconds < 0) {
      state.SkipWithError("synchronisation failed");
      break;
    }
    g_sync_runs.push_back(seconds);
  }
  state.counters["saved"] = static_cast<double>(saved);
  state.counters["orders_per_s"] =
      benchmark::Counter(static_cast<double>(kOrders) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FloorLibcurlLoop)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RoutineLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AllegroSync5000)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The kept-alive floor takes minutes: only when asked for.
  if (std::getenv("KX_BENCH_KEEPALIVE_FLOOR")) {
    benchmark::RegisterBenchmark("BM_FloorLibcurlLoop/1", [](benchmark::State& state) { BM_FloorLibcurlLoop(state); })
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  (void)seller();
  benchmark::RunSpecifiedBenchmarks();
  const double floor_seconds = median(g_floor_runs), sync_seconds = median(g_sync_runs);
  if (floor_seconds > 0 && sync_seconds > 0) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(g_floor_runs.size(), g_sync_runs.size()); ++i) {
      ratios.push_back(g_sync_runs[i] / g_floor_runs[i]);
    }
    std::printf("medians of %zu paired runs\n", g_sync_runs.size());
    std::printf("floor (libcurl loop): %.3f s, %.0f forms/s\n", floor_seconds, kOrders / floor_seconds);
    std::printf("synchronisation:      %.3f s, %.0f orders/s (target >= 300)\n", sync_seconds, kOrders / sync_seconds);
    std::printf("ratio sync / floor:   %.2f (median of pair ratios %.2f; target <= 1.5)\n",
                sync_seconds / floor_seconds, median(ratios));
  }
  benchmark::Shutdown();
  return 0;
}
