// domain/orders/sql_text.cpp
#include "domain/orders/sql_text.h"

#include "support/unicode.h"

namespace kx::orders {

// Builds the statement texts and parameter lists that the list pages run, and binds their values.
// Conditions carry numbered parameters, the values sit in one vector in the same order, and
// preparing and binding happen together here, so a returned statement is ready to step. The
// remaining functions clean filter values and join text; they keep no state beyond the counters
// their callers pass in.
Result<Statement> sql_prepare_bound(sqlite3* connection, const std::string& sql, const std::vector<std::string>& params,
                                    std::string_view prepare_event, std::string_view bind_event) {
  auto statement = TRY(db_result(Statement::prepare(connection, sql), prepare_event));
  TRY_STATUS(db_result(sql_bind_numbered(statement, params), bind_event));
  return statement;
}

std::string sql_flag(const std::optional<std::string>& condition) { return condition ? "(" + *condition + ")" : "1"; }

// Conditions are joined as they are, so one containing OR must bring its own brackets.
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

std::optional<std::string> list_filter_first_value(const std::vector<std::string>& values, std::size_t& position) {
  while (position < values.size()) {
    // The position moves before the test, so skipped values are passed too: " ", "ALL", " Shop "
    // yields "shop" and leaves it at 3.
    std::string value = utf8_to_lower(utf8_trim(values[position++]));
    if (!value.empty() && value != "all") return value;
  }
  return std::nullopt;
}

std::vector<std::string> list_filter_values(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> kept;
  if (!values) return kept;
  std::size_t position = 0;
  while (auto value = list_filter_first_value(*values, position)) kept.push_back(std::move(*value));
  return kept;
}

SqlStatus sql_bind_numbered(Statement& statement, const std::vector<std::string>& params) {
  // SQLite reports the highest number used, not how many differ.
  int highest = sqlite3_bind_parameter_count(statement.raw());
  // Checked first, because the loop indexes `params` up to that number.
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

// With `next` at 4 and a count of 3 this gives "?4,?5,?6" and leaves `next` at 7.
std::string sql_numbered_list(int& next, std::size_t count) {
  std::string list;
  for (std::size_t index = 0; index < count; ++index) list += (index ? "," : "") + sql_parameter(next++);
  return list;
}

std::string upper_for_ascii_names(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 32);
      ++at;
    } else if (text.substr(at, 2) == "\xC4\xB1") {  // U+0131 dotless i
      out += 'I';
      at += 2;
    } else if (text.substr(at, 2) == "\xC5\xBF") {  // U+017F long s
      out += 'S';
      at += 2;
    } else {
      // Other multi-byte characters pass through byte by byte, unchanged.
      out += static_cast<char>(c);
      ++at;
    }
  }
  return out;
}

}  // namespace kx::orders
