// domain/returns/return_sync_rows.cpp
//
// See return_sync_rows.h.

#include "domain/returns/return_sync_rows.h"

#include <limits>
#include <utility>

#include "db/statement.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kx::returns {
namespace {

// Holds the SQL that the return synchronisations need and turns its rows into plain values. Each
// function binds the owner as ?1, runs one statement and reports a database error under an event
// name. The two list readers collect all rows before returning, so an error midway gives no
// partial list. The Erli reader takes columns by position, so its SELECT list and the indexes in
// erli_return_order_row_read have to change together.
constexpr std::string_view kAllegroLoginsSql =
    "SELECT login FROM integrations WHERE owner = ?1 AND platform = 'allegro' ORDER BY login";

// The order's own marketplace narrows the lookup to the register's unique
// key (owner, marketplace, account name, external id).
constexpr std::string_view kAllegroOrderSql =
    "SELECT o.id, p.payment_id FROM orders o LEFT JOIN payment_details p ON p.id = o.payment_detail_id "
    "WHERE o.owner = ?1 AND o.marketplace = 'allegro' AND o.account_name = ?2 AND o.external_order_id = ?3 "
    "ORDER BY o.id LIMIT 1";

// An absent value is bound as NULL and COALESCE then keeps the stored one, so this statement
// cannot clear a fact once it is stored. The owner in the condition keeps an id of another owner's
// case from matching.
constexpr std::string_view kPlatformFactsSql =
    "UPDATE customer_returns SET refund_bank_account = COALESCE(?3, refund_bank_account), "
    "rejection_code = COALESCE(?4, rejection_code), rejection_reason = COALESCE(?5, rejection_reason) "
    "WHERE owner = ?1 AND id = ?2";

// Looks at the refund status alone: a case counts while its refund is PENDING, whatever the status
// of the case itself.
constexpr std::string_view kPendingRefundsSql =
    "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND refund_status = 'PENDING'";

// The LEFT JOIN keeps orders without a buyer row; b.id is then NULL, which the reader uses to tell
// them apart. UPPER folds case for the status and the fulfilment status, while canonical_status
// must match exactly.
constexpr std::string_view kErliReturnedSql =
    "SELECT o.id, o.account_name, o.external_order_id, o.external_updated_at, b.id, b.buyer_first_name, "
    "b.buyer_last_name, b.buyer_login, b.buyer_email, o.total_to_pay, o.currency, o.carrier, o.message_to_seller "
    "FROM orders o LEFT JOIN buyers b ON b.id = o.buyer_id "
    "WHERE o.owner = ?1 AND o.marketplace = 'erli' AND (UPPER(COALESCE(o.status, '')) = 'RETURNED' "
    "OR UPPER(COALESCE(o.fulfillment_status, '')) IN ('RETURNED', 'RETURNING_TO_SENDER') "
    "OR o.canonical_status = 'RETURNED') "
    "ORDER BY o.external_updated_at DESC, o.id DESC";

// Falls through to the first usable name. A missing half leaves only a space at one end, which the
// trim removes; with both missing, the joined text is a single space, trims to nothing, and the
// login is tried. Login and e-mail are taken as stored, without trimming.
std::string erli_buyer_name(const std::optional<std::int64_t>& buyer, const std::optional<std::string>& first,
                            const std::optional<std::string>& last, const std::optional<std::string>& login,
                            const std::optional<std::string>& email) {
  if (!buyer) return "Kupujący ERLI";
  const std::string joined = first.value_or("") + " " + last.value_or("");
  if (std::string_view name = utf8_trim(joined); !name.empty()) return std::string(name);
  if (login && !login->empty()) return *login;
  if (email && !email->empty()) return *email;
  return "Kupujący ERLI";
}

// Errors take two routes. The order id, account, external id and buyer id return at once, while
// the optional texts go through `text`, which notes an error and lets the reading go on until the
// check at the end.
SqlResult<ErliReturnOrderRow> erli_return_order_row_read(const Row& row) {
  // Columns: 0 id, 1 account, 2 external id, 3 updated at, 4 buyer row id,
  // 5 first name, 6 last name, 7 login, 8 e-mail, 9 total, 10 currency,
  // 11 carrier, 12 message.
  std::optional<SqliteError> failed;
  auto text = [&](int column) -> std::optional<std::string> {
    auto value = row_get_opt_string(row, column);
    if (!value) {
      // Keeps the first error only, so the report names the read that failed first and not a later
      // one.
      if (!failed) failed = std::move(value).error();
      return std::nullopt;
    }
    return std::move(*value);
  };
  ErliReturnOrderRow out;
  auto order_id = row_get_i64(row, 0);
  if (!order_id) return sql_fail(std::move(order_id).error());
  out.order_id = *order_id;
  auto account = row_get_string(row, 1);
  if (!account) return sql_fail(std::move(account).error());
  out.account_name = std::move(*account);
  auto external = row_get_string(row, 2);
  if (!external) return sql_fail(std::move(external).error());
  out.external_order_id = std::move(*external);
  // Tells a missing buyer row from a buyer whose name fields are all NULL: the first gets the
  // fallback name at once, the second goes through login and e-mail first.
  auto buyer = row_get_opt_i64(row, 4);
  if (!buyer) return sql_fail(std::move(buyer).error());
  out.external_updated_at = text(3);
  const auto first = text(5), last = text(6), login = text(7), email = text(8);
  out.buyer_name = erli_buyer_name(*buyer, first, last, login, email);
  out.buyer_email = email;
  // The total is read as text and parsed here, so an amount that is not a number leaves the field
  // absent and does not fail the row.
  if (auto total = text(9)) out.total_to_pay = parse_decimal(utf8_trim(*total));
  out.currency = text(10);
  out.carrier = text(11);
  out.message_to_seller = text(12);
  // Has to come before the return: `text` gives the same empty value for a failed read as for
  // NULL, and only `failed` tells them apart.
  if (failed) return sql_fail(std::move(*failed));
  return out;
}

}  // namespace

