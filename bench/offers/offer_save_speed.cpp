// save_offer of a changed offer on a register of 50,000 offers (two owners,
// three platforms and manual offers, several accounts, all statuses),
// dispatched through the router as the interface calls it: one transaction
// each with its read, update, audit event and (for a marketplace offer)
// outbox entry. Target: >= 1,000 saves per second. The floor is the bare
// UPDATE of the same row in its own transaction, run in the same process.
// Figures are medians of several runs.
//
//   cmake --build build --target kx_offer_save_bench && build/bench/offers/kx_offer_save_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/offers/offer_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOffers = 50'000;
// At the target of 1,000 saves per second, one run lasts two seconds.
constexpr int kSavesPerRun = 2'000;
constexpr int kRuns = 7;

// Every value derives from i, with no random draw, so the ids that main picks always have the same
// platform, owner and status.
void seed(Database& database) {
  const char* platforms[] = {"manual", "allegro", "erli", "inpost_merchant"};
  const char* statuses[] = {"DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"};
  const char* syncs[] = {"LOCAL_ONLY", "PENDING", "SYNCED", "ERROR", "CONFLICT"};
  auto locked = database.lock();
  if (!db_exec(locked.connection, "BEGIN")) std::abort();
  for (int i = 0; i < kOffers; ++i) {
    std::string platform = platforms[i % 4];
    bool manual = platform == "manual";
    // Owner and platform both follow i, so owner-a gets only manual and erli offers and owner-b
    // only allegro and inpost_merchant. For example, i = 2 gives an erli offer of owner-a with
    // status ACTIVE and sync status SYNCED, stored as id 3.
    std::string owner = i % 2 ? "owner-b" : "owner-a";
    // Both stay empty for manual offers, which have no marketplace account or external id.
    std::optional<std::string> account, external;
    if (!manual) {
      account = platform + "-konto-" + std::to_string(i % 3);
      external = "ext-" + std::to_string(i);
    }
    auto done = db_execute_cached(
        locked.connection,
        "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, "
        "status, sync_status, price_amount, currency, available_quantity, tax_rate, condition_code, "
        "validation_issues, revision, created_at, updated_at) VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,'PLN',?11,'23','NEW','[]',1,?12,?12)",
        owner, platform, account, external, manual ? std::nullopt : std::optional<std::string>(platform),
        "Oferta numer " + std::to_string(i), "SKU-" + std::to_string(i), statuses[i % 6], syncs[i % 5], 10.0 + i % 100,
        i % 50, "2026-01-01T00:00:00+00:00");
    if (!done) std::abort();
  }
  if (!db_exec(locked.connection, "COMMIT")) std::abort();
}

// Saves the same offer over and over and returns the rate: 2,000 saves in 1.6 seconds give 1,250
// per second. Building the JSON input is part of the timed loop.
double saves_per_second(Router& router, std::int64_t id, int run) {
  auto start = Clock::now();
  for (int i = 0; i < kSavesPerRun; ++i) {
    // The title carries the run and the step, so each save differs from the one before it and has
    // a real change to store.
    nlohmann::json input = {
        {"id", id},          {"title", "Oferta zmieniona " + std::to_string(run) + "-" + std::to_string(i)},
        {"sku", "SKU-X"},    {"priceAmount", 10.0 + i % 7},
        {"currency", "PLN"}, {"availableQuantity", i % 9},
        {"taxRate", "23"},   {"conditionCode", "NEW"}};
    // Stays false unless a successful reply arrives, so a missing answer stops the benchmark just
    // as a failed one does.
    bool ok = false;
    nlohmann::json payload = {{"input", std::move(input)}};
    router.dispatch(CommandMessage{"save_offer", std::move(payload)},
                    ReplyChannel([&](CommandReply reply) { ok = reply.ok; }));
    if (!ok) std::abort();
  }
  return kSavesPerRun / std::chrono::duration<double>(Clock::now() - start).count();
}

// The lock is taken before the clock starts and held for the whole run, so waiting for it is not
// counted. It is released on return, before the router's saves begin.
double bare_updates_per_second(Database& database, std::int64_t id, int run) {
  auto locked = database.lock();
  auto start = Clock::now();
  for (int i = 0; i < kSavesPerRun; ++i) {
    // Each update gets its own transaction, so the floor pays for one commit per change, as a save
    // does.
    if (!db_exec(locked.connection, "BEGIN DEFERRED")) std::abort();
    // The owner is fixed, so the target ids in main must be offers of owner-a; for any other id
    // the statement would match no row.
    auto done = db_execute_cached(locked.connection,
                                  "UPDATE offers SET title=?3, price_amount=?4, revision=revision+1, updated_at=?5 "
                                  "WHERE id=?1 AND owner=?2",
                                  id, "owner-a", "Oferta bez ramy " + std::to_string(run) + "-" + std::to_string(i),
                                  10.0 + i % 7, "2026-03-01T10:00:00+00:00");
    if (!done || !db_exec(locked.connection, "COMMIT")) std::abort();
  }
  return kSavesPerRun / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  auto fresh = bench::fresh_register("kx-bench-offers-");
  if (!fresh.database) return 1;
  const fs::path folder = fresh.folder;
  std::shared_ptr<Database> database = fresh.database;
  seed(*database);
  AppContext context;
  context.database = database;
  context.clock_source = &system_clock_source();
  Router router(context);
  register_offer_commands(router);

  // Offer 1: a manual DRAFT of owner-a; offer 3: an ACTIVE Erli offer of owner-a.
  struct Target {
    const char* name;
    std::int64_t id;
  };
  const Target targets[] = {{"manual offer", 1}, {"erli offer (outbox entry)", 3}};
  for (const auto& target : targets) {
    std::vector<double> saves, floors;
    // Floor and save alternate within each run, so a change in the machine's load affects both.
    // The run number goes into the titles, which keeps later runs from writing earlier ones again.
    for (int run = 0; run < kRuns; ++run) {
      floors.push_back(bare_updates_per_second(*database, target.id, run));
      saves.push_back(saves_per_second(router, target.id, run));
    }
    // Both figures are rates, so the printed ratio shows how many times slower a save is: a floor
    // of 6,000 and 1,500 saves per second give 4.00.
    double save = bench::median(saves), floor = bench::median(floors);
    std::printf(
        "save_offer, %s: median %.0f saves/s over %d runs of %d; bare UPDATE floor %.0f/s; "
        "ratio floor/save %.2f\n",
        target.name, save, kRuns, kSavesPerRun, floor, floor / save);
  }
  fs::remove_all(folder);
  return 0;
}
