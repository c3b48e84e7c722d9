// db/sql_text.h
//
// Building and binding statements whose text is put together at run time
// (a list page's filters, an IN list of a caller's length). Only the
// program's own texts and decimal numbers are written into a statement;
// every outside value is a bound parameter. The statement wrapper itself is
// db/statement.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"

namespace kx {

// " WHERE " and the conditions joined by " AND "; "" when there are none.
std::string sql_where_clause(const std::vector<std::string>& conditions);

// n times "?" joined by ",", for an IN list.
std::string sql_placeholders(std::size_t n);

// Binds ?1 .. ?N of the statement (N its highest parameter number) to the
// first N texts; a statement may leave out numbers it does not use, but may
// not ask for more texts than there are (a Failure with SQLITE_RANGE).
[[nodiscard]] SqlStatus sql_bind_numbered(Statement& statement, const std::vector<std::string>& params);

// Prepares `sql` and binds `params` as sql_bind_numbered does, each failure
// a database AppError under its own event.
[[nodiscard]] Result<Statement> sql_prepare_bound(sqlite3* connection, const std::string& sql,
                                                  const std::vector<std::string>& params,
                                                  std::string_view prepare_event, std::string_view bind_event);

// A condition as a 0/1 column: "({condition})", or "1" when there is none.
std::string sql_flag(const std::optional<std::string>& condition);

// The longest LIKE pattern, in bytes, that a connection matches (SQLite's
// default bound, which db_open_and_migrate sets); a longer one fails its
// statement with "LIKE or GLOB pattern too complex".
inline constexpr std::size_t kSqlLikePatternMaxBytes = 50000;

// The LIKE pattern that finds `text` anywhere: "%" + text + "%", the text's
// own "%" and "_" staying wildcards. A text too long for the bound is cut to
// its longest start that fits, at a character boundary, so a search with a
// pasted document still answers with what that start matches. Every user
// text that becomes a LIKE pattern goes through here.
std::string sql_like_contains(std::string_view text);

// The full-text query of a trigram index (FTS5, tokenize='trigram') that
// every text matching the LIKE `pattern` also matches: each run of at least
// three characters between its wildcards, as a quoted phrase, all of them
// required. None when no run is that long (a trigram index cannot narrow
// such a pattern). The LIKE stays the final test of a row: the index only
// narrows the rows it is tried on.
std::optional<std::string> sql_trigram_query(std::string_view pattern);

// "?{number}".
std::string sql_parameter(int number);
// ",".joined "?{next}", "?{next+1}", ... for `count` values; `next` moves on.
std::string sql_numbered_list(int& next, std::size_t count);

}  // namespace kx