Result<std::vector<std::string>> return_sync_allegro_logins(sqlite3* connection, std::string_view owner) {
  auto statement =
      TRY(db_result(Statement::prepare(connection, kAllegroLoginsSql), "allegro.returns.accounts.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner), "allegro.returns.accounts.query"));
  std::vector<std::string> logins;
  while (TRY(db_result(statement.step(), "allegro.returns.accounts.query"))) {
    logins.push_back(TRY(db_result(row_get_string(statement.row(), 0), "allegro.returns.accounts.read")));
  }
  return logins;
}

Result<ReturnOrderLink> return_sync_allegro_order(sqlite3* connection, std::string_view owner, std::string_view login,
                                                  std::string_view external_order_id) {
  constexpr std::string_view kEvent = "allegro.returns.order.query";
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kAllegroOrderSql), kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, login, external_order_id), kEvent));
  ReturnOrderLink link;
  // No row is a success with both fields absent. One step is enough because the query is limited
  // to one row.
  if (!TRY(db_result(statement.step(), kEvent))) return link;
  link.order_db_id = TRY(db_result(row_get_i64(statement.row(), 0), kEvent));
  // Can be absent although the order was found, since the order may have no payment details.
  link.payment_id = TRY(db_result(row_get_opt_string(statement.row(), 1), kEvent));
  return link;
}

Status store_return_platform_facts(sqlite3* connection, std::string_view owner, std::int64_t return_id,
                                   const std::optional<std::string>& bank_account_json,
                                   const std::optional<std::string>& rejection_code,
                                   const std::optional<std::string>& rejection_reason) {
  constexpr std::string_view kEvent = "return.platform_facts.store";
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kPlatformFactsSql), kEvent));
  TRY_STATUS(
      db_result(statement.bind_all(owner, return_id, bank_account_json, rejection_code, rejection_reason), kEvent));
  TRY(db_result(statement.execute(), kEvent));
  return {};
}

Result<std::uint32_t> count_pending_refunds(sqlite3* connection, std::string_view owner, std::string_view platform,
                                            std::string_view event) {
  const std::int64_t count = TRY(db_result(db_query_i64(connection, kPendingRefundsSql, owner, platform), event));
  constexpr auto kMost = std::numeric_limits<std::uint32_t>::max();
  // The limits are applied to the 64-bit count before it is narrowed: 4294967296 gives 4294967295,
  // where a bare cast would wrap to 0.
  return count > static_cast<std::int64_t>(kMost) ? kMost : static_cast<std::uint32_t>(count < 0 ? 0 : count);
}

Result<std::vector<ErliReturnOrderRow>> db_read_erli_return_orders(sqlite3* connection, std::string_view owner) {
  auto statement = TRY(db_result(Statement::prepare(connection, kErliReturnedSql), "erli.returns.orders.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner), "erli.returns.orders.query"));
  std::vector<ErliReturnOrderRow> rows;
  while (TRY(db_result(statement.step(), "erli.returns.orders.query"))) {
    // A single unreadable row fails the whole call, so a caller never takes a shortened list for
    // the full one.
    rows.push_back(TRY(db_result(erli_return_order_row_read(statement.row()), "erli.returns.orders.read")));
  }
  return rows;
}

}  // namespace kx::returns
