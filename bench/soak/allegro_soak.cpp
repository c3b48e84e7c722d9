// Soak of the Allegro order synchronisation: rounds of synchronisations for
// KX_SOAK_MINUTES (default 30) against the stand-in, which meanwhile sells
// new orders and changes old ones, while KX_SOAK_FAULT_PERCENT (default 5)
// of its replies are faults of every kind (429, 500, 503, a dropped
// connection, a truncated body, a garbage page, an empty body, a slow
// reply). Between rounds the seller purges: every 7th round the account's
// orders, every 11th all local data, and every 5th round a purge is tried
// while the synchronisation runs (refused then, or waited for by it).
//
// After every round: the database's integrity check passes and the
// process's resident memory is sampled. At the end the faults stop, one
// settling synchronisation runs, and the register must hold exactly what a
// fault-free synchronisation of the same stand-in into a fresh database
// holds (orders and their statuses). The program prints one line per round
// and a summary, and exits 1 when a check failed:
//   memory: the largest sample after the first tenth of the run at most
//           KX_SOAK_MEMORY_SLACK_MB (default 64) above the first sample then.
//
//   cmake --build build --target kx_allegro_soak && build/bench/soak/kx_allegro_soak
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/maintenance/purge.h"
#include "fakes/allegro_fake.h"
#include "integrations/allegro/sync.h"
#include "lib/app_context.h"
#include "server/account/account_purges.h"
#include "support/log.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// Real wall time; waits (the request routine's back-off) pass at once.
class InstantClock final : public Clock {
 public:
  WallTime now_utc() override {
    std::lock_guard lock(mutex_);
    return std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::now()) + skipped_;
  }
  MonoTime now_monotonic() override {
    std::lock_guard lock(mutex_);
    return std::chrono::time_point_cast<MonoTime::duration>(std::chrono::steady_clock::now()) + skipped_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex_);
    skipped_ += duration;
  }

 private:
  std::mutex mutex_;
  std::chrono::milliseconds skipped_{0};
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Every reply of the stand-in passes here; `percent` of them become faults.
class FaultInjector {
 public:
  void set_percent(int percent) {
    std::lock_guard lock(mutex_);
    percent_ = percent;
  }
  long injected() const {
    std::lock_guard lock(mutex_);
    return injected_;
  }

