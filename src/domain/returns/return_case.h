// domain/returns/return_case.h
//
// The return case as every return command reads it: `ReturnCase` with its
// returned lines `ReturnItem`, read from `customer_returns` and
// `customer_return_items`, and the audit journal of return events in
// `commerce_events` (aggregate 'RETURN'). Every statement is scoped by
// owner; a row of another owner is a missing row. All of these run on the
// held connection (the caller holds the database lock); `now` is the time
// they stamp.
//
// Reading a case: the case row, the five stored enumeration texts parsed
// ("return.model.invalid" when one is outside its list: the case is
// unreadable, never guessed), the stored bank account read leniently (a
// text that is not the expected object is absent, never a failure), then
// the lines in `id` order, each with the picture of the order line it came
// from (the first `order_items` row of the case's order whose offer id is
// the line's order item id or SKU; none when the case has no order).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/row.h"
#include "db/sqlite_error.h"
#include "domain/returns/return_enums.h"
#include "support/app_error.h"
#include "support/json/record.h"
#include "support/json/reply_writer.h"
#include "support/time.h"

namespace kx::returns {

// The bank account a marketplace gave for a refund, stored as JSON text in
// `refund_bank_account` with the keys "owner", "accountNumber", "iban",
// "swift", "address".
struct RefundBankAccount {
  std::optional<std::string> owner;
  std::optional<std::string> account_number;
  std::optional<std::string> iban;
  std::optional<std::string> swift;
  std::optional<std::string> address;
  bool operator==(const RefundBankAccount&) const = default;
};
constexpr auto json_record(std::type_identity<RefundBankAccount>) {
  using namespace kx::json;
  using R = RefundBankAccount;
  return record<R>("RefundBankAccount", field("owner", &R::owner), field("accountNumber", &R::account_number),
                   field("iban", &R::iban), field("swift", &R::swift), field("address", &R::address));
}

// The stored text read back: an object whose members are texts or null
// (missing keys absent, other keys ignored), or an array of exactly the five
// values in key order. Anything else (not JSON, another shape, a value that
// is neither text nor null, a key given twice, trailing characters) is
// absent.
std::optional<RefundBankAccount> refund_bank_account_read(std::string_view stored);
// The compact text to store: all five keys, absent ones as null.
std::string refund_bank_account_text(const RefundBankAccount& account);

struct ReturnItem {
  std::int64_t id = 0;
  std::optional<std::string> order_item_id;  // the marketplace offer id of the returned order line
  std::optional<std::string> sku;
  std::string name;
  std::optional<std::string> image_url;  // looked up in order_items, not stored on the line
  std::int64_t quantity = 0;
  std::string item_condition;  // free text; marketplace imports use "UNKNOWN"
  ReturnResolution resolution = ReturnResolution::Pending;
  bool operator==(const ReturnItem&) const = default;
};
constexpr auto json_record(std::type_identity<ReturnItem>) {
  using namespace kx::json;
  using R = ReturnItem;
  return record<R>("ReturnItem", field("id", &R::id), field("orderItemId", &R::order_item_id), field("sku", &R::sku),
                   field("name", &R::name), field("imageUrl", &R::image_url), field("quantity", &R::quantity),
                   field("itemCondition", &R::item_condition), field("resolution", &R::resolution));
}

struct ReturnCase {
  std::int64_t id = 0;
  std::string source_platform;  // "manual", "allegro", "erli", ...
  std::optional<std::string> account_name;
  std::optional<std::string> external_return_id;
  std::optional<std::string> external_status;
  std::optional<std::string> payment_id;
  std::optional<std::string> refund_id;
  std::optional<std::string> refund_error;
  std::optional<RefundBankAccount> refund_bank_account;
  std::optional<std::string> rejection_code;
  std::optional<std::string> rejection_reason;
  std::optional<std::string> commission_claim_ids;  // passed through as stored
  std::optional<std::string> commission_claim_status;
  std::optional<std::string> return_label_path;
  std::optional<std::string> return_label_tracking;
  std::optional<std::string> return_label_carrier;
  std::optional<std::int64_t> order_db_id;
  std::optional<std::string> external_order_id;
  std::string customer_name;
  std::optional<std::string> customer_email;
  ReturnType return_type = ReturnType::Withdrawal;
  ReturnStatus status = ReturnStatus::Requested;
  ReturnResolution resolution = ReturnResolution::Pending;
  std::string reason_code;
  std::optional<std::string> reason_details;
  std::string requested_at;  // YYYY-MM-DD as saved
  std::optional<std::string> refund_due_at;
  std::optional<std::string> received_at;
  std::optional<std::string> refunded_at;
  RefundStatus refund_status = RefundStatus::NotRequired;
  double refund_amount = 0;  // main currency units (123.45), not minor units
  std::string currency;
  std::optional<std::string> return_carrier;
  std::optional<std::string> tracking_number;
  RestockPolicy restock_policy = RestockPolicy::Inspect;
  std::optional<std::string> notes;
  std::int64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::vector<ReturnItem> items;
  bool operator==(const ReturnCase&) const = default;
};
// The reply's member order (camelCase keys); absent values are written as null.
constexpr auto json_record(std::type_identity<ReturnCase>) {
  using namespace kx::json;
  using R = ReturnCase;
  return record<R>(
      "ReturnCase", field("id", &R::id), field("sourcePlatform", &R::source_platform),
      field("accountName", &R::account_name), field("externalReturnId", &R::external_return_id),
      field("externalStatus", &R::external_status), field("paymentId", &R::payment_id),
      field("refundId", &R::refund_id), field("refundError", &R::refund_error),
      field("refundBankAccount", &R::refund_bank_account), field("rejectionCode", &R::rejection_code),
      field("rejectionReason", &R::rejection_reason), field("commissionClaimIds", &R::commission_claim_ids),
      field("commissionClaimStatus", &R::commission_claim_status), field("returnLabelPath", &R::return_label_path),
      field("returnLabelTracking", &R::return_label_tracking), field("returnLabelCarrier", &R::return_label_carrier),
      field("orderDbId", &R::order_db_id), field("externalOrderId", &R::external_order_id),
      field("customerName", &R::customer_name), field("customerEmail", &R::customer_email),
      field("returnType", &R::return_type), field("status", &R::status), field("resolution", &R::resolution),
      field("reasonCode", &R::reason_code), field("reasonDetails", &R::reason_details),
      field("requestedAt", &R::requested_at), field("refundDueAt", &R::refund_due_at),
      field("receivedAt", &R::received_at), field("refundedAt", &R::refunded_at),
      field("refundStatus", &R::refund_status), field("refundAmount", &R::refund_amount),
      field("currency", &R::currency), field("returnCarrier", &R::return_carrier),
      field("trackingNumber", &R::tracking_number), field("restockPolicy", &R::restock_policy),
      field("notes", &R::notes), field("revision", &R::revision), field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at), field("items", &R::items));
}

