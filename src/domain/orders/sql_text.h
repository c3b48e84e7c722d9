// domain/orders/sql_text.h
//
// Small pieces of statement text shared by the order and shipment pages.
// Only the program's own texts and decimal numbers are written into a
// statement; every outside value is a bound parameter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"

namespace kx::orders {

// " WHERE " and the conditions joined by " AND "; "" when there are none.
std::string sql_where_clause(const std::vector<std::string>& conditions);

// n times "?" joined by ",", for an IN list.
std::string sql_placeholders(std::size_t n);

// The next value of `values` from `position` on that is, trimmed and
// lower-cased (Unicode), neither empty nor "all"; returned that way, with
// `position` moved past it. None when no such value is left.
std::optional<std::string> list_filter_first_value(const std::vector<std::string>& values, std::size_t& position);
// Every such value, in order.
std::vector<std::string> list_filter_values(const std::optional<std::vector<std::string>>& values);

// Binds ?1 .. ?N of the statement (N its highest parameter number) to the
// first N texts; a statement may leave out numbers it does not use, but may
// not ask for more texts than there are.
[[nodiscard]] SqlStatus sql_bind_numbered(Statement& statement, const std::vector<std::string>& params);

// Prepares `sql` and binds `params` as sql_bind_numbered does, each failure
// under its own event.
[[nodiscard]] Result<Statement> sql_prepare_bound(sqlite3* connection, const std::string& sql,
                                                  const std::vector<std::string>& params,
                                                  std::string_view prepare_event, std::string_view bind_event);

// A condition as a 0/1 column: "({condition})", or "1" when there is none.
std::string sql_flag(const std::optional<std::string>& condition);

// "?{number}".
std::string sql_parameter(int number);
// ",".joined "?{next}", "?{next+1}", ... for `count` values; `next` moves on.
std::string sql_numbered_list(int& next, std::size_t count);

// The simple upper-case mapping for texts compared with names in ASCII
// capitals: a-z, and the two letters outside ASCII whose capital is an
// ASCII letter (dotless i, long s); every other character is kept.
std::string upper_for_ascii_names(std::string_view text);

}  // namespace kx::orders
