// domain/returns/return_save.h
//
// The one write of a whole return case, `return_repo_save`, used by the
// manual editor's `save_return` and by the upsert of a return synchronised
// from a marketplace, and the words of its entries in `integration_outbox`
// (written by integration_state::outbox_enqueue, as the status transitions'
// are).
//
// `return_repo_save` trusts nothing its callers normalised: it validates the
// model first (below; nothing is written on a failure), then in one
// "BEGIN DEFERRED" transaction (a savepoint when the caller has one open):
//   - with an id (replace): the owner's row must exist ("return.not_found"),
//     must not be REFUNDED or CLOSED ("return.save.immutable"), and a given
//     expected revision must equal the stored one
//     ("return.save.revision_conflict"); every column is replaced but the
//     status, source platform, owner and creation time; account name and
//     external return id only when the model has them; revision + 1; the
//     lines are deleted and written anew (line ids change);
//   - without an id (create): the model as given, revision 1;
//   - the lines in list order (name trimmed, condition trimmed and ASCII
//     upper-cased), a RETURN_SAVED event with "{}", and for any source
//     platform but exactly "manual" (the stored one on a replace) an UPSERT
//     outbox entry keyed by the revision now stored.
// Any failure rolls back: case, lines, journal and outbox stay as they were.
//
// Validation (Return "return.model.invalid", the first failure wins; byte
// lengths are of the text as given, blank means empty after trimming):
//   1. owner <= 256, customer_name <= 256, reason_code <= 128, currency <= 3,
//      none blank: "invalid return field: {column}";
//   2. currency exactly three ASCII capitals: "currency must be an uppercase
//      ISO 4217 code";
//   3. requested_at a "%Y-%m-%d" date and nothing else: "invalid return
//      request date: {why}";
//   4. a refund_due_at the same ("invalid refund due date: {why}") and not
//      before the request date ("refund due date cannot precede the request
//      date");
//   5. refund_amount finite and not below zero (-0.0 passes): "refund amount
//      must be finite and non-negative";
//   6. 1 to 200 items: "return must contain between 1 and 200 items";
//   7. each item's name not blank and <= 512, quantity >= 1, condition not
//      blank and <= 64: "return item name or quantity is invalid";
//   8. present optional texts within account_name 256, external_return_id
//      256, external_order_id 256, customer_email 320, reason_details 4000,
//      return_carrier 256, tracking_number 256, notes 20000: "return field
//      {column} is too long".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/returns/return_enums.h"
#include "support/app_error.h"
#include "support/json/command_lists.h"
#include "support/time.h"

namespace kx::returns {

using kx::ReturnItemInput;

// The stored fields of one return case, without its id and revision.
struct ReturnModel {
  std::optional<std::int64_t> order_db_id;
  std::string owner;
  std::string source_platform;
  std::string customer_name;
  std::string reason_code;
  std::string requested_at;  // a "%Y-%m-%d" date
  std::string currency;
  std::vector<ReturnItemInput> items;
  std::optional<std::string> account_name;
  std::optional<std::string> external_return_id;
  std::optional<std::string> external_order_id;
  std::optional<std::string> customer_email;
  std::optional<std::string> reason_details;
  std::optional<std::string> refund_due_at;  // a "%Y-%m-%d" date
  std::optional<std::string> return_carrier;
  std::optional<std::string> tracking_number;
  std::optional<std::string> notes;
  double refund_amount = 0;  // main currency units
  ReturnType return_type = ReturnType::Withdrawal;
  RefundStatus refund_status = RefundStatus::NotRequired;
  RestockPolicy restock_policy = RestockPolicy::Inspect;
  ReturnResolution resolution = ReturnResolution::Pending;
  ReturnStatus status = ReturnStatus::Requested;  // written on create only
  bool operator==(const ReturnModel&) const = default;
};

// The checks listed above, without touching the database.
[[nodiscard]] Status return_model_validate(const ReturnModel& model);

// The case id. The caller holds the database lock for the whole call; the
// expected revision counts only with an id.
[[nodiscard]] Result<std::int64_t> return_repo_save(sqlite3* connection, std::optional<std::int64_t> id,
                                                    std::optional<std::int64_t> expected_revision,
                                                    const ReturnModel& model, WallTime now);

// Return outbox operations.
inline constexpr std::string_view kReturnOutboxUpsert = "UPSERT";
inline constexpr std::string_view kReturnOutboxChangeStatus = "CHANGE_STATUS";
// (entries written with integration_state::outbox_enqueue, aggregate Return).

}  // namespace kx::returns
