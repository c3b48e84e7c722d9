// Allegro offer synchronisation of 10,000 offers from the loopback stand-in
// (the full listing: 100 pages of 100, then one events page) into a fresh
// register, against the floor in the same run: a plain libcurl loop that
// fetches the same pages from the same stand-in, reads them as JSON, and
// stores the same rows with a bare INSERT each. Target: the
// synchronisation within 2 times the floor.
//
// Both store one page of offers per commit: the synchronisation takes the
// database lock per page (never across a request) and stores each offer in
// a savepoint of the page's transaction, so the floor commits each page's
// bare INSERTs together too.
// The floor opens a connection per request, as the application's client
// does (see bench/allegro/allegro_sync_bench.cpp on the stand-in's kept-
// alive stalls). The break-down stores the same rows, already read,
// through the register alone and by the bare INSERTs alone.
//
//   cmake --build build --target kx_offer_sync_bench && build/bench/offer_sync/kx_offer_sync_bench
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "db/database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "fakes/allegro_fake.h"
#include "fakes/offer_listing_fake.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_sync.h"
#include "support/time.h"

namespace {

using namespace kx;
using bench::collect;
using bench::median;
namespace fs = std::filesystem;

constexpr std::size_t kOffers = 10'000;

struct Seller {
  fakes::AllegroFake allegro;
  fakes::AllegroOfferListFake listing{allegro};
};

Seller& seller() {
  static Seller instance;
  static bool built = [] {
    instance.listing.seed_offers("token", kOffers);
    return true;
  }();
  (void)built;
  return instance;
}

struct FreshRegister {
  fs::path folder;
  std::shared_ptr<Database> database;
  explicit operator bool() const { return database != nullptr; }
  ~FreshRegister() {
    database.reset();
    if (!folder.empty()) fs::remove_all(folder);
  }
};

void open_fresh(FreshRegister& fresh) {
  std::string pattern = (fs::temp_directory_path() / "kx-bench-offer-sync-XXXXXX").string();
  fresh.folder = mkdtemp(pattern.data());
  auto database = db_open_and_migrate(fresh.folder / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return;
  }
  fresh.database = *database;
  app_settings_set(*fresh.database, "srv_user_id", "owner-a");
  auto locked = fresh.database->lock();
  auto added = db_execute(locked.connection,
                          "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                          "refresh_token, expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', 'allegro', "
                          "'token', 'r', 99999999999)");
  if (!added) {
    std::fprintf(stderr, "account not added: %s\n", added.error().message.c_str());
    fresh.database.reset();
  }
}

// The bare statement storing one list row, as the floor does.
SqlResult<int> insert_bare_row(sqlite3* connection, const nlohmann::json& row, const std::string& at) {
  return db_execute_cached(
      connection,
      "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, "
      "status, sync_status, price_amount, currency, available_quantity, tax_rate, category, condition_code, "
      "primary_image_url, validation_issues, revision, created_at, updated_at, external_updated_at) VALUES "
      "('owner-a', 'allegro', 'sklep', ?1, 'allegro-pl', ?2, ?3, 'ACTIVE', 'SYNCED', ?4, 'PLN', ?5, 'UNKNOWN', "
      "?6, 'NEW', ?7, '[]', 1, ?8, ?8, ?9)",
      row["id"].get<std::string>(), row["name"].get<std::string>(), row["external"]["id"].get<std::string>(),
      std::stod(row["sellingMode"]["price"]["amount"].get<std::string>()),
      row["stock"]["available"].get<std::int64_t>(), row["category"]["id"].get<std::string>(),
      row["primaryImage"]["url"].get<std::string>(), at, row["updatedAt"].get<std::string>());
}

// The floor: the same pages on one libcurl handle, read as JSON, each row
// stored by a bare INSERT in its own commit. Rows stored, or 0 on failure.
std::size_t floor_pass(Database& database) {
  Seller& s = seller();
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Authorization: Bearer token");
  headers = curl_slist_append(headers, "Accept: application/vnd.allegro.public.v1+json");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  std::string body;
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  auto get = [&](const std::string& url) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    return curl_easy_perform(handle) == CURLE_OK;
  };
  const std::string now = format_rfc3339_utc(std::chrono::system_clock::now());
  std::size_t stored = 0;
  bool ok = true;
  for (std::size_t offset = 0; ok; offset += 100) {
    ok = get(s.allegro.base_url() + "/sale/offers?limit=100&offset=" + std::to_string(offset));
    if (!ok) break;
    const nlohmann::json page = nlohmann::json::parse(body);
    const auto& rows = page["offers"];
    auto locked = database.lock();
    auto transaction = Transaction::begin(locked.connection);
    for (const auto& row : rows) {
      auto inserted = insert_bare_row(locked.connection, row, now);
      if (!inserted) {
        std::fprintf(stderr, "floor insert failed: %s\n", inserted.error().message.c_str());
        ok = false;
        break;
      }
      ++stored;
    }
    if (!transaction || !transaction->commit()) ok = false;
    if (rows.size() < 100 || offset + rows.size() > 9999) break;
  }
  if (ok) ok = get(s.allegro.base_url() + "/sale/offer-events?limit=1000");
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  return ok ? stored : 0;
}

