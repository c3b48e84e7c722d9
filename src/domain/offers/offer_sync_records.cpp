// domain/offers/offer_sync_records.cpp
//
// See offer_sync_records.h.

#include "domain/offers/offer_sync_records.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "domain/offers/offer_rules.h"
#include "support/json/reply_writer.h"

namespace kx::offers {

namespace {

// The register binds an empty account name as NULL; the look-up does the same.
std::optional<std::string_view> sync_account_key(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // The view points into the caller's string, so it is good only while that model lives unchanged.
  return std::string_view(text);
}

// The stored sync status of the offer the model names (owner, platform,
// account, external id), none when the register does not hold it.
Result<std::optional<OfferSyncStatus>> stored_sync_status(sqlite3* connection, const OfferModel& model) {
  auto statement = TRY(
      db_result(Statement::prepare_cached(connection,
                                          "SELECT sync_status FROM offers WHERE owner=?1 AND source_platform=?2 AND "
                                          "account_name=?3 AND external_offer_id=?4"),
                "offer.sync.lookup"));
  TRY_STATUS(db_result(statement.bind_all(model.owner, model.source_platform, sync_account_key(model.account_name),
                                          model.external_offer_id),
                       "offer.sync.lookup"));
  // No row is a success holding an empty optional, which keeps "not in the register" apart from a
  // failed look-up; offer_sync_store branches on that difference.
  if (!TRY(db_result(statement.step(), "offer.sync.lookup"))) return std::optional<OfferSyncStatus>{};
  const std::string text = TRY(db_result(row_get_string(statement.row(), 0), "offer.sync.lookup"));
  // A stored text outside the known statuses fails the look-up instead of passing for an offer
  // that is not held, which would lead on to an adoption or an insert.
  return std::optional<OfferSyncStatus>(TRY(offer_sync_status_parse(text)));
}

// The marketplace's offer that an unresolved create of a local offer made:
// bound to it, its read-back stored and the create's success recorded; the
// local offer's sync status afterwards. None when no create claims it.
Result<std::optional<OfferSyncStatus>> adopt_created_offer(sqlite3* connection, const OfferModel& model,
                                                           const nlohmann::json* document,
                                                           const std::optional<std::string>& remote_updated_at,
                                                           WallTime now, const std::string& reference) {
  // The id is dereferenced below for the bind, so an offer without one leaves here and takes the
  // ordinary upsert.
  if (!model.external_offer_id) return std::optional<OfferSyncStatus>{};
  const auto claims = TRY(
      publish_attempts_with_reference(connection, model.owner, model.source_platform, model.account_name, reference));
  if (claims.empty()) return std::optional<OfferSyncStatus>{};
  const OfferPublishAttempt& claim = claims.front();
  // Opened only once a claim is found, so the plain case writes nothing here. Any TRY that fails
  // below returns before the commit, so the local offer is not left bound without its recorded
  // success.
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.transaction"));
  TRY_STATUS(publish_attempt_bind(connection, model.owner, claim.offer_id, *model.external_offer_id, now));
  // The claim's revision is passed on, not the offer's present one: the marketplace's copy
  // reflects what that create carried.
  if (document)
    TRY_STATUS(offer_push_store_read_back(connection, model.owner, claim.offer_id, claim.revision, model, *document,
                                          remote_updated_at, now));
  std::optional<std::string_view> remote_time;
  if (remote_updated_at) remote_time = *remote_updated_at;
  TRY_STATUS(offer_push_record_success(connection, model.owner, claim.offer_id, claim.revision, remote_time, now));
  // Read back after the success is recorded rather than assumed, since this value goes through
  // offer_sync_store into the run's counters.
  const OfferSyncStatus stored = TRY(offer_repo_get(connection, model.owner, claim.offer_id)).sync_status;
  TRY_STATUS(db_result(transaction.commit(), "offer.sync.commit"));
  return std::optional<OfferSyncStatus>(stored);
}

// The two statuses whose local fields a synchronisation must not replace. A new status that
// carries unsaved seller work has to be added here, or the details step would overwrite it.
bool holds_local_change(OfferSyncStatus status) {
  return status == OfferSyncStatus::Pending || status == OfferSyncStatus::Conflict;
}

}  // namespace

// The two arguments must be different objects, because a vector may not insert a range of its own
// elements.
void offer_sync_summary_add(OfferSyncSummary& total, const OfferSyncSummary& other) {
  total.accounts_synced += other.accounts_synced;
  total.fetched += other.fetched;
  total.saved += other.saved;
  total.conflicts += other.conflicts;
  total.failed_platforms.insert(total.failed_platforms.end(), other.failed_platforms.begin(),
                                other.failed_platforms.end());
}

// Leaves `fetched` and `accounts_synced` to the caller. Three stored offers that end as Pending,
// Conflict and a third status give saved 2 and conflicts 1.
void offer_sync_summary_count(OfferSyncSummary& summary, OfferSyncStatus stored) {
  if (stored == OfferSyncStatus::Conflict) {
    ++summary.conflicts;
  } else {
    ++summary.saved;
  }
}

void write_offer_sync_summary_json(const OfferSyncSummary& summary, json::ReplyWriter& out) {
  out.begin_object();
  json::json_entry_u64(out, "accountsSynced", summary.accounts_synced);
  json::json_entry_u64(out, "fetched", summary.fetched);
  json::json_entry_u64(out, "saved", summary.saved);
  json::json_entry_u64(out, "conflicts", summary.conflicts);
  json::json_entry_str_list(out, "failedPlatforms", summary.failed_platforms);
  out.end_object();
}

std::vector<std::string> offer_sync_filter_logins(std::vector<std::string> logins,
                                                  const std::optional<std::string>& filter) {
  if (!filter) return logins;
  // A filter that is present but empty is still a filter: it keeps only empty logins, not all of
  // them.
  std::erase_if(logins, [&](const std::string& login) { return login != *filter; });
  return logins;
}

Result<OfferSyncStatus> offer_sync_store(sqlite3* connection, const OfferModel& model, const nlohmann::json* document,
                                         const std::optional<std::string>& remote_updated_at, WallTime now,
                                         const std::optional<std::string>& reference) {
  // Read before anything is written, since both the conflict exit and the adoption depend on what
  // the register held beforehand.
  const auto before = TRY(stored_sync_status(connection, model));
  // Nothing is written, yet the caller still gets Conflict, so a run counts the untouched offer
  // among its conflicts.
  if (before && *before == OfferSyncStatus::Conflict) return OfferSyncStatus::Conflict;
  if (!before && reference && !reference->empty()) {
    // Adoption commits its own transaction and is then the whole result. An empty optional means
    // no create claims the reference, and the offer goes on to the upsert.
    if (auto adopted = TRY(adopt_created_offer(connection, model, document, remote_updated_at, now, *reference)))
      return *adopted;
  }
  // One commit for the offer: its insert, its sync mark, its outbox entries
  // done and its details land together or not at all.
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.transaction"));
  const std::int64_t id = TRY(offer_repo_upsert_external(connection, model, remote_updated_at, now));
  // The status from before the upsert is stale by now. An offer that was Pending can come back as
  // Conflict when the marketplace's change time differs; the details are then skipped and the
  // offer counts as a conflict.
  const OfferSyncStatus stored = TRY(offer_repo_get(connection, model.owner, id)).sync_status;
  if (document && !holds_local_change(stored)) {
    TRY_STATUS(offer_repo_store_details(connection, model.owner, id, model, *document, remote_updated_at,
                                        /*keep_local_edit=*/true, now));
  }
  TRY_STATUS(db_result(transaction.commit(), "offer.sync.commit"));
  return stored;
}

Status offer_sync_store_run(sqlite3* connection, std::span<const OfferSyncItem> items, WallTime now,
                            OfferSyncSummary& summary) {
  // An empty run succeeds without opening a transaction and leaves the summary as it was.
  if (items.empty()) return {};
  // With this one open, the transaction that offer_sync_store begins for each offer is a savepoint
  // inside it, so one offer can be undone without losing the others.
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.transaction"));
  for (const OfferSyncItem& item : items) {
    auto stored = offer_sync_store(connection, item.model, item.document, item.remote_updated_at, now, item.reference);
    if (!stored) {
      // The failed offer's savepoint is undone; what came before it stays.
      if (auto kept = transaction.commit(); !kept)
        return fail(AppError::database("offer.sync.commit", kept.error().message));
      return fail(std::move(stored).error());
    }
    offer_sync_summary_count(summary, *stored);
  }
  TRY_STATUS(db_result(transaction.commit(), "offer.sync.commit"));
  return {};
}

}  // namespace kx::offers
