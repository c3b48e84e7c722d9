// integrations/offers/offer_sync_run.cpp
//
// See offer_sync_run.h.

#include "integrations/offers/offer_sync_run.h"

#include <chrono>
#include <utility>

#include "integrations/offers/offer_adapters.h"
#include "support/log.h"

namespace kx::offer_sync {

// Lets one offer sync run at a time: the name is normalised, the lock is waited for, the
// platform's routine is called and its outcome is logged before the lock is released. The mutex is
// a function-local static, so threads meeting here first still share one. It is not recursive: a
// routine that called offer_sync_run on its own thread would lock it twice.
std::mutex& offer_sync_lock() {
  static std::mutex lock;
  return lock;
}

std::string offer_sync_platform_name(std::string_view platform) {
  if (platform == "inpost") return "inpost_merchant";
  return std::string(platform);
}

Result<offers::OfferSyncSummary> offer_sync_dispatch(const std::optional<std::string>& account_filter,
                                                     std::string_view platform, const OfferSyncRoutines& routines) {
  // Names coming from offer_sync_run are normalised already and pass unchanged; doing it here lets
  // a direct caller use "inpost" too.
  const commerce::OfferPlatformAdapter* adapter = commerce::offer_adapter_of(offer_sync_platform_name(platform));
  const OfferSyncRoutine* routine = adapter && adapter->sync_routine ? &(routines.*adapter->sync_routine) : nullptr;
  if (!routine || !*routine) return fail(commerce_adapter_missing_error("offer sync", platform));
  return (*routine)(account_filter);
}

Result<offers::OfferSyncSummary> offer_sync_run(std::string_view platform, const std::optional<std::string>& account,
                                                const OfferSyncRoutines& routines, Clock& clock) {
  const std::string name = offer_sync_platform_name(platform);
  app_log("INFO", kOfferSyncTarget, "start_single platform=" + name + " account_filter=" + account.value_or("all"));
  app_log("INFO", kOfferSyncTarget, "waiting_for_sync_lock");
  std::unique_lock held(offer_sync_lock());
  app_log("INFO", kOfferSyncTarget, "sync_lock_acquired");
  // Taken after the lock, so the wait is not counted: a run that waits 30 s and works for 2 s logs
  // duration_ms=2000.
  const MonoTime started = clock.now_monotonic();
  auto summary = offer_sync_dispatch(account, name, routines);
  if (summary) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_monotonic() - started).count();
    app_log("INFO", kOfferSyncTarget,
            "done_single platform=" + name + " duration_ms=" + std::to_string(elapsed) + " accounts=" +
                std::to_string(summary->accounts_synced) + " fetched=" + std::to_string(summary->fetched) +
                " saved=" + std::to_string(summary->saved) + " conflicts=" + std::to_string(summary->conflicts));
  } else {
    app_log("ERROR", kOfferSyncTarget, "failed_single platform=" + name + " detail=" + summary.error().detail);
  }
  // Released after the outcome line, so no other run's "sync_lock_acquired" can come between this
  // run's and its outcome.
  held.unlock();
  return summary;
}

}  // namespace kx::offer_sync
