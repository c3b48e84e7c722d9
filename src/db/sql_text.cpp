// db/sql_text.cpp
#include "db/sql_text.h"

#include "support/utf8.h"

namespace kx {

// SQLite copies the texts as they are bound, so `params` may be gone by the time the returned
// statement is stepped.
Result<Statement> sql_prepare_bound(sqlite3* connection, const std::string& sql, const std::vector<std::string>& params,
                                    std::string_view prepare_event, std::string_view bind_event) {
  auto statement = TRY(db_result(Statement::prepare(connection, sql), prepare_event));
  TRY_STATUS(db_result(sql_bind_numbered(statement, params), bind_event));
  return statement;
}

std::string sql_like_contains(std::string_view text) {
  constexpr std::size_t kWildcards = 2;
  std::string pattern = "%";
  // The cut leaves two bytes for the outer wildcards: 60000 ASCII bytes are cut to 49998, which
  // makes a pattern of exactly 50000.
  pattern += utf8_prefix(text, kSqlLikePatternMaxBytes - kWildcards);
  pattern += '%';
  return pattern;
}

// Splits the pattern at its wildcards and quotes the runs that are long enough. For `ab%cdef_g"hi`
// the run `ab` is dropped and the query is `"cdef" "g""hi"`; FTS5 reads the space between phrases
// as AND.
std::optional<std::string> sql_trigram_query(std::string_view pattern) {
  // The index reads its texts as UTF-8; a pattern that is not would be
  // read out of step with the texts it is part of.
  if (!is_valid_utf8(pattern)) return std::nullopt;
  std::string query;
  auto add_run = [&](std::string_view run) {
    std::size_t characters = 0;
    // Characters are counted, not bytes: two accented letters of two bytes each are four bytes but
    // still too short for a trigram.
    for (unsigned char byte : run)
      if (!utf8_is_continuation(byte)) ++characters;
    // Leaving out a short run only narrows less. Requiring it would lose matching rows, as the
    // index holds nothing shorter than three characters.
    if (characters < 3) return;
    if (!query.empty()) query += ' ';
    query += '"';
    for (char c : run) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
  };
  std::size_t start = 0;
  // The loop goes one position past the end so that the last run, which no wildcard closes, is
  // added too.
  for (std::size_t at = 0; at <= pattern.size(); ++at) {
    if (at == pattern.size() || pattern[at] == '%' || pattern[at] == '_') {
      add_run(pattern.substr(start, at - start));
      start = at + 1;
    }
  }
  if (query.empty()) return std::nullopt;
  return query;
}

std::string sql_flag(const std::optional<std::string>& condition) { return condition ? "(" + *condition + ")" : "1"; }

// Conditions are joined as they come, without parentheses, so one with a top-level OR has to bring
// its own.
std::string sql_where_clause(const std::vector<std::string>& conditions) {
  std::string clause;
  for (const auto& condition : conditions) {
    clause += clause.empty() ? " WHERE " : " AND ";
    clause += condition;
  }
  return clause;
}

std::string sql_placeholders(std::size_t n) {
  std::string text;
  for (std::size_t index = 0; index < n; ++index) text += index ? ",?" : "?";
  return text;
}

SqlStatus sql_bind_numbered(Statement& statement, const std::vector<std::string>& params) {
  // This is the highest parameter number, not how many are used: a statement with only ?1 and ?3
  // needs three texts. Surplus texts are ignored.
  int highest = sqlite3_bind_parameter_count(statement.raw());
  if (highest > static_cast<int>(params.size()))
    return sql_fail(SqliteError{SqliteError::Kind::Failure, SQLITE_RANGE,
                                "statement asks for " + std::to_string(highest) + " parameters, " +
                                    std::to_string(params.size()) + " were given"});
  for (int index = 1; index <= highest; ++index) {
    auto bound = statement.bind_text(index, params[static_cast<std::size_t>(index - 1)]);
    if (!bound) return bound;
  }
  return {};
}

std::string sql_parameter(int number) { return "?" + std::to_string(number); }

// With `next` at 3 and a count of 2 this gives "?3,?4" and leaves `next` at 5; a count of 0 gives
// an empty text and leaves it alone.
std::string sql_numbered_list(int& next, std::size_t count) {
  std::string list;
  for (std::size_t index = 0; index < count; ++index) list += (index ? "," : "") + sql_parameter(next++);
  return list;
}

}  // namespace kx
