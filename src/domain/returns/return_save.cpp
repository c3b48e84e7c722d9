// domain/returns/return_save.cpp
#include "domain/returns/return_save.h"

#include <cmath>
#include <string>
#include <utility>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/returns/return_case.h"
#include "support/json/datetime.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::returns {

using integration_state::Aggregate;

namespace {

// Checks a whole return case and stores it together with its lines, its event and its outbox
// entry. Validation runs before the transaction opens; then an existing row is checked and
// replaced, or a new one inserted. Both paths hand on a case that has no lines, so one insertion
// of the lines serves both. The event and the outbox entry follow because they need the case id,
// and the outbox also the revision the row holds by then. Each early return before the commit
// abandons the transaction with everything written in it.
AppError invalid(std::string detail) { return AppError::return_case("return.model.invalid", std::move(detail)); }

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// Trimming serves only the blank test: the limit counts the bytes of the untrimmed text, so 250
// letters padded with 10 spaces exceed 256. A letter outside ASCII counts as two bytes or more.
Status required_text(std::string_view value, std::size_t limit, std::string_view column) {
  if (blank(value) || value.size() > limit) return fail(invalid("invalid return field: " + std::string(column)));
  return {};
}

// Only the length is checked, so an absent, empty or blank text passes.
Status optional_text(const std::optional<std::string>& value, std::size_t limit, std::string_view column) {
  if (value && value->size() > limit) return fail(invalid("return field " + std::string(column) + " is too long"));
  return {};
}

// Compares with the range A to Z directly, so the result does not depend on the locale. Only the
// form is tested, not whether such a currency exists.
bool currency_form(std::string_view currency) {
  if (currency.size() != 3) return false;
  for (char c : currency)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

Status return_model_validate(const ReturnModel& model) {
  TRY_STATUS(required_text(model.owner, 256, "owner"));
  TRY_STATUS(required_text(model.customer_name, 256, "customer_name"));
  TRY_STATUS(required_text(model.reason_code, 128, "reason_code"));
  // A code longer than 3 bytes or a blank one is refused here as an invalid field; "PL" or "pln"
  // gets past this and is refused by the form check that follows.
  TRY_STATUS(required_text(model.currency, 3, "currency"));
  if (!currency_form(model.currency)) return fail(invalid("currency must be an uppercase ISO 4217 code"));
  json::Date requested;
  // parse_date returns null on success and the reason otherwise. The parsed date is kept for the
  // comparison with the due date.
  if (const char* why = json::parse_date(model.requested_at, requested))
    return fail(invalid("invalid return request date: " + std::string(why)));
  if (model.refund_due_at) {
    json::Date due;
    if (const char* why = json::parse_date(*model.refund_due_at, due))
      return fail(invalid("invalid refund due date: " + std::string(why)));
    // Both dates become day counts, so the comparison follows the calendar. A refund due on the
    // request day passes; one due the day before does not.
    if (std::chrono::sys_days(due) < std::chrono::sys_days(requested))
      return fail(invalid("refund due date cannot precede the request date"));
  }
  // -0.0 compares equal to 0 and passes; NaN fails every comparison.
  if (!std::isfinite(model.refund_amount) || !(model.refund_amount >= 0))
    return fail(invalid("refund amount must be finite and non-negative"));
  if (model.items.empty() || model.items.size() > 200)
    return fail(invalid("return must contain between 1 and 200 items"));
  for (const ReturnItemInput& item : model.items) {
    // The quantity has only a lower bound here. The stock register's upper bound is applied by
    // return_restock_plan, so a case can be saved and still be refused at restock.
    if (blank(item.name) || item.name.size() > 512 || item.quantity < 1 || blank(item.item_condition) ||
        item.item_condition.size() > 64)
      return fail(invalid("return item name or quantity is invalid"));
  }
  TRY_STATUS(optional_text(model.account_name, 256, "account_name"));
  TRY_STATUS(optional_text(model.external_return_id, 256, "external_return_id"));
  TRY_STATUS(optional_text(model.external_order_id, 256, "external_order_id"));
  TRY_STATUS(optional_text(model.customer_email, 320, "customer_email"));
  TRY_STATUS(optional_text(model.reason_details, 4000, "reason_details"));
  TRY_STATUS(optional_text(model.return_carrier, 256, "return_carrier"));
  TRY_STATUS(optional_text(model.tracking_number, 256, "tracking_number"));
  TRY_STATUS(optional_text(model.notes, 20000, "notes"));
  return {};
}

namespace {

// What a replace must know of the stored row: status and revision decide whether it may go ahead,
// and the platform decides whether an outbox entry is due, since the model's own platform is not
// written on a replace.
struct StoredHead {
  std::string status;
  std::int64_t revision = 0;
  std::string source_platform;
};

// Returns an empty optional when no row matches. The owner is part of the condition, so another
// owner's case looks the same as one that does not exist.
Result<std::optional<StoredHead>> stored_head(sqlite3* connection, std::string_view owner, std::int64_t id) {
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection, "SELECT status, revision, source_platform FROM customer_returns WHERE owner=?1 AND id=?2"),
      "return.save.read_current"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "return.save.read_current"));
  if (!TRY(db_result(statement.step(), "return.save.read_current"))) return std::optional<StoredHead>{};
  StoredHead head;
  head.status = TRY(db_result(row_get_string(statement.row(), 0), "return.save.read_current"));
  head.revision = TRY(db_result(row_get_i64(statement.row(), 1), "return.save.read_current"));
  head.source_platform = TRY(db_result(row_get_string(statement.row(), 2), "return.save.read_current"));
  return std::optional<StoredHead>(std::move(head));
}