// One synchronisation; its wall time in seconds, negative on failure.
double sync_pass(Database& database, std::size_t& saved) {
  Seller& s = seller();
  allegro::AllegroOfferSyncServices services;
  services.offers.api_base = s.allegro.base_url();
  services.offers.client_identification = "kartonix-bench";
  services.offers.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };
  const HttpClient client = allegro::allegro_http_client();
  const auto start = std::chrono::steady_clock::now();
  auto summary = allegro::allegro_offer_sync(database, services, client, std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!summary) {
    std::fprintf(stderr, "%s\n", summary.error().debug().c_str());
    return -1;
  }
  saved = summary->saved;
  return seconds;
}

std::vector<double> g_floor_runs, g_sync_runs, g_register_runs, g_bare_runs;

// The break-down: the 10,000 list rows already read, stored a page per
// commit through the register (the synchronisation's storing alone) and
// by the bare INSERTs (the floor's storing alone).
std::vector<nlohmann::json> listed_rows() {
  Seller& s = seller();
  std::vector<nlohmann::json> rows;
  HttpClient client = allegro::allegro_http_client();
  for (std::size_t offset = 0; offset < kOffers; offset += 100) {
    HttpRequest request;
    request.url = s.allegro.base_url() + "/sale/offers?limit=100&offset=" + std::to_string(offset);
    request.headers = {{"Authorization", "Bearer token"}};
    auto page = nlohmann::json::parse(client.send(request)->body);
    for (auto& row : page["offers"]) rows.push_back(std::move(row));
  }
  return rows;
}

void BM_StoreOnly(benchmark::State& state) {
  const bool register_path = state.range(0) != 0;
  const std::vector<nlohmann::json> rows = listed_rows();
  for (auto _ : state) {
    FreshRegister fresh;
    open_fresh(fresh);
    const WallTime now = std::chrono::system_clock::now();
    const std::string at = format_rfc3339_utc(now);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t first = 0; first < rows.size(); first += 100) {
      auto locked = fresh.database->lock();
      if (register_path) {
        std::vector<offers::OfferSyncItem> items;
        for (std::size_t i = first; i < first + 100 && i < rows.size(); ++i)
          items.push_back({*allegro::allegro_offer_base_fields("owner-a", "sklep", rows[i]), nullptr,
                           rows[i]["updatedAt"].get<std::string>()});
        offers::OfferSyncSummary summary;
        if (!offers::offer_sync_store_run(locked.connection, items, now, summary)) state.SkipWithError("store failed");
      } else {
        auto transaction = Transaction::begin(locked.connection);
        for (std::size_t i = first; i < first + 100 && i < rows.size(); ++i) {
          const auto& row = rows[i];
          auto inserted = insert_bare_row(locked.connection, row, at);
          if (!inserted) state.SkipWithError("insert failed");
        }
        if (!transaction || !transaction->commit()) state.SkipWithError("commit failed");
      }
    }
    (register_path ? g_register_runs : g_bare_runs)
        .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Floor and synchronisation one after the other in each iteration, each
// into a fresh register, so both meet the same load of the machine; the
// summary compares the medians (the benchmark's own time counts both).
void BM_AllegroOfferSync10000(benchmark::State& state) {
  std::size_t saved = 0, floor_stored = 0;
  for (auto _ : state) {
    {
      FreshRegister fresh;
      open_fresh(fresh);
      if (!fresh) {
        state.SkipWithError("no register");
        break;
      }
      const auto floor_start = std::chrono::steady_clock::now();
      floor_stored = floor_pass(*fresh.database);
      g_floor_runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - floor_start).count());
    }
    FreshRegister fresh;
    open_fresh(fresh);
    const double seconds = fresh ? sync_pass(*fresh.database, saved) : -1;
    if (seconds < 0) {
      state.SkipWithError("synchronisation failed");
      break;
    }
    g_sync_runs.push_back(seconds);
  }
  state.counters["saved"] = static_cast<double>(saved);
  state.counters["floor_stored"] = static_cast<double>(floor_stored);
}

}  // namespace

BENCHMARK(BM_StoreOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AllegroOfferSync10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  (void)seller();
  benchmark::RunSpecifiedBenchmarks();
  const double floor_seconds = median(g_floor_runs), sync_seconds = median(g_sync_runs);
  if (floor_seconds > 0 && sync_seconds > 0) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(g_floor_runs.size(), g_sync_runs.size()); ++i)
      ratios.push_back(g_sync_runs[i] / g_floor_runs[i]);
    std::printf("medians of %zu paired runs, %zu offers\n", g_sync_runs.size(), kOffers);
    std::printf("floor (libcurl loop + bare INSERTs): %.3f s, %.0f offers/s\n", floor_seconds, kOffers / floor_seconds);
    std::printf("synchronisation:                     %.3f s, %.0f offers/s\n", sync_seconds, kOffers / sync_seconds);
    std::printf("ratio sync / floor: %.2f (median of pair ratios %.2f; target <= 2)\n", sync_seconds / floor_seconds,
                median(ratios));
  }
  const double register_seconds = median(g_register_runs), bare_seconds = median(g_bare_runs);
  if (register_seconds > 0 && bare_seconds > 0)
    std::printf("storing alone, a page per commit: register %.3f s, bare INSERTs %.3f s, ratio %.2f\n",
                register_seconds, bare_seconds, register_seconds / bare_seconds);
  benchmark::Shutdown();
  return 0;
}