// The one SELECT of `customer_returns` that every case read starts from (39
// columns, in the order `return_case_row_read` reads them), ending in
// "FROM customer_returns"; callers append their WHERE clause.
inline constexpr std::string_view kReturnBaseSelect =
    "SELECT id, source_platform, account_name, external_return_id, order_db_id, external_order_id, "
    "customer_name, customer_email, return_type, status, resolution, reason_code, reason_details, "
    "requested_at, refund_due_at, received_at, refunded_at, refund_status, refund_amount, currency, "
    "return_carrier, tracking_number, restock_policy, notes, revision, created_at, updated_at, "
    "external_status, payment_id, refund_id, refund_error, refund_bank_account, rejection_code, "
    "rejection_reason, commission_claim_ids, commission_claim_status, return_label_path, "
    "return_label_tracking, return_label_carrier FROM customer_returns";

// One row of those columns, the enumerations and the bank account still texts.
struct ReturnCaseRow {
  ReturnCase base;  // every plain column; the enumerations at their defaults, no items
  std::string return_type;
  std::string status;
  std::string resolution;
  std::string refund_status;
  std::string restock_policy;
  std::optional<std::string> refund_bank_account;
};
// Strict typed reads; a NULL in a required column or another storage class fails.
[[nodiscard]] SqlResult<ReturnCaseRow> return_case_row_read(const Row& row);
// The bank account, the five enumerations ("return.model.invalid"), then the
// lines ("return.items.prepare", "return.items.query", "return.items.read").
[[nodiscard]] Result<ReturnCase> return_case_from_row(sqlite3* connection, ReturnCaseRow row);

// One case with its lines. Return "return.not_found" ("return case not
// found") when the owner has no such case; Database "return.get.query" when
// the read fails.
[[nodiscard]] Result<ReturnCase> return_case_get(sqlite3* connection, std::string_view owner, std::int64_t id);

// Every case of the owner, newest request date first (text order), ties by
// higher id first. One unreadable case fails the whole list.
[[nodiscard]] Result<std::vector<ReturnCase>> return_cases_list(sqlite3* connection, std::string_view owner);

// Removes a manual case still REQUESTED (its lines go with it; audit rows
// stay). Return "return.delete.invalid" ("only manual requested returns can
// be deleted") when nothing was removed, Database "return.delete" on failure.
[[nodiscard]] Status return_case_delete(sqlite3* connection, std::string_view owner, std::int64_t id);

// Audit event types of return cases.
inline constexpr std::string_view kReturnSaved = "RETURN_SAVED";
inline constexpr std::string_view kReturnStatusChanged = "RETURN_STATUS_CHANGED";
inline constexpr std::string_view kReturnRestocked = "RETURN_RESTOCKED";
inline constexpr std::string_view kReturnLabelCreated = "RETURN_LABEL_CREATED";

// The reply object of one case: the members in the record's order (camelCase
// keys), absent values as null, `items` as an array of line objects.
void write_return_case_json(const ReturnCase& value, json::ReplyWriter& out);
// The `list_returns` reply: an array of case objects.
void write_return_cases_json(const std::vector<ReturnCase>& values, json::ReplyWriter& out);

}  // namespace kx::returns
