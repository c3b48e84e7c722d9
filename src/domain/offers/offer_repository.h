// domain/offers/offer_repository.h
//
// The one place where offers are read from and written to `offers`. Every
// statement is scoped by owner: a row of another owner is a missing row. All
// operations but `commerce_offer_load` run on the held connection; `now` is
// the time they stamp (created_at, updated_at, the trace rows).
//
// `offer_repo_get` reads only the row asked for: an unreadable row of the
// owner (an unknown status text, broken issues) fails the lookups of that
// row alone.
//
// `offer_repo_save` (the offer form, and the insert of an offer read back
// from a marketplace), in one "BEGIN DEFERRED" transaction:
//   - validate first (offer_rules.h); nothing is written on a failure;
//   - update (with an id): the row must be the owner's; a given expected
//     revision must equal the stored one (checked before ENDED, which
//     refuses every save); an ACTIVE offer keeps a positive price (the form
//     validates a DRAFT model, the stored status is what counts); the stored
//     status, source platform, creation time, documents and remote times
//     stay; account name, external id, marketplace and primary image stay
//     when the model has none; the other fields are replaced; revision + 1;
//     LOCAL_ONLY for a manual offer, PENDING otherwise;
//   - insert (without an id): the model as given, revision 1;
//   - an OFFER_SAVED event, and for any platform but "manual" an UPSERT
//     outbox entry keyed by the revision now stored.
//
// The marketplace read-back:
//   - `offer_repo_upsert_external` inserts an unknown marketplace offer
//     (through offer_repo_save, then SYNCED with its UPSERT entry DONE),
//     refreshes a known one (SYNCED, revision + 1, the model's status; a
//     missing description or image keeps the stored one), and leaves a
//     PENDING one alone unless the marketplace's change time differs from
//     the stored one, in which case it becomes CONFLICT with the single
//     REMOTE_CHANGED issue, its content and revision untouched. No
//     transaction of its own.
//   - `offer_repo_store_details` stores a loaded platform document with the
//     fields mapped from it (revision + 1); with keep-local-edit a stored
//     local edit survives and PENDING, ERROR and CONFLICT stay, otherwise
//     the document also becomes the editable one and the offer SYNCED.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/row.h"
#include "domain/offers/offer_model.h"
#include "domain/offers/offer_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::offers {

// The 25 columns an offer row is read from, in the reader's order.
inline constexpr std::string_view kOfferRowColumns =
    "id, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, status, sync_status, "
    "price_amount, currency, available_quantity, tax_rate, category, brand, condition_code, description, "
    "validation_issues, revision, created_at, updated_at, external_updated_at, primary_image_url, details_loaded_at";

// One row of those columns with the status, sync status and issues still
// texts.
struct OfferRow {
  OfferRecord record;
  std::string status;
  std::string sync_status;
  std::string validation_issues;
};
[[nodiscard]] SqlResult<OfferRow> offer_row_read(const Row& row);
// The record of a row: the two statuses parsed ("offer.model.invalid"), the
// issues read (Database `issues_event`).
[[nodiscard]] Result<OfferRecord> offer_row_complete(OfferRow row, std::string_view issues_event);

[[nodiscard]] Result<OfferRecord> offer_repo_get(sqlite3* connection, std::string_view owner, std::int64_t id);

[[nodiscard]] Result<std::int64_t> offer_repo_save(sqlite3* connection, std::optional<std::int64_t> id,
                                                   std::optional<std::int64_t> expected_revision,
                                                   const OfferModel& model, WallTime now);

// The offer with its source document and its editable one (the pending
// document, else a copy of the source).
[[nodiscard]] Result<OfferEditorContext> offer_details_payloads_load(sqlite3* connection, std::string_view owner,
                                                                     std::int64_t id);

// The offer's source platform, for the signed-in owner; takes the lock itself.
[[nodiscard]] Result<std::string> commerce_offer_load(Database& database, std::int64_t id);

// The compact JSON text of an issue list.
std::string offer_issues_to_json(std::span<const OfferIssue> issues);

// The issue that marks an offer changed on the marketplace while a local
// edit waited.
OfferIssue offer_remote_changed_issue();

[[nodiscard]] Result<std::int64_t> offer_repo_upsert_external(sqlite3* connection, const OfferModel& model,
                                                              const std::optional<std::string>& external_updated_at,
                                                              WallTime now);

[[nodiscard]] Status offer_repo_store_details(sqlite3* connection, std::string_view owner, std::int64_t id,
                                              const OfferModel& model, const nlohmann::json& document,
                                              const std::optional<std::string>& external_updated_at,
                                              bool keep_local_edit, WallTime now);

}  // namespace kx::offers