  fakes::FakeReply apply(fakes::FakeReply reply) {
    std::lock_guard lock(mutex_);
    if (percent_ == 0 || std::uniform_int_distribution<int>(0, 99)(random_) >= percent_) return reply;
    ++injected_;
    switch (std::uniform_int_distribution<int>(0, 7)(random_)) {
      case 0: return fakes::FakeReply{429, {{"Retry-After", "1"}}, R"({"errors":[{"code":"TooManyRequests"}]})"};
      case 1: return fakes::FakeReply::json(500, R"({"errors":[{"code":"InternalServerError"}]})");
      case 2: return fakes::FakeReply{503, {}, "<html>Service Unavailable</html>", "text/html"};
      case 3: return fakes::FakeReply::dropped();
      case 4: reply.body.resize(reply.body.size() / 2); return reply;
      case 5: return fakes::FakeReply{200, {}, "<html><body>Bad gateway</body></html>", "text/html"};
      case 6: reply.body.clear(); return reply;
      default: reply.delay = std::chrono::milliseconds(20); return reply;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::mt19937 random_{20261217};
  int percent_ = 0;
  long injected_ = 0;
};

struct Register {
  fs::path folder;
  std::shared_ptr<Database> database;
  AppContext app;
};

bool open_register(Register& target, InstantClock& clock) {
  std::string pattern = (fs::temp_directory_path() / "kx-soak-XXXXXX").string();
  target.folder = mkdtemp(pattern.data());
  auto database = db_open_and_migrate(target.folder / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return false;
  }
  target.database = *database;
  app_settings_set(*target.database, "srv_user_id", "owner-a");
  auto locked = target.database->lock();
  auto added = db_execute(locked.connection,
                          "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                          "refresh_token, expires_at) VALUES ('allegro-sklep', 'sklep', 'owner-a', 'allegro', "
                          "'token', 'r', 99999999999)");
  if (!added) return false;
  target.app.data_dir = target.folder;
  target.app.clock_source = &clock;
  target.app.database = target.database;
  return true;
}

std::string query_text(Database& database, const std::string& sql) {
  auto locked = database.lock();
  auto statement = Statement::prepare(locked.connection, sql);
  if (!statement) return "<" + statement.error().message + ">";
  auto has_row = statement->step();
  if (!has_row || !*has_row) return "<no row>";
  return row_get_string(statement->row(), 0).value_or("<null>");
}

std::int64_t orders_of(Database& database) {
  auto locked = database.lock();
  return db_query_i64(locked.connection, "SELECT COUNT(*) FROM orders").value_or(-1);
}

// What the register holds, compared between the soak and the fault-free run.
std::string register_digest(Database& database) {
  return query_text(database,
                    "SELECT COUNT(*) || ':' || COALESCE(SUM(LENGTH(external_order_id || status)), 0) || ':' || "
                    "COALESCE(group_concat(external_order_id || '=' || status, ','), '') FROM (SELECT "
                    "external_order_id, status FROM orders ORDER BY external_order_id)");
}

}  // namespace

int main() {
  const long minutes = env_number("KX_SOAK_MINUTES", 30);
  const int fault_percent = static_cast<int>(env_number("KX_SOAK_FAULT_PERCENT", 5));
  const long slack_mb = env_number("KX_SOAK_MEMORY_SLACK_MB", 64);
  const std::size_t first_forms = static_cast<std::size_t>(env_number("KX_SOAK_FORMS", 1000));
  const std::size_t max_forms = static_cast<std::size_t>(env_number("KX_SOAK_MAX_FORMS", 4000));

  InstantClock clock;
  FaultInjector faults;
  fakes::AllegroFake allegro;
  allegro.server().set_reply_filter(
      [&](const fakes::RecordedRequest&, fakes::FakeReply reply) { return faults.apply(std::move(reply)); });

  std::size_t forms = 0;
  std::mt19937 random(7);
  auto sell = [&](std::size_t count) {
    for (std::size_t i = 0; i < count && forms < max_forms; ++i) {
      fakes::CheckoutFormSeed seed;
      seed.id = "form-" + std::to_string(++forms);
      seed.line_items = 1 + static_cast<int>(forms % 3);
      allegro.put_form(fakes::make_checkout_form(seed, static_cast<int>(forms)));
    }
  };
  // Orders that change: a new status, with an event.
  auto change = [&](std::size_t count) {
    static const char* kStatuses[] = {"READY_FOR_PROCESSING", "BOUGHT", "FILLED_IN", "CANCELLED"};
    for (std::size_t i = 0; i < count && forms > 0; ++i) {
      std::size_t n = std::uniform_int_distribution<std::size_t>(1, forms)(random);
      fakes::CheckoutFormSeed seed;
      seed.id = "form-" + std::to_string(n);
      seed.status = kStatuses[std::uniform_int_distribution<int>(0, 3)(random)];
      seed.line_items = 1 + static_cast<int>(n % 3);
      allegro.put_form(fakes::make_checkout_form(seed, static_cast<int>(n)));
    }
  };
  sell(first_forms);

  Register soak;
  if (!open_register(soak, clock)) return 1;
  allegro::AllegroSyncServices services;
  services.endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-soak"};
  services.clock = &clock;
  services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token"); };

  faults.set_percent(fault_percent);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::minutes(minutes);
  long first_sample = -1, baseline = -1, peak = -1;
  int round = 0, integrity_failures = 0, refused = 0, purged = 0, failed_runs = 0;
  std::vector<long> samples;
  while (std::chrono::steady_clock::now() < end) {
    ++round;
    sell(40);
    change(25);
    const bool race = round % 5 == 0;
    std::thread racer;
    if (race) {
      racer = std::thread([&] {
        auto reply = purge_account_orders(*soak.database, "allegro-sklep");
        if (!reply && reply.error().text == "err_sync_in_progress")
          ++refused;
        else if (reply)
          ++purged;
      });
    }
    auto run = allegro::allegro_sync_orders(*soak.database, services, std::nullopt);
    if (racer.joinable()) racer.join();
    if (!run) ++failed_runs;
    if (round % 7 == 0 && purge_account_orders(*soak.database, "allegro-sklep")) ++purged;
    if (round % 11 == 0 && purge_all_local_data(soak.app, *soak.database)) ++purged;

    const std::string integrity = query_text(*soak.database, "PRAGMA integrity_check");
    if (integrity != "ok") ++integrity_failures;
    allegro.server().clear_requests();
    const long rss = resident_kib();
    samples.push_back(rss);
    if (first_sample < 0) first_sample = rss;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (baseline < 0 && elapsed >= minutes * 6.0) baseline = rss;  // a tenth of the run
    if (baseline >= 0) peak = std::max(peak, rss);
    std::printf("round %d t=%.0fs forms=%zu stored=%lld run=%s saved=%u integrity=%s rss=%ld KiB faults=%ld\n", round,
                elapsed, forms, static_cast<long long>(orders_of(*soak.database)), run ? "ok" : "failed",
                run ? run->total_saved : 0u, integrity.c_str(), rss, faults.injected());
    std::fflush(stdout);
  }

  // Settle without faults, then the same stand-in into a fresh register.
  faults.set_percent(0);
  auto settle = allegro::allegro_sync_orders(*soak.database, services, std::nullopt);
  Register reference;
  if (!open_register(reference, clock)) return 1;
  auto clean = allegro::allegro_sync_orders(*reference.database, services, std::nullopt);
  const std::string soak_digest = register_digest(*soak.database);
  const std::string clean_digest = register_digest(*reference.database);
  const bool same = settle && clean && soak_digest == clean_digest;
  if (baseline < 0) baseline = first_sample, peak = *std::max_element(samples.begin(), samples.end());
  const bool memory_ok = peak - baseline <= slack_mb * 1024;
  std::printf(
      "summary: rounds=%d minutes=%ld faults_injected=%ld failed_runs=%d purges=%d refused_during_run=%d\n"
      "  integrity failures=%d\n"
      "  memory: first=%ld KiB baseline=%ld KiB peak=%ld KiB growth=%ld KiB (bound %ld KiB) %s\n"
      "  final: soak %lld orders, fault-free %lld orders, registers %s\n",
      round, minutes, faults.injected(), failed_runs, purged, refused, integrity_failures, first_sample, baseline, peak,
      peak - baseline, slack_mb * 1024, memory_ok ? "ok" : "EXCEEDED",
      static_cast<long long>(orders_of(*soak.database)), static_cast<long long>(orders_of(*reference.database)),
      same ? "equal" : "DIFFER");
  soak.database.reset();
  reference.database.reset();
  fs::remove_all(soak.folder);
  fs::remove_all(reference.folder);
  return integrity_failures == 0 && memory_ok && same ? 0 : 1;
}
