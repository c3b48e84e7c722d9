// domain/returns/return_sync_rows.h
//
// What the marketplace return synchronisations read and write besides the
// upsert (return_upsert.h): the owner's Allegro logins, the local order an
// Allegro return belongs to, the facts Allegro reports with a return (the
// refund bank account and the rejection), the count of returns that still
// wait for a refund, and the Erli orders that stand in a returned state.
// Every function runs on the connection its caller holds under the database
// lock; every statement is scoped by owner.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx::returns {

// The login of every Allegro integration of the owner, whatever its status
// or order-collection switch, ordered by login. Database
// "allegro.returns.accounts.prepare", ".query", ".read".
[[nodiscard]] Result<std::vector<std::string>> return_sync_allegro_logins(sqlite3* connection, std::string_view owner);

// The owner's Allegro order a return names, and the payment id of its
// payment details; both absent when there is no such order.
struct ReturnOrderLink {
  std::optional<std::int64_t> order_db_id;
  std::optional<std::string> payment_id;
  bool operator==(const ReturnOrderLink&) const = default;
};
// The order of the login (account name) with that external id. Database
// "allegro.returns.order.query".
[[nodiscard]] Result<ReturnOrderLink> return_sync_allegro_order(sqlite3* connection, std::string_view owner,
                                                                std::string_view login,
                                                                std::string_view external_order_id);

// Sets refund_bank_account, rejection_code and rejection_reason of the case
// to the values given, keeping the stored one where a value is absent;
// neither the revision nor updated_at changes. Database
// "return.platform_facts.store".
[[nodiscard]] Status store_return_platform_facts(sqlite3* connection, std::string_view owner, std::int64_t return_id,
                                                 const std::optional<std::string>& bank_account_json,
                                                 const std::optional<std::string>& rejection_code,
                                                 const std::optional<std::string>& rejection_reason);

// The owner's cases of `platform` whose refund status is PENDING (at most
// the 32-bit limit). Database `event` (a literal).
[[nodiscard]] Result<std::uint32_t> count_pending_refunds(sqlite3* connection, std::string_view owner,
                                                          std::string_view platform, std::string_view event);

// One Erli order in a returned state, as the return case takes it.
struct ErliReturnOrderRow {
  std::int64_t order_id = 0;
  std::string account_name;
  std::string external_order_id;
  std::optional<std::string> external_updated_at;
  std::string buyer_name;  // first and last name, else login, else e-mail, else "Kupujący ERLI"
  std::optional<std::string> buyer_email;
  std::optional<double> total_to_pay;  // absent when NULL or not a number
  std::optional<std::string> currency;
  std::optional<std::string> carrier;
  std::optional<std::string> message_to_seller;
  bool operator==(const ErliReturnOrderRow&) const = default;
};

// The owner's Erli orders whose status is RETURNED, whose fulfilment status
// is RETURNED or RETURNING_TO_SENDER (ASCII case ignored), or whose
// canonical status is RETURNED; the most recently changed first, then the
// higher id. Database "erli.returns.orders.prepare", ".query", ".read".
[[nodiscard]] Result<std::vector<ErliReturnOrderRow>> db_read_erli_return_orders(sqlite3* connection,
                                                                                 std::string_view owner);

}  // namespace kx::returns
