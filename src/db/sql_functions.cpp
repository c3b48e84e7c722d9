/*
 * Gives SQLite three scalar functions, one that lowers text and two that work on RFC 3339
 * instants, and offers the instant arithmetic to C++ callers as well. The SQL wrappers and the C++
 * functions share one parser and one nanosecond conversion, so a query and the program agree on
 * the same text. A NULL argument or an unreadable instant gives SQL NULL, not a failed statement.
 * Registration belongs to one connection and must come before a statement naming these functions
 * is prepared on it.
 */
#include "db/sql_functions.h"

#include <string>

#include "support/json/datetime.h"
#include "support/unicode.h"

namespace kx {
namespace {

__extension__ typedef __int128 Wide;

std::int64_t nanoseconds_of(WallTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The text is asked for before its length, because that call may convert the value and the byte
// count must be that of the converted form. The view points into SQLite's memory, so it must not
// outlive the call.
std::string_view text_argument(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value))};
}

void sql_lower(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  std::string_view text = text_argument(arguments[0]);
  std::string out(text);
  bool ascii = true;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // One byte outside ASCII discards the partly lowered copy, and the whole original text is
  // lowered again by the Unicode routine.
  if (!ascii) out = utf8_to_lower(text);
  sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// The later instant is usually one parameter for every row; its parsed value
// is kept with the statement (auxiliary data) so that it is read once.
void sql_seconds_between(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL)
    return sqlite3_result_null(context);
  WallTime later;
  if (auto* kept = static_cast<WallTime*>(sqlite3_get_auxdata(context, 1))) {
    later = *kept;
  } else {
    if (json::parse_rfc3339(text_argument(arguments[1]), later) != nullptr) return sqlite3_result_null(context);
    // SQLite may drop the kept value at once, so the code below uses the local copy, not this
    // pointer.
    sqlite3_set_auxdata(context, 1, new WallTime(later), [](void* data) { delete static_cast<WallTime*>(data); });
  }
  auto seconds = whole_seconds_between(text_argument(arguments[0]), later);
  if (!seconds) return sqlite3_result_null(context);
  sqlite3_result_int64(context, *seconds);
}

void sql_instant_ns(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  auto nanoseconds = instant_nanoseconds(text_argument(arguments[0]));
  if (!nanoseconds) return sqlite3_result_null(context);
  sqlite3_result_int64(context, *nanoseconds);
}

}  // namespace

std::optional<std::int64_t> instant_nanoseconds(std::string_view text) {
  WallTime parsed;
  if (json::parse_rfc3339(text, parsed) != nullptr) return std::nullopt;
  return nanoseconds_of(parsed);
}

std::int64_t instant_nanoseconds(WallTime time) { return nanoseconds_of(time); }

std::optional<std::int64_t> whole_seconds_between(std::string_view earlier, WallTime later) {
  WallTime parsed;
  if (json::parse_rfc3339(earlier, parsed) != nullptr) return std::nullopt;
  // Two 64-bit nanosecond counts 500 years apart differ by about 1.6e19, past the 64-bit limit of
  // 9.2e18, hence the wider type.
  Wide difference = static_cast<Wide>(nanoseconds_of(later)) - static_cast<Wide>(nanoseconds_of(parsed));
  return static_cast<std::int64_t>(difference / 1'000'000'000);  // truncates toward zero
}

SqlStatus db_register_sql_functions(sqlite3* connection) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(connection, "kx_lower", 1, kFlags, nullptr, sql_lower, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(connection, "kx_seconds_between", 2, kFlags, nullptr, sql_seconds_between, nullptr,
                                    nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(connection, "kx_instant_ns", 1, kFlags, nullptr, sql_instant_ns, nullptr, nullptr,
                                    nullptr);
  if (rc != SQLITE_OK) return sql_fail(sqlite_error_of(connection, rc));
  return {};
}

}  // namespace kx