// Relies on return_repo_save having checked status and revision in the same transaction, as the
// UPDATE itself tests neither. COALESCE keeps the stored account name and external return id when
// the model has none; other absent optionals, such as the tracking number or the notes, overwrite
// the stored value with NULL.
Status replace_row(sqlite3* connection, std::int64_t id, const ReturnModel& m, const std::string& now) {
  TRY_STATUS(db_result(
      db_execute_cached(
          connection,
          "UPDATE customer_returns SET account_name=COALESCE(?3, account_name), "
          "external_return_id=COALESCE(?4, external_return_id), order_db_id=?5, external_order_id=?6, "
          "customer_name=?7, customer_email=?8, return_type=?9, resolution=?10, reason_code=?11, "
          "reason_details=?12, requested_at=?13, refund_due_at=?14, refund_status=?15, refund_amount=?16, "
          "currency=?17, return_carrier=?18, tracking_number=?19, restock_policy=?20, notes=?21, "
          "revision=revision+1, updated_at=?22 WHERE owner=?1 AND id=?2",
          m.owner, id, m.account_name, m.external_return_id, m.order_db_id, m.external_order_id, m.customer_name,
          m.customer_email, return_type_name(m.return_type), return_resolution_name(m.resolution), m.reason_code,
          m.reason_details, m.requested_at, m.refund_due_at, refund_status_name(m.refund_status), m.refund_amount,
          m.currency, m.return_carrier, m.tracking_number, restock_policy_name(m.restock_policy), m.notes, now),
      "return.save.update"));
  // The old lines must go before insert_items runs, or the case would hold both the old and the
  // new ones.
  TRY_STATUS(db_result(db_execute_cached(connection, "DELETE FROM customer_return_items WHERE return_id=?1", id),
                       "return.save.clear_items"));
  return {};
}

