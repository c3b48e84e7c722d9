// domain/returns/return_case.cpp
#include "domain/returns/return_case.h"

#include <utility>

#include "db/statement.h"
#include "support/json/json.h"
#include "support/json/record_read.h"
#include "support/json/record_writer.h"

// Loads return cases from SQLite in two stages and writes them as JSON. A case row is first copied
// out with its enumerations still text; those texts are then parsed and a second query fetches the
// lines. Reading one case and listing an owner's cases share both stages and differ in their WHERE
// clause and in how long the case statement stays open. Database failures get a step name through
// db_result, while an unknown enumeration text keeps its own error. Deletion is one guarded
// statement.
KX_JSON_READERS(kx::returns::RefundBankAccount);

namespace kx::returns {

namespace {

// Prepared once per connection: the statement cache keys on the text.
const std::string& get_sql() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The leading space in the appended text keeps WHERE apart from the table name.
  static const std::string text = std::string(kReturnBaseSelect) + " WHERE owner=?1 AND id=?2";
  return text;
}

const std::string& list_sql() {
  // Dates are compared as text, which matches calendar order for YYYY-MM-DD: 2024-10-02 sorts
  // above 2024-09-30.
  static const std::string text =
      std::string(kReturnBaseSelect) + " WHERE owner=?1 ORDER BY requested_at DESC, id DESC";
  return text;
}

// The picture of a line: the first order line (lowest id) of the case's
// order whose offer id is the line's order item id or its SKU. ?2 NULL (no
// order) finds nothing.
constexpr std::string_view kItemsSql =
    "SELECT i.id, i.order_item_id, i.sku, i.name, "
    "(SELECT oi.image_url FROM order_items oi WHERE oi.order_db_id = ?2 AND "
    "(oi.external_offer_id = i.order_item_id OR oi.external_offer_id = i.sku) ORDER BY oi.id LIMIT 1), "
    "i.quantity, i.item_condition, i.resolution FROM customer_return_items i WHERE i.return_id = ?1 "
    "ORDER BY i.id";

// Column numbers follow the select list of kItemsSql, where 4 is the picture subquery. The
// resolution leaves as text because parsing it gives an application error, not the SQL error this
// function returns.
SqlResult<ReturnItem> item_row_read(const Row& row, std::string& resolution) {
  ReturnItem item;
  item.id = TRY(row_get_i64(row, 0));
  item.order_item_id = TRY(row_get_opt_string(row, 1));
  item.sku = TRY(row_get_opt_string(row, 2));
  item.name = TRY(row_get_string(row, 3));
  item.image_url = TRY(row_get_opt_string(row, 4));
  item.quantity = TRY(row_get_i64(row, 5));
  item.item_condition = TRY(row_get_string(row, 6));
  resolution = TRY(row_get_string(row, 7));
  return item;
}

// The query filters by return id alone, so the owner must already have been checked on the case
// row that supplied `id`.
Result<std::vector<ReturnItem>> items_load(sqlite3* connection, std::int64_t id, std::optional<std::int64_t> order) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kItemsSql), "return.items.prepare"));
  TRY_STATUS(db_result(statement.bind_all(id, order), "return.items.query"));
  std::vector<ReturnItem> items;
  // One buffer serves all rows; item_row_read overwrites it before each parse.
  std::string resolution;
  while (TRY(db_result(statement.step(), "return.items.read"))) {
    ReturnItem item = TRY(db_result(item_row_read(statement.row(), resolution), "return.items.read"));
    // One unknown resolution text fails the whole load, and the lines gathered so far are dropped.
    item.resolution = TRY(return_resolution_parse(resolution));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::optional<RefundBankAccount> refund_bank_account_read(std::string_view stored) {
  auto account = json::from_text<RefundBankAccount>(stored);
  // The reader's message is discarded here, so callers cannot tell malformed text from a missing
  // account.
  if (!account) return std::nullopt;
  return std::move(*account);
}

std::string refund_bank_account_text(const RefundBankAccount& account) { return json::record_json_text(account); }

// Indexes follow kReturnBaseSelect, not the member order of ReturnCase: external_status is column
// 27 although it is declared near the top of the struct. A column inserted into the middle of the
// SELECT shifts every later index here.
SqlResult<ReturnCaseRow> return_case_row_read(const Row& row) {
  ReturnCaseRow out;
  ReturnCase& c = out.base;
  c.id = TRY(row_get_i64(row, 0));
  c.source_platform = TRY(row_get_string(row, 1));
  c.account_name = TRY(row_get_opt_string(row, 2));
  c.external_return_id = TRY(row_get_opt_string(row, 3));
  c.order_db_id = TRY(row_get_opt_i64(row, 4));
  c.external_order_id = TRY(row_get_opt_string(row, 5));
  c.customer_name = TRY(row_get_string(row, 6));
  c.customer_email = TRY(row_get_opt_string(row, 7));
  // Enumeration texts go to the row, not the case; until return_case_from_row parses them, `c`
  // holds only the defaults.
  out.return_type = TRY(row_get_string(row, 8));
  out.status = TRY(row_get_string(row, 9));
  out.resolution = TRY(row_get_string(row, 10));
  c.reason_code = TRY(row_get_string(row, 11));
  c.reason_details = TRY(row_get_opt_string(row, 12));
  c.requested_at = TRY(row_get_string(row, 13));
  c.refund_due_at = TRY(row_get_opt_string(row, 14));
  c.received_at = TRY(row_get_opt_string(row, 15));
  c.refunded_at = TRY(row_get_opt_string(row, 16));
  out.refund_status = TRY(row_get_string(row, 17));
  c.refund_amount = TRY(row_get_f64(row, 18));
  c.currency = TRY(row_get_string(row, 19));
  c.return_carrier = TRY(row_get_opt_string(row, 20));
  c.tracking_number = TRY(row_get_opt_string(row, 21));
  out.restock_policy = TRY(row_get_string(row, 22));
  c.notes = TRY(row_get_opt_string(row, 23));
  c.revision = TRY(row_get_i64(row, 24));
  c.created_at = TRY(row_get_string(row, 25));
  c.updated_at = TRY(row_get_string(row, 26));
  c.external_status = TRY(row_get_opt_string(row, 27));
  c.payment_id = TRY(row_get_opt_string(row, 28));
  c.refund_id = TRY(row_get_opt_string(row, 29));
  c.refund_error = TRY(row_get_opt_string(row, 30));
  out.refund_bank_account = TRY(row_get_opt_string(row, 31));
  c.rejection_code = TRY(row_get_opt_string(row, 32));
  c.rejection_reason = TRY(row_get_opt_string(row, 33));
  c.commission_claim_ids = TRY(row_get_opt_string(row, 34));
  c.commission_claim_status = TRY(row_get_opt_string(row, 35));
  c.return_label_path = TRY(row_get_opt_string(row, 36));
  c.return_label_tracking = TRY(row_get_opt_string(row, 37));
  c.return_label_carrier = TRY(row_get_opt_string(row, 38));
  return out;
}

Result<ReturnCase> return_case_from_row(sqlite3* connection, ReturnCaseRow row) {
  // Only `base` is moved from; the texts parsed below are separate members of `row` and stay
  // intact.
  ReturnCase c = std::move(row.base);
  // There is no TRY here: unreadable account text leaves the member empty and the case still
  // loads.
  if (row.refund_bank_account) c.refund_bank_account = refund_bank_account_read(*row.refund_bank_account);
  c.return_type = TRY(return_type_parse(row.return_type));
  c.status = TRY(return_status_parse(row.status));
  c.resolution = TRY(return_resolution_parse(row.resolution));
  c.refund_status = TRY(refund_status_parse(row.refund_status));
  c.restock_policy = TRY(restock_policy_parse(row.restock_policy));
  // This comes last, so a bad enumeration returns before the lines are queried. It needs the id
  // and order id already moved into `c`.
  c.items = TRY(items_load(connection, c.id, c.order_db_id));
  return c;
}

Result<ReturnCase> return_case_get(sqlite3* connection, std::string_view owner, std::int64_t id) {
  std::optional<ReturnCaseRow> found;
  {
    // The inner block ends this statement's use before return_case_from_row runs the lines query;
    // only the copied row outlives it.
    auto statement = TRY(db_result(Statement::prepare_cached(connection, get_sql()), "return.get.query"));
    TRY_STATUS(db_result(statement.bind_all(owner, id), "return.get.query"));
    if (TRY(db_result(statement.step(), "return.get.query")))
      found = TRY(db_result(return_case_row_read(statement.row()), "return.get.query"));
  }
  // A step that yields no row leaves `found` empty, whether the id does not exist or belongs to
  // another owner.
  if (!found) return fail(AppError::return_case("return.not_found", "return case not found"));
  return return_case_from_row(connection, std::move(*found));
}

Result<std::vector<ReturnCase>> return_cases_list(sqlite3* connection, std::string_view owner) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, list_sql()), "return.list.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner), "return.list.query"));
  std::vector<ReturnCase> cases;
  while (TRY(db_result(statement.step(), "return.list.read_row"))) {
    ReturnCaseRow row = TRY(db_result(return_case_row_read(statement.row()), "return.list.read_row"));
    // The list statement stays open while each case runs its own lines query, so 200 cases mean
    // 201 queries. The two SQL texts differ, so they do not share a cached statement.
    cases.push_back(TRY(return_case_from_row(connection, std::move(row))));
  }
  return cases;
}

Status return_case_delete(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // The status and platform conditions sit in the DELETE itself, so no separate read is needed
  // before it.
  int removed = TRY(db_result(db_execute_cached(connection,
                                                "DELETE FROM customer_returns WHERE owner=?1 AND id=?2 AND "
                                                "status='REQUESTED' AND source_platform='manual'",
                                                owner, id),
                              "return.delete"));
  // Zero rows covers a missing id, another owner, a later status and an imported case alike; all
  // give the same error.
  if (removed == 0)
    return fail(AppError::return_case("return.delete.invalid", "only manual requested returns can be deleted"));
  return {};
}

void write_return_case_json(const ReturnCase& value, json::ReplyWriter& out) { json::write_record(value, out); }

void write_return_cases_json(const std::vector<ReturnCase>& values, json::ReplyWriter& out) {
  // The brackets are written outside the loop, so an empty list still gives [].
  out.begin_array();
  for (const ReturnCase& value : values) json::write_record(value, out);
  out.end_array();
}

}  // namespace kx::returns
