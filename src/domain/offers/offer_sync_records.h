// domain/offers/offer_sync_records.h
//
// What an offer synchronisation hands the offer register and gets back: the
// counters of a run (`OfferSyncSummary`, written as the command's reply),
// the account filter, and the storing of one offer read from a marketplace.
// The platform routines (integrations/{allegro,erli,inpost_merchant}/
// offer_sync.h) and the run (integrations/offers/) share them.
//
// Storing one offer (`offer_sync_store`, on the held connection):
//   1. an offer already in CONFLICT is left as it is: its local fields are
//      what the seller is resolving, and nothing of the marketplace's copy
//      replaces them until the seller saves or pushes;
//   2. otherwise the register's external upsert (a PENDING offer stays
//      untouched, or becomes CONFLICT when the marketplace's change time
//      differs), then the stored offer is read back;
//   3. with a document, and only when the offer read back is neither
//      PENDING nor CONFLICT, the document and the fields mapped from it are
//      stored as the offer's details (a stored local edit survives). A
//      local change that is not pushed yet is never overwritten by a sync.
// Steps 2 and 3 are one transaction (a savepoint inside a caller's): an
// offer is never left inserted but not marked, or marked without its
// details. The sync status read back is what the counters count.
//
// An offer the register does not hold yet whose seller's reference (the
// marketplace's copy of the id the create carried) is that of an unresolved
// create of a local offer on the same platform and account
// (offer_publish_attempts.h) is that create's offer: instead of a new row,
// the local offer is bound to it, the read-back stored and the push's
// success recorded for the revision the create carried, as the push itself
// would have done (the oldest such create when there are several).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_model.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::json {
class ReplyWriter;
}

namespace kx::offers {

struct OfferSyncSummary {
  // Platforms or accounts that failed; no routine adds one today, so a
  // reply always carries an empty list.
  std::vector<std::string> failed_platforms;
  std::uint32_t accounts_synced = 0;
  std::uint32_t fetched = 0;    // offers (or changed-offer ids) taken from the platform
  std::uint32_t saved = 0;      // stored, not CONFLICT afterwards
  std::uint32_t conflicts = 0;  // stored, CONFLICT afterwards
  bool operator==(const OfferSyncSummary&) const = default;
};

// Adds the four counters field by field and appends the other's failed
// platforms in order.
void offer_sync_summary_add(OfferSyncSummary& total, const OfferSyncSummary& other);
// One stored offer: CONFLICT into `conflicts`, anything else into `saved`.
void offer_sync_summary_count(OfferSyncSummary& summary, OfferSyncStatus stored);

// {"accountsSynced":n,"fetched":n,"saved":n,"conflicts":n,"failedPlatforms":[...]}
void write_offer_sync_summary_json(const OfferSyncSummary& summary, json::ReplyWriter& out);

// The logins equal, byte for byte, to the filter, in order; all of them
// without one.
std::vector<std::string> offer_sync_filter_logins(std::vector<std::string> logins,
                                                  const std::optional<std::string>& filter);

// Stores one offer as described above; `document` (may be null) is the
// platform's document of the offer, kept as its source payload. Failures
// are the register's own (kind Database under "offer.external.*",
// "offer.sync.lookup", "offer.sync.transaction" and "offer.sync.commit", Offer for a model that does not validate or an
// identity that changed).
[[nodiscard]] Result<OfferSyncStatus> offer_sync_store(sqlite3* connection, const OfferModel& model,
                                                       const nlohmann::json* document,
                                                       const std::optional<std::string>& remote_updated_at,
                                                       WallTime now,
                                                       const std::optional<std::string>& reference = std::nullopt);

// One offer of a run stored together.
struct OfferSyncItem {
  OfferModel model;
  const nlohmann::json* document = nullptr;  // may be null; must outlive the call
  std::optional<std::string> remote_updated_at;
  std::optional<std::string> reference;  // the seller's reference the marketplace shows
};

// A run of offers read together, with no request between them (one page of
// a listing), stored under one commit, each offer in a savepoint of its own
// and counted into `summary`. An offer that fails ends the run with its
// failure; the offers before it are committed all the same.
[[nodiscard]] Status offer_sync_store_run(sqlite3* connection, std::span<const OfferSyncItem> items, WallTime now,
                                          OfferSyncSummary& summary);

}  // namespace kx::offers