// The time is bound once as ?23 and used twice, so a new case starts with equal creation and
// update times. The placeholders follow the column list, so a new column means renumbering those
// after it.
Result<std::int64_t> insert_row(sqlite3* connection, const ReturnModel& m, const std::string& now) {
  TRY_STATUS(db_result(
      db_execute_cached(
          connection,
          "INSERT INTO customer_returns (owner, source_platform, account_name, external_return_id, order_db_id, "
          "external_order_id, customer_name, customer_email, return_type, status, resolution, reason_code, "
          "reason_details, requested_at, refund_due_at, refund_status, refund_amount, currency, return_carrier, "
          "tracking_number, restock_policy, notes, revision, created_at, updated_at) VALUES "
          "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,1,?23,?23)",
          m.owner, m.source_platform, m.account_name, m.external_return_id, m.order_db_id, m.external_order_id,
          m.customer_name, m.customer_email, return_type_name(m.return_type), return_status_name(m.status),
          return_resolution_name(m.resolution), m.reason_code, m.reason_details, m.requested_at, m.refund_due_at,
          refund_status_name(m.refund_status), m.refund_amount, m.currency, m.return_carrier, m.tracking_number,
          restock_policy_name(m.restock_policy), m.notes, now),
      "return.save.insert"));
  // Must be read before insert_items runs: SQLite keeps one last row id per connection, and the
  // first line inserted would replace it.
  return sqlite3_last_insert_rowid(connection);
}

// Expects a validated model and a case without lines. Trimming cannot leave a name or condition
// empty, because validation refused blank ones; a condition given as " used " is stored as "USED".
Status insert_items(sqlite3* connection, std::int64_t id, const std::vector<ReturnItemInput>& items) {
  for (const ReturnItemInput& item : items) {
    TRY_STATUS(db_result(
        db_execute_cached(connection,
                          "INSERT INTO customer_return_items (return_id, order_item_id, sku, name, "
                          "quantity, item_condition, resolution) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                          id, item.order_item_id, item.sku, utf8_trim(item.name), item.quantity,
                          ascii_upper(utf8_trim(item.item_condition)), return_resolution_name(item.resolution)),
        "return.items.insert"));
  }
  return {};
}

}  // namespace

Result<std::int64_t> return_repo_save(sqlite3* connection, std::optional<std::int64_t> id,
                                      std::optional<std::int64_t> expected_revision, const ReturnModel& model,
                                      WallTime now) {
  TRY_STATUS(return_model_validate(model));
  // The row and the event are stamped from the same `now`, so they carry the same time.
  std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "return.save.transaction"));
  std::int64_t case_id = 0;
  std::string platform;
  if (id) {
    auto head = TRY(stored_head(connection, model.owner, *id));
    if (!head) return fail(AppError::return_case("return.not_found", "return case not found"));
    // Tested before the revision, so an outdated edit of a closed case is reported as immutable
    // and not as a conflict.
    if (head->status == "CLOSED" || head->status == "REFUNDED")
      return fail(AppError::return_case("return.save.immutable", "refunded or closed return is immutable"));
    // With revision 4 stored, an expected 3 is refused, while 4 passes and the row moves on to 5.
    // Without an expected revision the replace goes ahead whatever is stored.
    if (expected_revision && *expected_revision != head->revision)
      return fail(AppError::return_case("return.save.revision_conflict", "return case changed in another operation"));
    TRY_STATUS(replace_row(connection, *id, model, at));
    case_id = *id;
    platform = std::move(head->source_platform);
  } else {
    case_id = TRY(insert_row(connection, model, at));
    platform = model.source_platform;
  }
  TRY_STATUS(insert_items(connection, case_id, model.items));
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Return, model.owner, case_id, kReturnSaved, "{}", format_rfc3339_utc(now)}));
  if (platform != "manual") {
    // Read back from the row, so one path serves both cases: 1 after a create, 5 after replacing
    // revision 4. It has to run after the write, or the entry would carry the old number.
    std::int64_t revision =
        TRY(db_result(db_query_i64(connection, "SELECT revision FROM customer_returns WHERE owner=?1 AND id=?2",
                                   model.owner, case_id),
                      "return.outbox.revision"));
    TRY_STATUS(
        integration_state::outbox_enqueue(connection, {Aggregate::Return, model.owner, platform, case_id, revision,
                                                       kReturnOutboxUpsert, "{}", format_rfc3339_utc(now)}));
  }
  TRY_STATUS(db_result(transaction.commit(), "return.save.commit"));
  return case_id;
}

}  // namespace kx::returns
