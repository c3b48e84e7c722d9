// integrations/offers/offer_sync_run.h
//
// One offer synchronisation run: the platform routine of the platform asked
// for, run under `offer_sync_lock`, timed and logged on "offers.sync".
//
//   start_single -> waiting_for_sync_lock -> (lock) sync_lock_acquired
//     -> dispatch -> done_single | failed_single -> (unlock) -> reply
//
// The lock is one per process and shared by every platform: an Allegro run
// and an Erli run never overlap. It is held across every network wait of
// the run; the routines take the database lock only per database step.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "domain/offers/offer_sync_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::offer_sync {

inline constexpr std::string_view kOfferSyncTarget = "offers.sync";

// A platform routine: the account filter -> the run's summary.
using OfferSyncRoutine =
    std::function<Result<offers::OfferSyncSummary>(const std::optional<std::string>& account_filter)>;

// The platform routines a run chooses from, a member per platform with a
// routine (the command fills them with the real ones of the platforms'
// entries, offer_sync_commands.h; tests with their own).
struct OfferSyncRoutines {
  OfferSyncRoutine erli;
  OfferSyncRoutine inpost_merchant;
  OfferSyncRoutine allegro;
};

// The process-wide lock of the offer sync runs, created on first use.
std::mutex& offer_sync_lock();

// The run's platform name: the text, except "inpost" becomes
// "inpost_merchant" (no trimming, no case folding).
std::string offer_sync_platform_name(std::string_view platform);

// The routine of the platform's entry (offer_adapters.h) for the platform
// name (exact, "inpost" read as "inpost_merchant"): "erli", "inpost" or
// "inpost_merchant", "allegro"; any other name, or a routine missing from
// `routines`, fails with commerce_adapter_missing_error("offer sync", name).
[[nodiscard]] Result<offers::OfferSyncSummary> offer_sync_dispatch(const std::optional<std::string>& account_filter,
                                                                   std::string_view platform,
                                                                   const OfferSyncRoutines& routines);

// The whole run; `clock` times it.
[[nodiscard]] Result<offers::OfferSyncSummary> offer_sync_run(std::string_view platform,
                                                              const std::optional<std::string>& account,
                                                              const OfferSyncRoutines& routines, Clock& clock);

}  // namespace kx::offer_sync
